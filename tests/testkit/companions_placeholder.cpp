// Stands in for the ignore-list room's definition until that lands; weak, so
// the real one takes over without a clash. Delete once it is on main.
#include "archive/ignore_list.h"

namespace dv {
__attribute__((weak)) CompanionFiles Companions;
}  // namespace dv
