// Placeholder until the run is built.
#include "app/program_run.h"

#include <cstdlib>

namespace dv {
void ProgramRun() { std::exit(0); }
}  // namespace dv
