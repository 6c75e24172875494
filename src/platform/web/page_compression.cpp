#include "platform/web/page_compression.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <cctype>

namespace vx::web {
namespace {

// Levels for speed: brotli 2 is quicker than gzip's quickest level and packs a page tighter (on
// the pages measured, a fifth of their size in about 6 us per KiB on a loaded machine); with a
// smaller window than its largest its quality-2 encoder takes twice as long. One-shot encoding
// sizes the window's buffer to the input, so a page never costs more than a few times its size.
// gzip 1 is zlib's quickest level (the pages' repeated markup compresses well at any level).
constexpr int kBrotliQuality = 2;
constexpr int kBrotliWindow = 22;
constexpr int kGzipLevel = 1;

std::optional<std::string> brotli(std::string_view in) {
  std::string out(in.size(), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(kBrotliQuality, kBrotliWindow, BROTLI_MODE_TEXT, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size, reinterpret_cast<uint8_t*>(out.data())))
    return std::nullopt;  // also when the result would not fit in the input's size
  out.resize(size);
  return out;
}

std::optional<std::string> gzip(std::string_view in) {
  z_stream zs{};
  // 16 + window bits: the gzip wrapper; memory level 8 is zlib's default (about 256 KiB).
  if (deflateInit2(&zs, kGzipLevel, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out(in.size(), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  const std::size_t size = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;  // it did not fit: no smaller than the page
  out.resize(size);
  return out;
}

}  // namespace

bool compresses_page(std::string_view content_type, std::size_t size) {
  if (size < kMinCompressedBody || size > 0xFFFFFFFFu) return false;
  const std::size_t semi = content_type.find(';');
  std::string_view type = content_type.substr(0, semi);
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  if (type.size() != 9) return false;
  for (std::size_t i = 0; i < 9; ++i)
    if (std::tolower(static_cast<unsigned char>(type[i])) != "text/html"[i]) return false;
  return true;
}

std::optional<CompressedBody> compress_page(std::string_view body, const AcceptedEncodings& accepted) {
  if (accepted.br) {
    if (auto out = brotli(body)) return CompressedBody{std::move(*out), "br"};
    return std::nullopt;
  }
  if (accepted.gzip) {
    if (auto out = gzip(body)) return CompressedBody{std::move(*out), "gzip"};
  }
  return std::nullopt;
}

}  // namespace vx::web
