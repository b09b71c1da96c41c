/*
 * Builds a PNG in memory from its signature and three chunks: header, compressed pixels and end
 * mark. The pixels pass through GLib's zlib converter one row at a time, so the uncompressed image
 * never sits in memory as a whole.
 */
#include "BlackPng.h"

#include <gio/gio.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace quillon::test {
namespace {

std::uint32_t Crc32(std::string_view bytes) {
  // Built on the first call only: entry n is byte n after eight shift steps, so the loop below
  // needs one lookup per byte.
  static const auto kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return table;
  }();
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) c = kTable[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

void Append32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void AppendChunk(std::string& out, std::string_view type, const std::string& data) {
  // The length counts data alone, while the checksum also covers the type letters.
  Append32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type) + data;
  out += typed;
  Append32(out, Crc32(typed));
}

// The zlib stream of height rows of zero bytes, each led by its filter byte (none).
std::string CompressedRows(int width, int height) {
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9);
  // One filter byte plus the pixels rounded up to whole bytes: width 10 gives 1 + 17 / 8 = 3.
  const std::string row(1 + (static_cast<std::size_t>(width) + 7) / 8, '\0');
  std::string out;
  char buffer[65536];
  // Runs one pass more than there are rows: the last has no input and tells the compressor to
  // finish the stream.
  for (int y = 0; y <= height; ++y) {
    const bool last = y == height;
    std::string_view in = last ? std::string_view() : std::string_view(row);
    for (;;) {
      gsize read = 0, written = 0;
      const GConverterResult result = g_converter_convert(
          G_CONVERTER(compressor), in.data(), in.size(), buffer, sizeof buffer,
          last ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_NO_FLAGS, &read, &written, nullptr);
      out.append(buffer, written);
      in.remove_prefix(read);
      if (result == G_CONVERTER_ERROR || result == G_CONVERTER_FINISHED) break;
      if (!last && in.empty()) break;
    }
  }
  g_object_unref(compressor);
  return out;
}

}  // namespace

std::string BlackPng(int width, int height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  Append32(header, static_cast<std::uint32_t>(width));
  Append32(header, static_cast<std::uint32_t>(height));
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  header +=
      std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey, deflate, no filter, no interlace
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", CompressedRows(width, height));
  AppendChunk(png, "IEND", "");
  return png;
}

}  // namespace quillon::test
