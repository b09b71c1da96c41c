#pragma once
// The GLib main loop of the test's thread (the default context), run by tests that wait for
// something it delivers: a GTK window, a WebKit view, a timer of the program's own.
#include <chrono>
#include <functional>

namespace quillon::test {

// Runs the main loop until done holds or limit has passed (generous: it bounds a failing test,
// it is no time to assert); returns done().
bool RunUntil(const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(60));
// Runs the main loop for span, for things that must not happen meanwhile.
void RunFor(std::chrono::milliseconds span);
// Runs the main loop for pending work only (no waiting).
void RunPending();

}  // namespace quillon::test
