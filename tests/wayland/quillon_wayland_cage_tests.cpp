// The terminal as the one application of a kiosk session under cage (headless, one output,
// started by the test as an ordinary account), with GTK's Wayland backend and no X server: it
// starts, fills the output, loads its page and takes a payment to the pole. Cage offers no
// virtual keyboard, so the amount comes from the page's own script.
#include <gdk/gdkwayland.h>

#include "BridgeProgram.h"
#include "TempFolder.h"
#include "WaylandCompositor.h"
#include "WindowParts.h"

namespace quillon::test {
namespace {

const std::string kPayPage = PaymentPage();

class TCageTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    SessionFolder = std::make_unique<TTempFolder>();
    Cage = std::make_unique<TWaylandCompositor>(TCompositorKind::Cage, SessionFolder->Path());
    ASSERT_TRUE(Cage->Running()) << "cage did not start: " << Cage->Error();
    Cage->Export(SessionFolder->Path() / "client");
    StartProgram({{"/pay.html", kPayPage}});
  }
  static void TearDownTestSuite() {
    StopProgram();
    Cage.reset();
    SessionFolder.reset();
  }
  static std::unique_ptr<TTempFolder> SessionFolder;
  static std::unique_ptr<TWaylandCompositor> Cage;
};

std::unique_ptr<TTempFolder> TCageTest::SessionFolder;
std::unique_ptr<TWaylandCompositor> TCageTest::Cage;

TEST_F(TCageTest, TheTerminalStartsFillsTheOutputLoadsItsPageAndTakesAPayment) {
  ASSERT_TRUE(Cage && Cage->Running());
  ASSERT_TRUE(Window);
  EXPECT_TRUE(GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()));
  // Cage gives its one application the whole output (cage's own size: it sets none).
  GdkRectangle output{};
  ASSERT_EQ(gdk_display_get_n_monitors(gdk_display_get_default()), 1);
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &output);
  ASSERT_GT(output.width * output.height, 0);
  GtkWidget* window = GTK_WIDGET(Window->gobj());
  EXPECT_TRUE(RunUntil([&] {
    return gtk_widget_get_allocated_width(window) == output.width &&
           gtk_widget_get_allocated_height(window) == output.height;
  })) << gtk_widget_get_allocated_width(window)
      << "x" << gtk_widget_get_allocated_height(window) << " on " << output.width << "x"
      << output.height << "\n"
      << Cage->Log();
  ASSERT_TRUE(Load(StartUrl("/pay.html")));
  EXPECT_EQ(Run("document.title"), std::optional<std::string>("Payment"));
  ASSERT_TRUE(Run("typeAmount('12.5')"));
  EXPECT_EQ(Display(Shown("12.50").size()), Shown("12.50"));
  ASSERT_TRUE(Run("document.getElementById('pay').click()"));
  EXPECT_EQ(Display(kClear.size()), kClear);
}

}  // namespace
}  // namespace quillon::test
