/*
 * Drives a serial port object against a pseudo-terminal: the port opens the terminal's path, and
 * the tests read the line settings through the slave descriptor and the sent bytes through Take.
 * The fixture only assigns the port, so each test opens it before writing. Refused opens and
 * failed writes must raise EComPort, and a refused open must leave the port closed. The cases run
 * from settings and byte conversion to reopening, ports held elsewhere and a device that
 * disappears.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "PortHolder.h"
#include "PseudoTerminal.h"
#include "TComPort.h"
#include "TempFolder.h"

using namespace quillon::test;

using quillon::EComPort;
using quillon::TComPort;

namespace {

class TComPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // terminal.
    ASSERT_TRUE(FPty.Ok()) << "no pseudo-terminal available";
    FPort.SetPort("COM3", FPty.Path());
  }

  TPseudoTerminal FPty;
  // Declared after FPty and so destroyed before it: the port goes while its terminal still exists.
  TComPort FPort;
};

TEST_F(TComPortTest, OpenAppliesRaw2400Baud8N1WithoutFlowControl) {
  FPort.Open();
  ASSERT_TRUE(FPort.Connected());
  EXPECT_EQ(FPort.Port(), "COM3");
  EXPECT_EQ(FPort.DevicePath(), FPty.Path());

  termios t{};
  // Line settings belong to the terminal, not to one descriptor, so the slave descriptor shows
  // what Open applied through its own.
  ASSERT_EQ(tcgetattr(FPty.Slave(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_EQ(cfgetispeed(&t), B2400);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  // With both values 0 a non-canonical read returns at once, with whatever has arrived.
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(TComPortTest, WriteStrSendsTheLowByteOfEachCodeUnitUnchanged) {
  FPort.Open();
  // Line ends pass untranslated; U+0100 and U+066B keep only their low bytes.
  const std::u16string text = u"\x1bQA\n\r\x00ff\x0100\x066B" + std::u16string(1, u'\0') + u"9";
  FPort.WriteStr(text);
  // The length 10 is given because the text holds null bytes, at which a plain C string would end.
  // The final 9 is a literal of its own, as the hex escape before it would otherwise swallow the
  // digit.
  EXPECT_EQ(FPty.Take(10), std::string("\x1bQA\n\r\xff\x00\x6b\x00"
                                       "9",
                                       10));
}

TEST_F(TComPortTest, OpeningAnOpenPortDoesNothing) {
  FPort.Open();
  FPort.Open();
  EXPECT_TRUE(FPort.Connected());
  // The write shows that the second Open left the connection working.
  FPort.WriteStr(u"ok");
  EXPECT_EQ(FPty.Take(2), "ok");
}

TEST_F(TComPortTest, CloseKeepsWhatWasSentAndFreesThePort) {
  FPort.Open();
  FPort.WriteStr(u"\x1bQA0.00\r");
  FPort.Close();
  EXPECT_FALSE(FPort.Connected());
  EXPECT_EQ(FPty.Take(8), "\x1bQA0.00\r");
  FPort.Close();  // closed: nothing happens

  // Another port object on the same path is refused while the first holds it, so this open
  // succeeds only if Close let go.
  TComPort next;
  next.SetPort("COM3", FPty.Path());
  EXPECT_NO_THROW(next.Open());
  EXPECT_TRUE(next.Connected());
}

TEST_F(TComPortTest, PortReopensAfterClose) {
  FPort.Open();
  FPort.Close();
  FPort.Open();
  FPort.WriteStr(u"again");
  EXPECT_EQ(FPty.Take(5), "again");
}

TEST_F(TComPortTest, PortHeldElsewhereDoesNotOpen) {
  struct TCase {
    const char* Holder;
    // A shared_ptr<void> still destroys the object as its real type, so unrelated holders fit one
    // table and reset() releases each of them.
    std::function<std::shared_ptr<void>(const std::string&)> Hold;
  };
  const TCase cases[] = {
      {"another port object in this process",
       [](const std::string& path) {
         auto other = std::make_shared<TComPort>();
         other->SetPort("COM3", path);
         other->Open();
         return std::shared_ptr<void>(other);
       }},
      {"another process, exclusive use",
       [](const std::string& path) {
         return std::make_shared<TPortHolder>(path, TPortHolder::TClaim::Exclusive);
       }},
      {"another process, advisory lock",
       [](const std::string& path) {
         return std::make_shared<TPortHolder>(path, TPortHolder::TClaim::Lock);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Holder);
    auto holder = c.Hold(FPty.Path());
    termios theirs{};  // the holder's own line settings
    ASSERT_EQ(tcgetattr(FPty.Slave(), &theirs), 0);
    // 9600 differs from the 2400 that Open applies, so a refused Open that touched the settings
    // would show. It is set after the holder has claimed the port, since a holder may apply
    // settings of its own.
    cfsetspeed(&theirs, B9600);
    ASSERT_EQ(tcsetattr(FPty.Slave(), TCSANOW, &theirs), 0);
    EXPECT_THROW(FPort.Open(), EComPort);
    EXPECT_FALSE(FPort.Connected());
    termios after{};
    ASSERT_EQ(tcgetattr(FPty.Slave(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), B9600) << "the holder's line settings were changed";
    holder.reset();
    EXPECT_NO_THROW(FPort.Open());  // free again once the holder lets go
    FPort.Close();
  }
  EXPECT_EQ(FPty.TakeAfterQuiet(), "");
}

TEST(ComPort, FailedOpenRaisesAndLeavesThePortClosed) {
  TTempFolder folder;
  WriteBytes(folder / "plain-file", "not a device");
  const std::pair<const char*, std::string> devices[] = {
      {"no device on this machine", ""},
      {"missing device", (folder / "ttyMissing").string()},
      {"regular file", (folder / "plain-file").string()},
      {"device that is no terminal", "/dev/null"},
  };
  for (const auto& [what, device] : devices) {
    SCOPED_TRACE(what);
    TComPort port;
    port.SetPort("COM7", device);
    try {
      port.Open();
      // Not fatal, so the checks after the catch still run for this device.
      ADD_FAILURE() << "opened";
    } catch (const EComPort& e) {
      EXPECT_NE(std::string(e.what()).find("COM7"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(port.Connected());
    EXPECT_THROW(port.WriteStr(u"x"), EComPort);
  }
}

TEST_F(TComPortTest, WriteOnAClosedPortRaises) {
  EXPECT_THROW(FPort.WriteStr(u"x"), EComPort);
  FPort.Open();
  FPort.Close();
  EXPECT_THROW(FPort.WriteStr(u"x"), EComPort);
  EXPECT_EQ(FPty.TakeAfterQuiet(), "");
}

TEST_F(TComPortTest, WriteToADeviceThatWentAwayRaises) {
  FPort.Open();
  FPty.Unplug();
  EXPECT_THROW(FPort.WriteStr(u"\x1bQA1.00\r"), EComPort);
  // Closing has to work after the device is gone, so that the object can return to its closed
  // state.
  EXPECT_NO_THROW(FPort.Close());
  EXPECT_FALSE(FPort.Connected());
}

TEST_F(TComPortTest, EmptyTextWritesNothing) {
  FPort.Open();
  EXPECT_NO_THROW(FPort.WriteStr(u""));
  EXPECT_EQ(FPty.TakeAfterQuiet(), "");
}

}  // namespace
