#pragma once
#include "app/settings.h"
#include "archive/journal.h"

namespace dv {

// Sets the files the journal of an earlier run (config.UndoPath) records as
// changed back to their old times, the last change first, each only when it
// is still the file recorded with the time that run gave it; records what
// it does in `journal` when that is given. Returns the exit status.
int UndoRun(const Settings& config, Journal* journal);

}  // namespace dv
