// Reading the pixels of a PNG picture (8-bit RGB or RGBA, not interlaced), for tests that check
// what a renderer drew at known places.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vx::test_support {

// Decodes an in-memory PNG into one flat array of channel bytes, and builds a one-colour PNG in
// the other direction, with zlib packing and unpacking the data. The PngPixels constructor does
// all the decoding: it walks the chunks, inflates the joined image data and undoes the row
// filters, and it throws on input it rejects. Pixel lookups afterwards only index that array and
// return Rgb values, which are compared channel by channel within a tolerance.
struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(const Rgb& o, int tolerance = 8) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
  }
};

class PngPixels {
 public:
  explicit PngPixels(std::string_view png) {
    if (png.size() < 8 || png.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) throw std::runtime_error("not a PNG");
    std::string idat;
    int depth = 0, color = 0, interlace = 0;
    // The smallest chunk takes 12 bytes: length, type and CRC at 4 each, with no data.
    for (std::size_t at = 8; at + 12 <= png.size();) {
      const std::uint32_t len = be32(png, at);
      const std::string_view type = png.substr(at + 4, 4);
      const std::string_view data = png.substr(at + 8, len);
      if (type == "IHDR") {
        width = static_cast<int>(be32(data, 0));
        height = static_cast<int>(be32(data, 4));
        depth = static_cast<unsigned char>(data[8]);
        color = static_cast<unsigned char>(data[9]);
        interlace = static_cast<unsigned char>(data[12]);
      } else if (type == "IDAT") {
        // The IDAT chunks hold consecutive pieces of a single zlib stream, so they are joined
        // before inflating.
        idat.append(data);
      }
      at += 12 + len;
    }
    // A picture without an IHDR also ends here, because depth is still 0.
    if (depth != 8 || (color != 2 && color != 6) || interlace != 0) throw std::runtime_error("unsupported PNG form");
    channels_ = color == 6 ? 4 : 3;
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels_);
    // Each row has one filter byte before its pixels: an RGB row 10 pixels wide takes 31 bytes
    // here and 30 in pixels_.
    std::vector<unsigned char> raw((stride + 1) * static_cast<std::size_t>(height));
    uLongf raw_len = raw.size();
    if (uncompress(raw.data(), &raw_len, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK)
      throw std::runtime_error("bad PNG data");
    pixels_.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
      const unsigned char filter = raw[static_cast<std::size_t>(y) * (stride + 1)];
      const unsigned char* in = &raw[static_cast<std::size_t>(y) * (stride + 1) + 1];
      unsigned char* out = &pixels_[static_cast<std::size_t>(y) * stride];
      // Filters refer to decoded bytes, so the row above is taken from pixels_, not raw.
      const unsigned char* prev = y > 0 ? out - stride : nullptr;
      for (std::size_t x = 0; x < stride; ++x) {
        // The same channel one pixel to the left; it counts as 0 in the first pixel, as the row
        // above does for the first row.
        const int a = x >= static_cast<std::size_t>(channels_) ? out[x - static_cast<std::size_t>(channels_)] : 0;
        const int b = prev ? prev[x] : 0;
        const int c = prev && x >= static_cast<std::size_t>(channels_) ? prev[x - static_cast<std::size_t>(channels_)] : 0;
        int v = in[x];
        switch (filter) {
          case 1: v += a; break;
          case 2: v += b; break;
          case 3: v += (a + b) / 2; break;
          case 4: {
            // Paeth picks the neighbour closest to a + b - c, ties going to a, then b. With a=50,
            // b=60, c=52, p is 58 and the distances are 8, 2 and 6, so b is added.
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            break;
          }
          default: break;
        }
        // Filter sums wrap modulo 256: 200 + 100 is stored as 44.
        out[x] = static_cast<unsigned char>(v & 0xff);
      }
    }
  }

  Rgb at(int x, int y) const {
    // x and y must lie inside the picture. Alpha, when present, is stepped over but not returned.
    const unsigned char* p = &pixels_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                       static_cast<std::size_t>(x)) * static_cast<std::size_t>(channels_)];
    return {p[0], p[1], p[2]};
  }

  // How many pixels are near `color`.
  std::size_t count(const Rgb& color, int tolerance = 8) const {
    std::size_t n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += at(x, y).near(color, tolerance) ? 1 : 0;
    return n;
  }

  int width = 0;
  int height = 0;

 private:
  static std::uint32_t be32(std::string_view s, std::size_t at) {
    // Going through unsigned char keeps bytes from 0x80 up from sign-extending into the higher
    // bits.
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
  }
  int channels_ = 4;
  std::vector<unsigned char> pixels_;
};

// A PNG of `width` x `height` pixels of one colour (8-bit RGB).
inline std::string solid_png(int width, int height, const Rgb& color) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    // The length counts the data alone, while the CRC covers the type and the data.
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string raw;
  for (int y = 0; y < height; ++y) {
    // Filter type 0: the row's bytes are stored as they are.
    raw.push_back('\0');
    for (int x = 0; x < width; ++x) {
      raw.push_back(static_cast<char>(color.r));
      raw.push_back(static_cast<char>(color.g));
      raw.push_back(static_cast<char>(color.b));
    }
  }
  // compressBound gives the worst-case size, so compress has room; packed_len then comes back as
  // the real length.
  std::string packed(compressBound(raw.size()), '\0');
  uLongf packed_len = packed.size();
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_len, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(packed_len);
  // After the sizes come depth 8, colour type 2 (RGB), and zeros for compression, filter method
  // and no interlacing.
  const std::string ihdr = be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height)) +
                           std::string{8, 2, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", "");
}

}  // namespace vx::test_support
