#include <grp.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AccountChild.h"
#include "CustomerDisplay.h"
#include "LogCapture.h"
#include "PortHolder.h"
#include "PseudoTerminal.h"
#include "TComPort.h"
#include "TempFolder.h"
#include "TerminalStatus.h"

using namespace quillon::test;

using quillon::TComPort;
using quillon::TCustomerDisplay;

namespace {

// The same frame as an amount: ESC, QA, the digits and a carriage return. The clear keeps its
// period even when amounts use another separator.
const std::string kClear =
    "\x1b"
    "QA0.00\r";

// Frames a text that is already in its final form; nothing is rounded here. The amount "8" is
// therefore expected as Shown("8.00").
std::string Shown(const std::string& text) {
  return "\x1b"
         "QA" +
         text + "\r";
}

// The display on COM3, which the pseudo-terminal stands for; other numbers have no
// device. Records every number it was asked about.
class TCustomerDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FPty.Ok()) << "no pseudo-terminal available"; }

  // The number is recorded before it is judged, so refused numbers appear in FAsked too. The
  // lambda holds the fixture's pointer and must not outlive the test.
  TCustomerDisplay::TDeviceResolver Resolver() {
    return [this](int n) -> std::optional<std::string> {
      FAsked.push_back(n);
      if (n == 3) return FPty.Path();
      return std::nullopt;
    };
  }

  // True when nothing holds the pseudo-terminal's port any more.
  bool PortIsFree() {
    // Tries a real open. The probe is local, so its own hold on the port ends on return and does
    // not block a later open.
    TComPort probe;
    probe.SetPort("COM3", FPty.Path());
    try {
      probe.Open();
    } catch (const quillon::EComPort&) {
      return false;
    }
    return true;
  }

  TPseudoTerminal FPty;
  std::vector<int> FAsked;
};

TEST_F(TCustomerDisplayTest, OpenClearsShowsAmountsAndClosesWithAClear) {
  TCustomerDisplay display(Resolver());
  EXPECT_EQ(display.DLLshowComi(), 0);
  EXPECT_TRUE(display.OpenCustomerDisplay(3));
  EXPECT_EQ(display.DLLshowComi(), 3);
  EXPECT_EQ(FPty.Take(kClear.size()), kClear);
  // Spells the constant out byte by byte, so that a slip in kClear cannot hide in the comparisons
  // that use it.
  EXPECT_EQ(kClear, std::string("\x1b\x51\x41\x30\x2e\x30\x30\x0d"));

  display.ShowAmountOnDisplay("12.5");
  EXPECT_EQ(FPty.Take(9), std::string("\x1b\x51\x41\x31\x32\x2e\x35\x30\x0d"));
  display.ClearDisplay();  // pay
  EXPECT_EQ(FPty.Take(kClear.size()), kClear);
  display.ShowAmountOnDisplay("8");
  display.ClearDisplay();  // cancel
  // Taking both frames in one read checks their order and that nothing was sent between them.
  EXPECT_EQ(FPty.Take(2 * kClear.size()), Shown("8.00") + kClear);

  display.CloseCustomerDisplay();
  EXPECT_EQ(display.DLLshowComi(), 0);
  EXPECT_EQ(FPty.Take(kClear.size()), kClear);
  EXPECT_TRUE(PortIsFree());

  // Off again: nothing reaches the device.
  display.ShowAmountOnDisplay("1");
  display.ClearDisplay();
  display.CloseCustomerDisplay();
  EXPECT_EQ(FPty.TakeAfterQuiet(), "");
}

TEST_F(TCustomerDisplayTest, AmountsAsTheDeviceReceivesThem) {
  TCustomerDisplay display(Resolver());
  ASSERT_TRUE(display.OpenCustomerDisplay(3));
  // Removes the opening clear, which would otherwise be read as the start of the first amount.
  FPty.Take(kClear.size());
  // The nearest binary double to 2.675 lies slightly below it, so two decimals give 2.67. A
  // negative amount that rounds to zero loses its sign, and text that does not read as a number,
  // such as one with a grouping comma, is shown as 0.00.
  const std::pair<const char*, const char*> amounts[] = {
      {"1234567.891", "1234567.89"},
      {"2.675", "2.67"},
      {"-3", "-3.00"},
      {"-0.001", "0.00"},
      {" 7 ", "7.00"},
      {"1e2", "100.00"},
      {"abc", "0.00"},
      {"1,234.5", "0.00"},
  };
  for (const auto& [text, shown] : amounts) {
    SCOPED_TRACE(text);
    display.ShowAmountOnDisplay(text);
    const std::string expected = Shown(shown);
    EXPECT_EQ(FPty.Take(expected.size()), expected);
  }
  display.ShowAmountOnDisplay("");  // an empty text sends nothing
  EXPECT_EQ(FPty.TakeAfterQuiet(), "");
}

TEST_F(TCustomerDisplayTest, RegionalSeparatorAppliesToAmountsButNotToTheClear) {
  TCustomerDisplay comma(Resolver(), [] { return u','; });
  ASSERT_TRUE(comma.OpenCustomerDisplay(3));
  EXPECT_EQ(FPty.Take(kClear.size()), kClear);
  // With a comma as separator "12.5" is not a number, so the device gets 0,00: eight bytes, with
  // 0x2c as the separator.
  comma.ShowAmountOnDisplay("12.5");
  EXPECT_EQ(FPty.Take(8), std::string("\x1b\x51\x41\x30\x2c\x30\x30\x0d"));
  comma.ShowAmountOnDisplay("12,5");
  EXPECT_EQ(FPty.Take(9), Shown("12,50"));
  // The next display uses the same device and could not open it while this one held the port.
  comma.CloseCustomerDisplay();
  EXPECT_EQ(FPty.Take(kClear.size()), kClear);

  // A separator outside ASCII goes out as the low byte of its code unit.
  TCustomerDisplay arabic(Resolver(), [] { return u'\x066B'; });
  ASSERT_TRUE(arabic.OpenCustomerDisplay(3));
  FPty.Take(kClear.size());
  arabic.ShowAmountOnDisplay(
      "12\u066B"
      "5");
  // The literal is split because the hex escape would otherwise take the digits 5 and 0 as well.
  // U+066B becomes 0x6b, so the frame has nine bytes.
  EXPECT_EQ(FPty.Take(9), Shown("12\x6b"
                                "50"));
}

TEST_F(TCustomerDisplayTest, ProcessLocaleGivesTheSeparator) {
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string saved = setlocale(LC_NUMERIC, nullptr);
  const char* comma = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8", "es_ES.UTF-8"}) {
    // A null result means that the locale is not installed and leaves the current one in place, so
    // the loop can simply try the next name.
    if (setlocale(LC_NUMERIC, name) != nullptr) {
      comma = name;
      break;
    }
  }
  if (comma == nullptr) GTEST_SKIP() << "no locale with a comma separator is installed";
  {
    TCustomerDisplay display(Resolver());
    // Deliberately not an ASSERT: a fatal failure would return here and leave the changed locale
    // to the tests that follow.
    EXPECT_TRUE(display.OpenCustomerDisplay(3));
    display.ShowAmountOnDisplay("12,5");
    display.ShowAmountOnDisplay("12.5");
    display.CloseCustomerDisplay();
  }
  // The locale is process-wide, so it is restored before the comparison, whatever that gives.
  setlocale(LC_NUMERIC, saved.c_str());
  const std::string expected = kClear + Shown("12,50") + Shown("0,00") + kClear;
  EXPECT_EQ(FPty.Take(expected.size()), expected) << comma;
}

TEST_F(TCustomerDisplayTest, ComZeroOpensNoPortAndWritesNothing) {
  TCustomerDisplay display(Resolver());
  EXPECT_FALSE(display.OpenCustomerDisplay(0));
  EXPECT_EQ(display.DLLshowComi(), 0);
  display.ShowAmountOnDisplay("12.5");
  display.ClearDisplay();
  display.CloseCustomerDisplay();
  // Zero is turned away before the resolver is asked.
  EXPECT_TRUE(FAsked.empty());
  EXPECT_TRUE(PortIsFree());
  EXPECT_EQ(FPty.TakeAfterQuiet(), "");
}

TEST_F(TCustomerDisplayTest, PortThatDoesNotOpenLeavesTheDisplayOff) {
  TTempFolder folder;
  const std::string missing = (folder / "ttyMissing").string();
  struct TCase {
    const char* What;
    int Com;
    TCustomerDisplay::TDeviceResolver Resolver;
  };
  const TCase cases[] = {
      {"negative number", -1, Resolver()},
      {"number without a device", 7, Resolver()},
      {"device that does not exist", 5, [&](int) -> std::optional<std::string> { return missing; }},
      {"resolver that fails", 3,
       [](int) -> std::optional<std::string> { throw std::runtime_error("broken mapping"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TCustomerDisplay display(c.Resolver);
    EXPECT_FALSE(display.OpenCustomerDisplay(c.Com));
    EXPECT_EQ(display.DLLshowComi(), 0);
    display.ShowAmountOnDisplay("12.5");
    display.ClearDisplay();
    display.CloseCustomerDisplay();
  }
  // Only the first two cases use the fixture's resolver, hence two entries. Unlike zero, a
  // negative number does reach the resolver.
  EXPECT_EQ(FAsked, (std::vector<int>{-1, 7}));
  EXPECT_EQ(FPty.TakeAfterQuiet(), "");
}

TEST_F(TCustomerDisplayTest, PortHeldElsewhereLeavesTheDisplayOff) {
  struct TCase {
    const char* Holder;
    std::function<std::shared_ptr<void>()> Hold;
  };
  const TCase cases[] = {
      {"another port object",
       [&] {
         auto other = std::make_shared<TComPort>();
         other->SetPort("COM3", FPty.Path());
         other->Open();
         return std::shared_ptr<void>(other);
       }},
      {"another program",
       [&] { return std::make_shared<TPortHolder>(FPty.Path(), TPortHolder::TClaim::Exclusive); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Holder);
    // Lives for one pass, so each holder lets go of the port before the next one claims it.
    const auto holder = c.Hold();
    TCustomerDisplay display(Resolver());
    EXPECT_FALSE(display.OpenCustomerDisplay(3));
    EXPECT_EQ(display.DLLshowComi(), 0);
    display.ShowAmountOnDisplay("12.5");
    display.ClearDisplay();
    display.CloseCustomerDisplay();
  }
  // A refused open must not even send the clear, which would reach a device in use by someone
  // else.
  EXPECT_EQ(FPty.TakeAfterQuiet(), "");
}

TEST_F(TCustomerDisplayTest, DeviceThatGoesAwaySwitchesTheDisplayOff) {
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "gone before the close" : "gone before an amount");
    // Each pass unplugs its terminal and so needs one of its own.
    TPseudoTerminal device;
    ASSERT_TRUE(device.Ok());
    // Any number resolves to this device, so port 4 can be used and told apart from the fixture's
    // 3.
    TCustomerDisplay display([&](int) -> std::optional<std::string> { return device.Path(); });
    ASSERT_TRUE(display.OpenCustomerDisplay(4));
    EXPECT_EQ(device.Take(kClear.size()), kClear);
    auto state = display.State();
    EXPECT_TRUE(state.Open);
    EXPECT_EQ(state.Port, 4);
    // The one write so far is the clear sent on opening.
    EXPECT_EQ(state.Writes, 1);
    EXPECT_EQ(state.WriteErrors, 0);
    EXPECT_EQ(state.LastError, "");
    device.Unplug();
    if (closing) {
      // Closing sends a clear, which fails here. The failure is counted in the state and not
      // thrown.
      EXPECT_NO_THROW(display.CloseCustomerDisplay());
    } else {
      EXPECT_NO_THROW(display.ShowAmountOnDisplay("12.5"));
    }
    EXPECT_EQ(display.DLLshowComi(), 0);
    // Monitoring sees the port it was on, the failed write and why, never the amount.
    state = display.State();
    EXPECT_FALSE(state.Open);
    EXPECT_EQ(state.Port, 4);
    // Only writes that succeed are counted: the opening clear keeps this at 1, while the failed
    // frame goes to WriteErrors.
    EXPECT_EQ(state.Writes, 1);
    EXPECT_EQ(state.WriteErrors, 1);
    EXPECT_NE(state.LastError, "");
    EXPECT_EQ(state.LastError.find("12.5"), std::string::npos) << state.LastError;
    EXPECT_NO_THROW(display.ShowAmountOnDisplay("1"));
    EXPECT_NO_THROW(display.ClearDisplay());
    EXPECT_NO_THROW(display.CloseCustomerDisplay());
  }
}

TEST_F(TCustomerDisplayTest, OpeningAgainReopensAndClears) {
  TCustomerDisplay display(Resolver());
  ASSERT_TRUE(display.OpenCustomerDisplay(3));
  EXPECT_TRUE(display.OpenCustomerDisplay(3));
  EXPECT_EQ(display.DLLshowComi(), 3);
  EXPECT_EQ(FPty.Take(2 * kClear.size()), kClear + kClear);
  // Opening with 0 while the display is on reports false, switches it off and releases the port.
  EXPECT_FALSE(display.OpenCustomerDisplay(0));
  EXPECT_EQ(display.DLLshowComi(), 0);
  EXPECT_TRUE(PortIsFree());
}

// A port owned by a group the operator is not in (serial ports are root:dialout 0660): the
// support log, the status support reads and the state the window shows name the device, the
// group and the fix; an operator in the group opens it.
TEST_F(TCustomerDisplayTest, APortOfAGroupTheAccountLacksNamesTheGroupAndTheFix) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the port to another group and account needs root";
  const struct group* dialout = getgrnam("dialout");
  const gid_t portGroup = dialout ? dialout->gr_gid : 64290;
  const std::string groupName = dialout ? "dialout" : "64290";
  ASSERT_EQ(chown(FPty.Path().c_str(), 0, portGroup), 0);
  ASSERT_EQ(chmod(FPty.Path().c_str(), 0660), 0);
  TLogCapture::Install();
  struct TCase {
    TAccount Account;
    std::string Expected;
  } cases[] = {
      {{64291, 64291, {64292}}, "off " + groupName},
      {{64291, 64291, {64292, portGroup}}, "open "},
  };
  for (const auto& c : cases) {
    const std::string got = RunAs(c.Account, [this] {
      const std::size_t before = TLogCapture::Records().size();
      TCustomerDisplay display(Resolver());
      const bool open = display.OpenCustomerDisplay(3);
      const auto state = display.State();
      std::string result = (open ? "open " : "off ") + state.DeniedGroup;
      if (open) return result;
      const auto records = TLogCapture::Records();
      result += "\x1flog: " + (records.size() > before ? records.back().at("MESSAGE") : "");
      quillon::TTerminalStatus status;
      status.DisplayPort = state.Port;
      status.DisplayOpen = state.Open;
      status.DisplayLastError = state.LastError;
      result += "\x1fstatus: " + quillon::StatusText(status, 0);
      result +=
          "\x1f"
          "device: " +
          state.Device;
      return result;
    });
    EXPECT_EQ(got.substr(0, c.Expected.size()), c.Expected) << got;
    if (c.Expected.rfind("off", 0) != 0) continue;
    const std::string fix = "add the account to group " + groupName + " (sudo adduser 64291 " +
                            groupName + "), then log in again";
    for (const std::string where : {"\x1flog: ", "\x1fstatus: "}) {
      const auto at = got.find(where);
      ASSERT_NE(at, std::string::npos) << got;
      const std::string part = got.substr(at, got.find('\x1f', at + 1) - at);
      EXPECT_NE(part.find(FPty.Path() + "): cannot open: Permission denied"), std::string::npos)
          << part;
      EXPECT_NE(part.find("belongs to group " + groupName), std::string::npos) << part;
      EXPECT_NE(part.find(fix), std::string::npos) << part;
    }
    EXPECT_NE(got.find("\x1f"
                       "device: " +
                       FPty.Path()),
              std::string::npos)
        << got;
  }
}

}  // namespace
