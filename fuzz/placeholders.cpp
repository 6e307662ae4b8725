// Stands in for the archive room's definitions until they land; weak, so the
// real ones take over without a clash. Delete once they are on main.
#include "archive/cleanup_file.h"
#include "archive/ignore_list.h"

namespace dv {
__attribute__((weak)) CompanionFiles Companions;
__attribute__((weak)) CleanupLog Cleanup;
}  // namespace dv
