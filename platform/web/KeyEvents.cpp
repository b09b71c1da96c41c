/*
 * Translates GDK key events into the runtime's key record and the native key message. Both
 * converters take the code from the same table and treat every type but a release as a press, so
 * the two records of one event agree.
 */
#include "KeyEvents.h"

#include <gdk/gdkkeysyms.h>

namespace quillon {

// The ranges rely on GDK numbering these keys consecutively: F12 gives 0x70 + 11 = 0x7B, which is
// VK_F12. Both letter cases share one code, so 'a' and 'A' give 0x41.
int WindowsKeyCode(guint keyval) {
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 0x70 + int(keyval - GDK_KEY_F1);
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + int(keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + int(keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + int(keyval - GDK_KEY_0);
  // Keypad digits keep codes of their own: keypad 5 gives 0x65, the main row's 5 gives 0x35.
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return 0x60 + int(keyval - GDK_KEY_KP_0);
  switch (keyval) {
    case GDK_KEY_BackSpace:
      return 0x08;
    case GDK_KEY_Tab:
    // GDK usually reports Shift+Tab as this key value; it must count as Tab too.
    case GDK_KEY_ISO_Left_Tab:
      return 0x09;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return 0x0D;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return 0x10;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return 0x11;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
      return 0x12;
    case GDK_KEY_Pause:
      return 0x13;
    case GDK_KEY_Escape:
      return 0x1B;
    case GDK_KEY_space:
      return 0x20;
    case GDK_KEY_Page_Up:
      return 0x21;
    case GDK_KEY_Page_Down:
      return 0x22;
    case GDK_KEY_End:
      return 0x23;
    case GDK_KEY_Home:
      return 0x24;
    case GDK_KEY_Left:
      return 0x25;
    case GDK_KEY_Up:
      return 0x26;
    case GDK_KEY_Right:
      return 0x27;
    case GDK_KEY_Down:
      return 0x28;
    case GDK_KEY_Insert:
      return 0x2D;
    case GDK_KEY_Delete:
      return 0x2E;
    default:
      return 0;
  }
}

TCefKeyEvent ToCefKeyEvent(const GdkEventKey& event) {
  TCefKeyEvent key;
  key.kind = event.type == GDK_KEY_RELEASE ? KEYEVENT_KEYUP : KEYEVENT_KEYDOWN;
  key.windows_key_code = WindowsKeyCode(event.keyval);
  // GDK gives the state from just before the event, so pressing Shift alone does not yet show the
  // Shift bit.
  key.Modifiers = event.state;
  return key;
}

TKeyMessage ToKeyMessage(const GdkEventKey& event) {
  TKeyMessage message;
  message.Message = event.type == GDK_KEY_RELEASE ? WM_KEYUP : WM_KEYDOWN;
  message.wParam = static_cast<std::uintptr_t>(WindowsKeyCode(event.keyval));
  // The mask keeps the key code within bits 16-23: hardware code 38 (0x26) gives 0x260001.
  message.lParam = 1 | (std::intptr_t(event.hardware_keycode & 0xFF) << 16);
  return message;
}

}  // namespace quillon
