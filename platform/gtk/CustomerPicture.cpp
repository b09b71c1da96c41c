/*
 * Loads a picture file into memory and decodes it, or records why it was refused.
 * ReadCustomerPicture picks the loader type from the leading bytes, not the file name, and passes
 * it to Decode, where SizePrepared can stop the loader early. The outcome travels in the picture's
 * Refusal, with OpenRefusal holding the detail of NotOpened, and PictureRefusalCause turns the two
 * into words.
 */
#include "CustomerPicture.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "TextFormat.h"

namespace quillon {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kJpegSignature("\xff\xd8\xff", 3);

// At most limit + 1 bytes of fd, so a file that grew after it was opened is told apart.
bool ReadUpTo(int fd, std::uintmax_t limit, std::string& out) {
  char buffer[65536];
  while (out.size() <= limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

struct TDecoding {
  TCustomerPicture& Picture;
  bool TooMany = false;
};

// Called with the header's size before the loader takes memory for the pixels; a size of 0
// tells the loader to stop there.
void SizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* decoding = static_cast<TDecoding*>(data);
  decoding->Picture.Width = width;
  decoding->Picture.Height = height;
  // Widened before multiplying: 65536 x 65536 is 4294967296, which does not fit in a 32-bit int.
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kPictureMaxPixels) {
    decoding->TooMany = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

void Decode(const std::string& bytes, const char* type, TCustomerPicture& picture) {
  GError* raw = nullptr;
  GRef<GdkPixbufLoader> loader =
      GRef<GdkPixbufLoader>::Adopt(gdk_pixbuf_loader_new_with_type(type, &raw));
  GErrorPtr error(raw);
  if (!loader) {
    picture.Refusal = TPictureRefusal::Undecodable;
    return;
  }
  TDecoding decoding{picture};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(SizePrepared), &decoding);
  // GLib wants a null error pointer at each call; the earlier error already belongs to the
  // GErrorPtr.
  raw = nullptr;
  const bool written = gdk_pixbuf_loader_write(
      loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &raw);
  error.reset(raw);
  raw = nullptr;
  // Closed even after a failed write, since a loader must be closed before its last reference
  // goes.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &raw);
  error.reset(raw);
  GdkPixbuf* pixels = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // Tested first: a loader stopped by SizePrepared may also report an error or have no pixels,
  // which would read as Undecodable.
  if (decoding.TooMany) {
    picture.Refusal = TPictureRefusal::TooManyPixels;
  } else if (!written || !closed || !pixels) {
    picture.Refusal = TPictureRefusal::Undecodable;
  } else {
    // The loader owns this pixbuf and is released on return, so the picture needs its own
    // reference.
    picture.Pixels = GRef<GdkPixbuf>::Retain(pixels);
  }
}

}  // namespace

TCustomerPicture ReadCustomerPicture(const std::filesystem::path& file) {
  TCustomerPicture picture;
  std::string bytes;
  {
    const int fd = OpenGuarded(file, picture.OpenRefusal, kPictureFileMax);
    if (fd < 0) {
      picture.Refusal = picture.OpenRefusal == TOpenRefusal::TooLarge ? TPictureRefusal::TooLarge
                                                                      : TPictureRefusal::NotOpened;
      return picture;
    }
    const bool read = ReadUpTo(fd, kPictureFileMax, bytes);
    ::close(fd);
    if (!read) {
      // NotOpened takes its words from OpenRefusal, so a failed read must set both.
      picture.OpenRefusal = TOpenRefusal::Unreadable;
      picture.Refusal = TPictureRefusal::NotOpened;
      return picture;
    }
  }
  if (bytes.size() > kPictureFileMax) {
    // substr shortens to what is there, so an empty or two-byte file simply fails both comparisons
    // and ends as NotPngOrJpeg.
    picture.Refusal = TPictureRefusal::TooLarge;
  } else if (std::string_view(bytes).substr(0, kPngSignature.size()) == kPngSignature) {
    Decode(bytes, "png", picture);
  } else if (std::string_view(bytes).substr(0, kJpegSignature.size()) == kJpegSignature) {
    Decode(bytes, "jpeg", picture);
  } else {
    picture.Refusal = TPictureRefusal::NotPngOrJpeg;
  }
  return picture;
}

std::string PictureRefusalCause(const TCustomerPicture& picture, TTranslator tr) {
  switch (picture.Refusal) {
    case TPictureRefusal::None:
      return "";
    case TPictureRefusal::NotOpened:
      return std::string(OpenRefusalCause(picture.OpenRefusal, tr));
    case TPictureRefusal::TooLarge:
      return tr("it is larger than 16 MiB");
    case TPictureRefusal::NotPngOrJpeg:
      return tr("it is not a PNG or JPEG picture");
    case TPictureRefusal::TooManyPixels:
      // SizePrepared stored this size before it stopped the loader, so it is known although
      // nothing was decoded.
      return FormatText(tr("it is %d x %d pixels, more than the 16 megapixels (4096 x 4096) shown"),
                        picture.Width, picture.Height);
    case TPictureRefusal::Undecodable:
      return tr("it is damaged or cut off");
  }
  return "unknown";
}

}  // namespace quillon
