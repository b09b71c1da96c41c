#pragma once
// The page-command messages of the main window as actions on the session bus: the action
// names support tools use, and the message each one posts.
#include <array>

#include "WindowMessages.h"

namespace quillon {

struct TPageCommandAction {
  const char* Name;
  unsigned Message;
};

inline constexpr std::array<TPageCommandAction, 9> kPageCommandActions{{
    {"copy-html", MSG_COPY_HTML},
    {"copy-text", MSG_COPY_TEXT},
    {"copy-frame-ids", MSG_COPY_FRAME_IDS},
    {"copy-frame-names", MSG_COPY_FRAME_NAMES},
    {"save-preferences", MSG_SAVE_PREFERENCES},
    {"take-snapshot", MSG_TAKE_SNAPSHOT},
    {"show-headers", MSG_SHOW_HEADERS},
    {"show-devtools", MSG_SHOW_DEVTOOLS},
    {"hide-devtools", MSG_HIDE_DEVTOOLS},
}};

// The bus name of a running terminal is this prefix, ".p" and its process id.
inline constexpr const char* kBusNamePrefix = "org.quillon.Terminal";

}  // namespace quillon
