#pragma once
// A timer of the main loop (GLib's default context) for code that has no widgets: each tick
// runs on the thread that runs that loop. Window thread only.
#include <chrono>
#include <functional>

namespace quillon {

class TLoopTimer {
 public:
  TLoopTimer() = default;
  ~TLoopTimer() { Stop(); }
  TLoopTimer(const TLoopTimer&) = delete;
  TLoopTimer& operator=(const TLoopTimer&) = delete;

  // Runs tick every interval until it returns false or Stop is called; a running timer starts
  // anew.
  void Start(std::chrono::milliseconds interval, std::function<bool()> tick);
  void Stop();
  bool Running() const { return FSource != 0; }

 private:
  static int Tick(void* self);

  unsigned FSource = 0;
  std::function<bool()> FTick;
};

}  // namespace quillon
