#pragma once
// A PNG of width x height black pixels (1-bit grey) that is small on disk whatever its size: its
// rows compress to almost nothing, so a picture of many megapixels takes a few KB. Decoding it
// in full takes width x height pixels of memory.
#include <string>

namespace quillon::test {

std::string BlackPng(int width, int height);

}  // namespace quillon::test
