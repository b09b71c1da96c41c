// Deployment settings read from a real Deployment.ini.
#include <gtest/gtest.h>

#include "Deployment.h"
#include "ProgramFolder.h"
#include "TempFolder.h"

using namespace quillon::test;

namespace fs = std::filesystem;
using quillon::TDeployment;

namespace {

// Counts lines, not occurrences: each comparison adds 0 or 1, so a line that holds the part twice
// still counts once.
int CountContaining(const std::vector<std::string>& lines, std::string_view part) {
  int n = 0;
  for (const auto& line : lines) n += line.find(part) != std::string::npos;
  return n;
}

TEST(Deployment, SampleFileIsComplete) {
  // Built from the path of this source file at compile time, so the test needs the source tree to
  // be in place when it runs.
  const fs::path sample = fs::path(__FILE__).parent_path() / "../../app/Deployment.ini";
  const TDeployment d = TDeployment::Load(sample);
  EXPECT_EQ(d.StartPageUrl, "http://127.0.0.1:8080/wechat/mdbadmin/index.html");
  EXPECT_EQ(d.LoginPageUrl, "http://127.0.0.1:8080/wechat/memberAdmin/login.html");
  EXPECT_EQ(d.PasswordKey, "20180611");
  // Both pages lie on the same origin, which is listed once.
  EXPECT_EQ(d.AllowedOrigins, std::vector<std::string>{"http://127.0.0.1:8080"});
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(d.Problems.empty()) << d.Problems.front();
  EXPECT_EQ(d.DisplayDevice(2), "/dev/ttyS1");
}

TEST(Deployment, DefaultFileIsBesideTheProgram) {
  // Only the name is compared, because what lies beside the test program, if anything, depends on
  // the build.
  EXPECT_EQ(TDeployment::Load().FileName, quillon::ProgramFolder() / "Deployment.ini");
}

TEST(Deployment, MissingFile) {
  TTempFolder dir;
  const TDeployment d = TDeployment::Load(dir / "Deployment.ini");
  EXPECT_EQ(d.StartPageUrl, "");
  EXPECT_EQ(d.LoginPageUrl, "");
  EXPECT_FALSE(d.PasswordKey);
  EXPECT_TRUE(d.AllowedOrigins.empty());
  // A missing file gives a single problem that names its path, not one for each setting it would
  // have held.
  ASSERT_EQ(d.Problems.size(), 1u);
  EXPECT_NE(d.Problems[0].find("missing"), std::string::npos);
  EXPECT_NE(d.Problems[0].find((dir / "Deployment.ini").string()), std::string::npos);
  // Display devices have defaults that need no file: COM1 is the first serial device, ttyS0.
  EXPECT_EQ(d.DisplayDevice(1), "/dev/ttyS0");
  // Loading only reads; it must not leave a new file behind.
  EXPECT_FALSE(fs::exists(dir / "Deployment.ini"));
}

// The entry's name matches in either case, and outer blanks and a pair of double quotes are
// removed before the check. Eight ASCII digits must then remain: "+1234567" and "1234 567" have
// eight characters but not eight digits, and full-width digits do not count.
TEST(Deployment, PasswordKeyMustBeEightDecimalDigits) {
  struct TCase {
    const char* Line;  // the [Security] line, or empty for none
    std::optional<std::string> Key;
  } cases[] = {
      {"PasswordKey=20180611", "20180611"},
      {"passwordkey =  00000000  ", "00000000"},
      {"PasswordKey=\"12345678\"", "12345678"},
      {"PasswordKey=1234567", std::nullopt},
      {"PasswordKey=123456789", std::nullopt},
      {"PasswordKey=1234567a", std::nullopt},
      {"PasswordKey=+1234567", std::nullopt},
      {"PasswordKey=1234 567", std::nullopt},
      {"PasswordKey=\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94", std::nullopt},  // "１２３４"
      {"PasswordKey=", std::nullopt},
      {"", std::nullopt},
  };
  TTempFolder dir;
  const fs::path file = dir / "Deployment.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    // Both addresses are set so that the key is the only possible source of a problem, which lets
    // the total be checked as exactly 0 or 1.
    WriteBytes(file, std::string("[Service]\nStartPageUrl=http://h/a\nLoginPageUrl=http://h/b\n"
                                 "[Security]\n") +
                         c.Line + "\n");
    const TDeployment d = TDeployment::Load(file);
    EXPECT_EQ(d.PasswordKey, c.Key);
    EXPECT_EQ(CountContaining(d.Problems, "PasswordKey must be exactly 8 decimal digits"),
              c.Key ? 0 : 1);
    EXPECT_EQ(d.Problems.size(), c.Key ? 0u : 1u);
  }
}

TEST(Deployment, ProblemLinesNeverShowTheKey) {
  TTempFolder dir;
  const fs::path file = dir / "Deployment.ini";
  // One digit short, so the key is refused and reported; the report must not repeat the value.
  WriteBytes(file, "[Security]\nPasswordKey=9876543\n");
  const TDeployment d = TDeployment::Load(file);
  EXPECT_EQ(CountContaining(d.Problems, "9876543"), 0);
}

TEST(Deployment, DisplayDeviceMapping) {
  TTempFolder dir;
  const fs::path file = dir / "Deployment.ini";
  // The first of two COM2 entries wins. COM03 does not stand for COM3, and neither a line after a
  // semicolon nor an entry in another section counts.
  WriteBytes(file,
             "[Display]\nCOM2=/dev/ttyUSB0\ncom3 = \"/dev/serial/by-id/pole display\"\n"
             "COM03=/dev/wrong\nCOM0=/dev/zero-port\nCOM-1=/dev/negative\nCOM5=\n"
             ";COM6=/dev/commented\nCOM2=/dev/second\n[Other]\nCOM7=/dev/other-section\n");
  const TDeployment d = TDeployment::Load(file);
  // Without an entry, COMn maps to the serial device numbered n - 1, so 10 gives ttyS9. Numbers
  // below 1 have no device. The lowest int is included because subtracting 1 from it would
  // overflow, so the range has to be checked first; it is written as a difference since its digits
  // alone do not fit an int.
  struct TCase {
    int N;
    std::optional<std::string> Device;
  } cases[] = {
      {2, "/dev/ttyUSB0"}, {3, "/dev/serial/by-id/pole display"},
      {1, "/dev/ttyS0"},   {5, "/dev/ttyS4"},  // empty entry: the default device
      {6, "/dev/ttyS5"},   {7, "/dev/ttyS6"},
      {10, "/dev/ttyS9"},  {0, std::nullopt},
      {-1, std::nullopt},  {-2147483647 - 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.N);
    EXPECT_EQ(d.DisplayDevice(c.N), c.Device);
  }
}

TEST(Deployment, AllowedOriginsFromAddressesAndList) {
  TTempFolder dir;
  const fs::path file = dir / "Deployment.ini";
  WriteBytes(file,
             "[Service]\n"
             "StartPageUrl=http://Shop.Example:8080/wechat/mdbadmin/index.html\n"
             "LoginPageUrl=https://login.example:443/wechat/memberAdmin/login.html\n"
             "AllowedOrigins=https://pay.example, http://shop.example:8080,,"
             "  https://b.example:8443/path\thttp://c.example:80 file:///x\n"
             "[Security]\nPasswordKey=12345678\n");
  const TDeployment d = TDeployment::Load(file);
  // The order is start page, login page, then the list, with repeats dropped. Hosts become lower
  // case, paths are cut off, and a port that is the scheme's default goes: 443 for https and 80
  // for http, while 8443 stays. Commas, blanks and tabs all separate entries.
  EXPECT_EQ(d.AllowedOrigins,
            (std::vector<std::string>{"http://shop.example:8080", "https://login.example",
                                      "https://pay.example", "https://b.example:8443",
                                      "http://c.example"}));
  // The empty entry between two commas is passed over silently; only the file address, which has
  // no origin, is reported.
  ASSERT_EQ(d.Problems.size(), 1u);
  EXPECT_NE(d.Problems[0].find("file:///x"), std::string::npos);
}

TEST(Deployment, AddressesWithoutOriginAreReported) {
  TTempFolder dir;
  const fs::path file = dir / "Deployment.ini";
  WriteBytes(file,
             "[Service]\nStartPageUrl=file:///srv/index.html\n[Security]\nPasswordKey=12345678\n");
  const TDeployment d = TDeployment::Load(file);
  // The address is kept as written although it yields no origin; the problem line is the only sign
  // of that.
  EXPECT_EQ(d.StartPageUrl, "file:///srv/index.html");
  EXPECT_TRUE(d.AllowedOrigins.empty());
  EXPECT_EQ(CountContaining(d.Problems, "StartPageUrl"), 1);
  EXPECT_EQ(CountContaining(d.Problems, "LoginPageUrl is not set"), 1);
}

TEST(Deployment, Utf16FileIsRead) {
  TTempFolder dir;
  const fs::path file = dir / "Deployment.ini";
  // The byte order mark of little-endian UTF-16, by which the reader can tell the encoding.
  std::string bytes = "\xFF\xFE";
  for (char c : std::string("[Service]\r\nStartPageUrl=http://h:81/\r\nLoginPageUrl=http://h:81/"
                            "l\r\n[Security]\r\nPasswordKey=11112222\r\n")) {
    // Low byte first, then a zero high byte. This spelling holds only for ASCII characters.
    bytes += c;
    bytes += '\0';
  }
  WriteBytes(file, bytes);
  const TDeployment d = TDeployment::Load(file);
  EXPECT_EQ(d.PasswordKey, "11112222");
  EXPECT_EQ(d.AllowedOrigins, std::vector<std::string>{"http://h:81"});
  EXPECT_TRUE(d.Problems.empty());
}

// The response timeout: whole seconds, 0 for none; anything else keeps the default and is
// named as a problem.
TEST(Deployment, ResponseTimeout) {
  // 3600 is the highest value accepted; 3601 falls back to 30 and is reported. The twenty-digit
  // number does not fit an int and must be refused, not wrapped into range. An entry in the wrong
  // section is ignored without a problem.
  struct TCase {
    const char* Text;
    int Seconds;
    int Problems;
  } cases[] = {
      {"", 30, 0},
      {"[Service]\nResponseTimeout=\n", 30, 0},
      {"[Service]\nResponseTimeout=45\n", 45, 0},
      {"[Service]\nResponseTimeout=0\n", 0, 0},
      {"[Service]\nResponseTimeout=3600\n", 3600, 0},
      {"[Service]\nResponseTimeout=3601\n", 30, 1},
      {"[Service]\nResponseTimeout=-5\n", 30, 1},
      {"[Service]\nResponseTimeout=30s\n", 30, 1},
      {"[Service]\nResponseTimeout=99999999999999999999\n", 30, 1},
      {"[Engine]\nResponseTimeout=5\n", 30, 0},
  };
  for (const auto& c : cases) {
    TTempFolder dir;
    const fs::path file = dir / "Deployment.ini";
    WriteBytes(file, c.Text);
    const TDeployment d = TDeployment::Load(file);
    EXPECT_EQ(d.ResponseTimeout, std::chrono::seconds(c.Seconds)) << c.Text;
    // The addresses are not set in these files and give problems of their own, so only lines that
    // name this setting are counted.
    EXPECT_EQ(CountContaining(d.Problems, "ResponseTimeout"), c.Problems) << c.Text;
  }
}

// The watchdog's limit: 2 to 3600 seconds, 0 for none; anything else keeps the default and is
// named as a problem.
TEST(Deployment, WatchdogLimit) {
  struct TCase {
    const char* Text;
    int Seconds;
    int Problems;
  } cases[] = {
      {"", 60, 0},
      {"[Supervision]\nWatchdogSeconds=3\n", 3, 0},
      {"[Supervision]\nWatchdogSeconds=0\n", 0, 0},
      {"[Supervision]\nWatchdogSeconds=3600\n", 3600, 0},
      {"[Supervision]\nWatchdogSeconds=1\n", 60, 1},
      {"[Supervision]\nWatchdogSeconds=3601\n", 60, 1},
      {"[Supervision]\nWatchdogSeconds=ten\n", 60, 1},
      {"[Service]\nWatchdogSeconds=5\n", 60, 0},
  };
  for (const auto& c : cases) {
    TTempFolder dir;
    const fs::path file = dir / "Deployment.ini";
    WriteBytes(file, c.Text);
    const TDeployment d = TDeployment::Load(file);
    EXPECT_EQ(d.WatchdogLimit, std::chrono::seconds(c.Seconds)) << c.Text;
    EXPECT_EQ(CountContaining(d.Problems, "WatchdogSeconds"), c.Problems) << c.Text;
  }
}

TEST(Deployment, HardwareAccelerationPolicy) {
  using quillon::TAccelerationPolicy;
  // A missing entry and an unknown word both give Never, but only the unknown word is reported.
  struct TCase {
    const char* Text;
    TAccelerationPolicy Policy;
    int Problems;
  } cases[] = {
      {"", TAccelerationPolicy::Never, 0},
      {"[Engine]\nHardwareAcceleration=never\n", TAccelerationPolicy::Never, 0},
      {"[Engine]\nHardwareAcceleration=on-demand\n", TAccelerationPolicy::OnDemand, 0},
      {"[Engine]\nHardwareAcceleration=always\n", TAccelerationPolicy::Always, 0},
      {"[Engine]\nHardwareAcceleration=sometimes\n", TAccelerationPolicy::Never, 1},
  };
  for (const auto& c : cases) {
    TTempFolder dir;
    const fs::path file = dir / "Deployment.ini";
    WriteBytes(file, c.Text);
    const TDeployment d = TDeployment::Load(file);
    EXPECT_EQ(d.HardwareAcceleration, c.Policy) << c.Text;
    EXPECT_EQ(CountContaining(d.Problems, "HardwareAcceleration"), c.Problems) << c.Text;
  }
}

TEST(Deployment, MetricsFolder) {
  // A relative folder is refused and reported, since it would depend on the working directory. An
  // empty value is the same as no entry.
  struct TCase {
    const char* Text;
    const char* Folder;
    int Problems;
  } cases[] = {
      {"", "", 0},
      {"[Monitoring]\nMetricsFolder=/var/lib/prometheus/node-exporter\n",
       "/var/lib/prometheus/node-exporter", 0},
      {"[Monitoring]\nMetricsFolder=\n", "", 0},
      {"[Monitoring]\nMetricsFolder=node-exporter\n", "", 1},
  };
  for (const auto& c : cases) {
    TTempFolder dir;
    const fs::path file = dir / "Deployment.ini";
    WriteBytes(file, c.Text);
    const TDeployment d = TDeployment::Load(file);
    EXPECT_EQ(d.MetricsFolder, fs::path(c.Folder)) << c.Text;
    EXPECT_EQ(CountContaining(d.Problems, "MetricsFolder"), c.Problems) << c.Text;
  }
}

TEST(Deployment, CustomerScreen) {
  TTempFolder dir;
  const fs::path picture = dir / "welcome.png";
  // Any bytes will do: loading looks at the path and not at the picture's content.
  WriteBytes(picture, "not checked here");
  // A picture needs a full path to an existing regular file. A bare name, a missing file and a
  // folder each give one problem and an empty Image, while the Monitor beside them stays in force.
  // A monitor name with a blank in it is dropped, and the caption's UTF-8 bytes pass unchanged.
  struct TCase {
    std::string Text;
    const char* Monitor;
    const char* Caption;
    fs::path Image;
    int Problems;
  } cases[] = {
      {"", "", "", "", 0},
      {"[CustomerScreen]\nMonitor=HDMI-1\nCaption=Bienvenue \xc3\xa0 tous\nImage=" +
           picture.string() + "\n",
       "HDMI-1", "Bienvenue \xc3\xa0 tous", picture, 0},
      {"[CustomerScreen]\nMonitor=1\n", "1", "", "", 0},
      {"[CustomerScreen]\nMonitor=HDMI 1\n", "", "", "", 1},
      {"[CustomerScreen]\nMonitor=DP-2\nImage=welcome.png\n", "DP-2", "", "", 1},
      {"[CustomerScreen]\nMonitor=DP-2\nImage=" + (dir / "gone.png").string() + "\n", "DP-2", "",
       "", 1},
      {"[CustomerScreen]\nMonitor=DP-2\nImage=" + dir.Path().string() + "\n", "DP-2", "", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Rewritten on each pass in the one folder, because the table already holds paths to the
    // picture there.
    const fs::path file = dir / "Deployment.ini";
    WriteBytes(file, c.Text);
    const TDeployment d = TDeployment::Load(file);
    EXPECT_EQ(d.CustomerScreen.Monitor, c.Monitor);
    EXPECT_EQ(d.CustomerScreen.Caption, c.Caption);
    EXPECT_EQ(d.CustomerScreen.Image, c.Image);
    EXPECT_EQ(CountContaining(d.Problems, "[CustomerScreen]"), c.Problems);
    // The two lists run in step, with one shown text for each problem.
    EXPECT_EQ(d.ProblemsShown.size(), d.Problems.size());
  }
}

}  // namespace
