#include "support/png.hpp"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unordered_set>

namespace corvana::testing_support {
namespace {

uint32_t be32(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

std::optional<Image> fail(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return std::nullopt;
}

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

}  // namespace

size_t Image::count(uint32_t colour, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
  size_t n = 0;
  for (uint32_t y = y0; y < y1 && y < height; ++y)
    for (uint32_t x = x0; x < x1 && x < width; ++x) n += at(x, y) == colour;
  return n;
}

size_t Image::distinct_colours() const { return std::unordered_set<uint32_t>(rgb.begin(), rgb.end()).size(); }

std::optional<Image> read_png(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(why, "cannot open " + path);
  const std::string b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (b.size() < 8 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return fail(why, "not a PNG file");
  Image img;
  int channels = 0;
  std::string idat;
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint32_t len = be32(b, at);
    if (len > b.size() - at - 12) return fail(why, "chunk runs past the end");
    const std::string type = b.substr(at + 4, 4);
    if (type == "IHDR") {
      if (len < 13) return fail(why, "short IHDR");
      img.width = be32(b, at + 8);
      img.height = be32(b, at + 12);
      const int depth = uint8_t(b[at + 16]), colour = uint8_t(b[at + 17]), interlace = uint8_t(b[at + 20]);
      if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0)
        return fail(why, "only 8-bit RGB or RGBA without interlace is read");
      if (img.width == 0 || img.height == 0 || img.width > 16384 || img.height > 16384)
        return fail(why, "implausible size");
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      idat.append(b, at + 8, len);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + size_t{len};
  }
  if (channels == 0) return fail(why, "no IHDR");
  const size_t stride = size_t{img.width} * channels;
  std::vector<uint8_t> raw((stride + 1) * img.height);
  uLongf raw_len = raw.size();
  if (uncompress(raw.data(), &raw_len, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      raw_len != raw.size())
    return fail(why, "image data does not inflate to its size");
  // Undo the per-row filters (PNG, ISO/IEC 15948, section 9: filter types 0-4).
  std::vector<uint8_t> prev(stride, 0), row(stride);
  img.rgb.resize(size_t{img.width} * img.height);
  for (uint32_t y = 0; y < img.height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* src = &raw[y * (stride + 1) + 1];
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= size_t(channels) ? row[i - channels] : 0, up = prev[i],
                c = i >= size_t(channels) ? prev[i - channels] : 0;
      switch (filter) {
        case 0: row[i] = src[i]; break;
        case 1: row[i] = uint8_t(src[i] + a); break;
        case 2: row[i] = uint8_t(src[i] + up); break;
        case 3: row[i] = uint8_t(src[i] + (a + up) / 2); break;
        case 4: row[i] = uint8_t(src[i] + paeth(a, up, c)); break;
        default: return fail(why, "unknown row filter");
      }
    }
    for (uint32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = &row[size_t{x} * channels];
      img.rgb[size_t{y} * img.width + x] = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    prev.swap(row);
  }
  return img;
}

}  // namespace corvana::testing_support
