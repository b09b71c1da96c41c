#pragma once
// Key events as the browser component reports them: the runtime's key event record and the
// native key message it came from, with Windows virtual-key codes and message numbers, which
// the window's key tests compare against.
#include <gdk/gdk.h>

#include <cstdint>

namespace quillon {

enum TCefKeyEventType {
  KEYEVENT_RAWKEYDOWN = 0,
  KEYEVENT_KEYDOWN = 1,
  KEYEVENT_KEYUP = 2,
  KEYEVENT_CHAR = 3,
};

struct TCefKeyEvent {
  TCefKeyEventType kind = KEYEVENT_KEYDOWN;
  int windows_key_code = 0;
  unsigned Modifiers = 0;  // GdkModifierType bits
};

inline constexpr unsigned WM_KEYDOWN = 0x0100;
inline constexpr unsigned WM_KEYUP = 0x0101;
inline constexpr int VK_F12 = 0x7B;

// A native key message: the message number, wParam = virtual-key code, lParam = repeat count
// 1 with the hardware key code in bits 16-23.
struct TKeyMessage {
  unsigned Message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// The virtual-key code of a GDK key value; 0 for keys without one.
int WindowsKeyCode(guint keyval);

// A press becomes KEYEVENT_KEYDOWN with WM_KEYDOWN, a release KEYEVENT_KEYUP with WM_KEYUP.
TCefKeyEvent ToCefKeyEvent(const GdkEventKey& event);
TKeyMessage ToKeyMessage(const GdkEventKey& event);

}  // namespace quillon
