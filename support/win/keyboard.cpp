// The keyboard: the console's input buffer (CONIN$), read as key events, so
// that questions work while standard input and output are redirected.
// Without a console no key is ever waiting and every answer is 'N'.
#include "support/codepage.h"
#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

namespace {

struct Keyboard {
  HANDLE In = INVALID_HANDLE_VALUE;
  bool Gone = false;  // the console failed: answers are 'N' from now on
  uint8_t PendingScan = 0;
  bool HasPendingScan = false;
};

Keyboard keyboard;

volatile LONG ignoreInterrupts = 0;

BOOL WINAPI OnControl(DWORD kind) {
  return (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT) && ignoreInterrupts != 0;
}

bool IsModifier(WORD key) {
  switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN: case VK_APPS:
      return true;
    default:
      return false;
  }
}

// A key press the program sees (releases, mouse, focus and the modifier
// keys on their own are not).
bool IsKey(const INPUT_RECORD& r) {
  if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) return false;
  return !IsModifier(r.Event.KeyEvent.wVirtualKeyCode);
}

bool Usable() { return keyboard.In != INVALID_HANDLE_VALUE && !keyboard.Gone; }

}  // namespace

void host::StartKeyboard() {
  SetConsoleCtrlHandler(OnControl, TRUE);
  const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) {  // not a console after all
    CloseHandle(in);
    return;
  }
  keyboard.In = in;
}

void host::IgnoreInterrupts(bool ignore) { InterlockedExchange(&ignoreInterrupts, ignore ? 1 : 0); }

bool KeyPressed() {
  if (keyboard.HasPendingScan) return true;
  while (Usable()) {
    INPUT_RECORD r{};
    DWORD n = 0;
    if (!PeekConsoleInputW(keyboard.In, &r, 1, &n)) {
      keyboard.Gone = true;
      break;
    }
    if (n == 0) return false;
    if (IsKey(r)) return true;
    ReadConsoleInputW(keyboard.In, &r, 1, &n);  // not a key: out of the way
  }
  return false;
}

uint8_t ReadKey() {
  if (keyboard.HasPendingScan) {
    keyboard.HasPendingScan = false;
    return keyboard.PendingScan;
  }
  if (!Usable()) return 'N';
  FlushOutput();
  for (;;) {
    INPUT_RECORD r{};
    DWORD n = 0;
    if (!ReadConsoleInputW(keyboard.In, &r, 1, &n) || n == 0) {
      keyboard.Gone = true;
      return 'N';
    }
    if (!IsKey(r)) continue;
    const KEY_EVENT_RECORD& key = r.Event.KeyEvent;
    if (key.wVirtualKeyCode == VK_ESCAPE) return 27;
    const uint16_t c = static_cast<uint16_t>(key.uChar.UnicodeChar);
    if (c != 0) {
      if (c >= 0xD800 && c <= 0xDFFF) return static_cast<uint8_t>(kPlaceholder);
      return c < 0x80 ? static_cast<uint8_t>(c) : Cp850Of(c);
    }
    // No character: 0, and the PC scan code at the next call.
    keyboard.PendingScan = static_cast<uint8_t>(key.wVirtualScanCode);
    keyboard.HasPendingScan = true;
    return 0;
  }
}

}  // namespace dv
