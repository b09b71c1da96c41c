// Which monitor the customer screen's setting names: RandR's monitors by name or number, GDK's
// (which have no names, as on Wayland) by number only.
#include <gtest/gtest.h>

#include "CustomerScreen.h"

namespace quillon {
namespace {

TEST(CustomerMonitor, TheSettingNamesAMonitorByNameOrNumber) {
  const std::vector<TScreenMonitor> randr = {{"DP-1", -1, 0, 0, 1920, 1080},
                                             {"HDMI-1", -1, 1920, 0, 1024, 768}};
  const std::vector<TScreenMonitor> gdk = {{"", 0, 0, 0, 1024, 768}, {"", 1, 1024, 0, 800, 600}};
  const struct {
    const std::vector<TScreenMonitor>* List;
    const char* Setting;
    int Found;  // its X, or -1: none
  } cases[] = {
      {&randr, "HDMI-1", 1920},
      {&randr, "DP-1", 0},
      {&randr, "1", 1920},
      {&randr, "0", 0},
      {&randr, "2", -1},
      {&randr, "hdmi-1", -1},
      {&randr, " 1", -1},
      {&randr, "1x", -1},
      {&gdk, "1", 1024},
      {&gdk, "0", 0},
      {&gdk, "2", -1},
      // No names on GDK's list: neither a name nor the empty name finds a monitor there.
      {&gdk, "HDMI-1", -1},
      {&gdk, "", -1},
  };
  for (const auto& c : cases) {
    const auto found = FindMonitor(*c.List, c.Setting);
    EXPECT_EQ(found ? found->X : -1, c.Found) << '"' << c.Setting << '"';
  }
}

}  // namespace
}  // namespace quillon
