#pragma once
// A bare X server of the test's own, as a kiosk runs one: a virtual screen of kWidth x kHeight
// (Xvfb), no window manager, on a free display number the server picks itself.
#include <sys/types.h>

#include <string>

namespace quillon::test {

class TBareXDisplay {
 public:
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 768;

  // Starts the server and waits until it takes connections; Error() says why not.
  TBareXDisplay();
  ~TBareXDisplay();
  TBareXDisplay(const TBareXDisplay&) = delete;
  TBareXDisplay& operator=(const TBareXDisplay&) = delete;

  bool Running() const { return FError.empty(); }
  const std::string& Error() const { return FError; }
  // ":<n>", for DISPLAY.
  const std::string& Name() const { return FName; }

 private:
  pid_t FServer = -1;
  std::string FName;
  std::string FError;
};

}  // namespace quillon::test
