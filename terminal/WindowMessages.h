#pragma once
// Numbers of the main window's private messages, counted from the first application message.
namespace quillon {

inline constexpr unsigned WM_APP = 0x8000;

inline constexpr unsigned MSG_SHOW_DEVTOOLS = WM_APP + 0x101;
inline constexpr unsigned MSG_HIDE_DEVTOOLS = WM_APP + 0x102;
inline constexpr unsigned MSG_COPY_HTML = WM_APP + 0x103;
inline constexpr unsigned MSG_SHOW_HEADERS = WM_APP + 0x104;
inline constexpr unsigned MSG_COPY_FRAME_IDS = WM_APP + 0x105;
inline constexpr unsigned MSG_COPY_FRAME_NAMES = WM_APP + 0x106;
inline constexpr unsigned MSG_SAVE_PREFERENCES = WM_APP + 0x107;
inline constexpr unsigned MSG_COPY_TEXT = WM_APP + 0x108;
inline constexpr unsigned MSG_TAKE_SNAPSHOT = WM_APP + 0x109;
inline constexpr unsigned MSG_BROWSER_CREATED = WM_APP + 0xA03;

}  // namespace quillon
