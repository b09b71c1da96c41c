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

class ComPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal available";
    port.SetPort("COM3", pty.path());
  }

  PseudoTerminal pty;
  TComPort port;
};

TEST_F(ComPortTest, OpenAppliesRaw2400Baud8N1WithoutFlowControl) {
  port.Open();
  ASSERT_TRUE(port.Connected());
  EXPECT_EQ(port.Port(), "COM3");
  EXPECT_EQ(port.DevicePath(), pty.path());

  termios t{};
  ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_EQ(cfgetispeed(&t), B2400);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(ComPortTest, WriteStrSendsTheLowByteOfEachCodeUnitUnchanged) {
  port.Open();
  // Line ends pass untranslated; U+0100 and U+066B keep only their low bytes.
  const std::u16string text = u"\x1bQA\n\r\x00ff\x0100\x066B" + std::u16string(1, u'\0') + u"9";
  port.WriteStr(text);
  EXPECT_EQ(pty.Take(10), std::string("\x1bQA\n\r\xff\x00\x6b\x00"
                                      "9",
                                      10));
}

TEST_F(ComPortTest, OpeningAnOpenPortDoesNothing) {
  port.Open();
  port.Open();
  EXPECT_TRUE(port.Connected());
  port.WriteStr(u"ok");
  EXPECT_EQ(pty.Take(2), "ok");
}

TEST_F(ComPortTest, CloseKeepsWhatWasSentAndFreesThePort) {
  port.Open();
  port.WriteStr(u"\x1bQA0.00\r");
  port.Close();
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(pty.Take(8), "\x1bQA0.00\r");
  port.Close();  // closed: nothing happens

  TComPort next;
  next.SetPort("COM3", pty.path());
  EXPECT_NO_THROW(next.Open());
  EXPECT_TRUE(next.Connected());
}

TEST_F(ComPortTest, PortReopensAfterClose) {
  port.Open();
  port.Close();
  port.Open();
  port.WriteStr(u"again");
  EXPECT_EQ(pty.Take(5), "again");
}

TEST_F(ComPortTest, PortHeldElsewhereDoesNotOpen) {
  struct Case {
    const char* holder;
    std::function<std::shared_ptr<void>(const std::string&)> hold;
  };
  const Case cases[] = {
      {"another port object in this process",
       [](const std::string& path) {
         auto other = std::make_shared<TComPort>();
         other->SetPort("COM3", path);
         other->Open();
         return std::shared_ptr<void>(other);
       }},
      {"another process, exclusive use",
       [](const std::string& path) {
         return std::make_shared<PortHolder>(path, PortHolder::Claim::Exclusive);
       }},
      {"another process, advisory lock",
       [](const std::string& path) {
         return std::make_shared<PortHolder>(path, PortHolder::Claim::Lock);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    auto holder = c.hold(pty.path());
    termios theirs{};  // the holder's own line settings
    ASSERT_EQ(tcgetattr(pty.slave(), &theirs), 0);
    cfsetspeed(&theirs, B9600);
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &theirs), 0);
    EXPECT_THROW(port.Open(), EComPort);
    EXPECT_FALSE(port.Connected());
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), B9600) << "the holder's line settings were changed";
    holder.reset();
    EXPECT_NO_THROW(port.Open());  // free again once the holder lets go
    port.Close();
  }
  EXPECT_EQ(pty.TakeAfterQuiet(), "");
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
      ADD_FAILURE() << "opened";
    } catch (const EComPort& e) {
      EXPECT_NE(std::string(e.what()).find("COM7"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(port.Connected());
    EXPECT_THROW(port.WriteStr(u"x"), EComPort);
  }
}

TEST_F(ComPortTest, WriteOnAClosedPortRaises) {
  EXPECT_THROW(port.WriteStr(u"x"), EComPort);
  port.Open();
  port.Close();
  EXPECT_THROW(port.WriteStr(u"x"), EComPort);
  EXPECT_EQ(pty.TakeAfterQuiet(), "");
}

TEST_F(ComPortTest, WriteToADeviceThatWentAwayRaises) {
  port.Open();
  pty.Unplug();
  EXPECT_THROW(port.WriteStr(u"\x1bQA1.00\r"), EComPort);
  EXPECT_NO_THROW(port.Close());
  EXPECT_FALSE(port.Connected());
}

TEST_F(ComPortTest, EmptyTextWritesNothing) {
  port.Open();
  EXPECT_NO_THROW(port.WriteStr(u""));
  EXPECT_EQ(pty.TakeAfterQuiet(), "");
}

}  // namespace
