#pragma once
// The customer screen's picture, read once at start and then held decoded: the screen only
// scales what it holds, so nothing put at the picture's path later (a named pipe, another
// picture) reaches the window thread. The file is opened as GuardedOpen.h opens settings (no
// waiting on a named pipe or a device, regular files only, links by the same rule), at most
// kPictureFileMax bytes are read, and only PNG and JPEG are decoded, each only when the size its
// header gives is at most kPictureMaxPixels: a larger picture is refused before memory for its
// pixels is taken.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "GObjectRef.h"
#include "GuardedOpen.h"
#include "Translation.h"

namespace quillon {

// Largest picture file read.
inline constexpr std::uintmax_t kPictureFileMax = 16 * 1024 * 1024;
// Most pixels decoded: 16 megapixels (4096 x 4096, 64 MiB decoded), above a 4K monitor's size.
inline constexpr std::uint64_t kPictureMaxPixels = 4096 * 4096;

// Why a picture is not shown.
enum class TPictureRefusal {
  None,
  NotOpened,      // OpenRefusal says why
  TooLarge,       // more than kPictureFileMax bytes
  NotPngOrJpeg,   // neither signature
  TooManyPixels,  // Width x Height over kPictureMaxPixels
  Undecodable,    // a damaged or cut-off picture
};

struct TCustomerPicture {
  GRef<GdkPixbuf> Pixels;  // null when refused
  TPictureRefusal Refusal = TPictureRefusal::None;
  TOpenRefusal OpenRefusal = TOpenRefusal::None;
  int Width = 0;  // the size the picture's header gives, once known
  int Height = 0;
};

// Reads and decodes file by the rules above; touches no window.
TCustomerPicture ReadCustomerPicture(const std::filesystem::path& file);

// Why picture was refused, in words in tr's language (e.g. "it is larger than 16 MiB").
std::string PictureRefusalCause(const TCustomerPicture& picture, TTranslator tr = Translate);

}  // namespace quillon
