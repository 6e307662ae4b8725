#pragma once

namespace dv {

// The whole run, from the banner to the end; never returns.
[[noreturn]] void ProgramRun();

}  // namespace dv
