// The customer screen's picture as it is read at start: PNG and JPEG files are taken whole, and
// what could hold the window or fill the memory is refused with its cause: a named pipe (at
// once, never waited on), a link another account could have planted, a file over 16 MiB, a
// picture whose header gives more than 16 megapixels (refused before its pixels are decoded).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "BlackPng.h"
#include "CustomerPicture.h"
#include "TempFolder.h"

using namespace quillon::test;

namespace quillon {
namespace {

namespace fs = std::filesystem;

// A picture of width x height in one colour, encoded as type ("png", "jpeg", "bmp").
std::string Encoded(const char* type, int width, int height) {
  GRef<GdkPixbuf> pixels =
      GRef<GdkPixbuf>::Adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, width, height));
  gdk_pixbuf_fill(pixels.get(), 0xc03020ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixels.get(), &buffer, &size, type, nullptr, nullptr));
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

// The largest resident size this process has had so far, in KiB.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(CustomerPicture, PngAndJpegPicturesAreTakenWholeUpToTheirLimits) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    int Width;
    int Height;
  } cases[] = {
      {"png", Encoded("png", 640, 320), 640, 320},
      {"jpeg", Encoded("jpeg", 300, 200), 300, 200},
      {"16 megapixels", BlackPng(4096, 4096), 4096, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder dir;
    WriteBytes(dir / "welcome", c.Bytes);
    const TCustomerPicture picture = ReadCustomerPicture(dir / "welcome");
    ASSERT_TRUE(picture.Pixels) << PictureRefusalCause(picture);
    EXPECT_EQ(picture.Refusal, TPictureRefusal::None);
    EXPECT_EQ(gdk_pixbuf_get_width(picture.Pixels.get()), c.Width);
    EXPECT_EQ(gdk_pixbuf_get_height(picture.Pixels.get()), c.Height);
  }
}

TEST(CustomerPicture, WhatCouldHoldTheWindowOrFillTheMemoryIsRefusedWithItsCause) {
  const std::string png = Encoded("png", 64, 64);
  struct TCase {
    const char* Name;
    std::function<void(const fs::path&)> Make;
    TPictureRefusal Refusal;
    std::string Cause;
  } cases[] = {
      {"missing", [](const fs::path&) {}, TPictureRefusal::NotOpened, "it does not exist"},
      {"named pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       TPictureRefusal::NotOpened, "it is not a regular file"},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, TPictureRefusal::NotOpened,
       "it is not a regular file"},
      {"over 16 MiB",
       [&](const fs::path& p) { WriteBytes(p, png + std::string(kPictureFileMax, '\0')); },
       TPictureRefusal::TooLarge, "it is larger than 16 MiB"},
      // Exactly at the limit the file is read, and then found damaged.
      {"16 MiB, damaged",
       [&](const fs::path& p) {
         WriteBytes(p, png.substr(0, 8) + std::string(kPictureFileMax - 8, 'x'));
       },
       TPictureRefusal::Undecodable, "it is damaged or cut off"},
      {"cut off in its header", [&](const fs::path& p) { WriteBytes(p, png.substr(0, 24)); },
       TPictureRefusal::Undecodable, "it is damaged or cut off"},
      {"bmp", [](const fs::path& p) { WriteBytes(p, Encoded("bmp", 64, 64)); },
       TPictureRefusal::NotPngOrJpeg, "it is not a PNG or JPEG picture"},
      {"text", [](const fs::path& p) { WriteBytes(p, "welcome\n"); }, TPictureRefusal::NotPngOrJpeg,
       "it is not a PNG or JPEG picture"},
      {"one pixel too many", [](const fs::path& p) { WriteBytes(p, BlackPng(4097, 4096)); },
       TPictureRefusal::TooManyPixels,
       "it is 4097 x 4096 pixels, more than the 16 megapixels (4096 x 4096) shown"},
      {"narrow and tall", [](const fs::path& p) { WriteBytes(p, BlackPng(17, 999999)); },
       TPictureRefusal::TooManyPixels,
       "it is 17 x 999999 pixels, more than the 16 megapixels (4096 x 4096) shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder dir;
    c.Make(dir / "welcome.png");
    const TCustomerPicture picture = ReadCustomerPicture(dir / "welcome.png");
    EXPECT_FALSE(picture.Pixels);
    EXPECT_EQ(picture.Refusal, c.Refusal);
    EXPECT_EQ(PictureRefusalCause(picture, SourceText), c.Cause);
  }
}

// A picture of a few KB whose header says 20000 x 20000 would take 1.2 GB decoded: it is refused
// from its header, and the memory never grows by anything like that.
TEST(CustomerPicture, AHugePictureOfFewBytesIsRefusedBeforeItsPixelsAreDecoded) {
  TTempFolder dir;
  const std::string huge = BlackPng(20000, 20000);
  EXPECT_LT(huge.size(), 100u * 1024);
  WriteBytes(dir / "welcome.png", huge);
  const long before = PeakKib();
  const TCustomerPicture picture = ReadCustomerPicture(dir / "welcome.png");
  EXPECT_EQ(picture.Refusal, TPictureRefusal::TooManyPixels);
  EXPECT_EQ(picture.Width, 20000);
  EXPECT_EQ(picture.Height, 20000);
  EXPECT_LT(PeakKib() - before, 100 * 1024) << "KiB more at the peak";
}

// Links are followed as for settings files: one of root, or one of this account outside a
// folder its group shares; never one of another account.
TEST(CustomerPicture, ALinkIsFollowedOnlyWhenItsOwnerCouldHaveWrittenThePicture) {
  const bool root = geteuid() == 0;
  struct TCase {
    const char* Name;
    bool SharedFolder;
    uid_t Owner;  // 0 here: this account
    bool Followed;
  } cases[] = {
      {"this account's, private folder", false, 0, true},
      {"this account's, folder the group shares", true, 0, root},
      {"another account's", false, 64101, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Owner != 0 && !root) {
      std::cout << "skipped without root (a link of another account): " << c.Name << "\n";
      continue;
    }
    TTempFolder dir, elsewhere;
    WriteBytes(elsewhere / "welcome.png", Encoded("png", 32, 16));
    if (c.SharedFolder) {
      ASSERT_EQ(chmod(dir.Path().c_str(), 02775), 0);
    }
    const fs::path link = dir / "welcome.png";
    ASSERT_EQ(symlink((elsewhere / "welcome.png").c_str(), link.c_str()), 0);
    if (c.Owner != 0) {
      ASSERT_EQ(lchown(link.c_str(), c.Owner, c.Owner), 0);
    }
    const TCustomerPicture picture = ReadCustomerPicture(link);
    EXPECT_EQ(static_cast<bool>(picture.Pixels), c.Followed);
    if (!c.Followed) {
      EXPECT_EQ(picture.Refusal, TPictureRefusal::NotOpened);
      EXPECT_EQ(PictureRefusalCause(picture, SourceText),
                "it is a symbolic link of another account, which is not followed");
    }
  }
}

}  // namespace
}  // namespace quillon
