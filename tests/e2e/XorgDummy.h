#pragma once
// A display of the test's own with two monitors side by side: an X server with the dummy video
// driver (no hardware), its configuration, log and socket lock in a temporary folder, on a free
// display number. Xvfb cannot do this: monitors it is told of with RandR reach GTK as one.
// The first output (DUMMY0) is on from the start; the second (DUMMY1) is turned on and off as
// a monitor is plugged in and out.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quillon::test {

class TXorgDummy {
 public:
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 768;

  // Starts the server and waits until it takes connections; Error() says why not.
  explicit TXorgDummy(const std::filesystem::path& folder);
  // Stops the server.
  ~TXorgDummy();
  TXorgDummy(const TXorgDummy&) = delete;
  TXorgDummy& operator=(const TXorgDummy&) = delete;

  bool Running() const { return FError.empty(); }
  const std::string& Error() const { return FError; }
  // ":<n>", for DISPLAY.
  std::string Name() const { return ":" + std::to_string(FNumber); }

  // The second monitor is plugged in right of the first (width x height, a mode the driver
  // offers, at most kWidth wide), or taken away. False when the server refused.
  bool SetSecondMonitor(bool on, int width = kWidth, int height = kHeight);

 private:
  int FNumber = -1;
  pid_t FServer = -1;
  std::filesystem::path FLog;
  std::string FError;
};

}  // namespace quillon::test
