#pragma once
// The hook EndProcess calls first (SetEndHook), as the hosts call it.

namespace dv {
namespace host {

// Makes every further read of a byte file fail, then calls the hook.
void CallEndHook();

}  // namespace host
}  // namespace dv
