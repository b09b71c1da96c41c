#pragma once
// The display's top-level windows as another program's test sees them: whether a window with
// a title is shown (without a window manager they are the root window's children).
#include <string>

namespace quillon::test {

bool ShownTopLevelTitled(const std::string& title);

}  // namespace quillon::test

namespace quillon::test {

// Asks each shown top-level window with this title to close, as a window manager's close box
// does (WM_DELETE_WINDOW); false when there was none.
bool CloseTopLevelTitled(const std::string& title);

}  // namespace quillon::test
