// libFuzzer target for the bounded reading of request bodies off the wire: Content-Length and
// chunked framing read in pieces of any size, passed to the streaming multipart reader. Besides
// crashes and sanitizer reports it checks that no more than the limit is ever passed on, that a
// complete declared body is exactly its length, that the reader never asks the wire for bytes
// past the body, and that the multipart reader gives the same form (or the same refusal)
// whether the body arrives whole or in the pieces the wire gave.
//
// Not part of the test build. Build and run by hand (clang from Debian), from the repository,
// after building the web module and its dependencies in build-<name>:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
//     -Isrc tests/fuzz/web_body_reader_fuzz.cpp src/platform/web/body_reader.cpp
//     src/platform/web/multipart.cpp build-<name>/libvx_platform_{web,text,os,py,json}.a
//     $(pkg-config --libs icu-uc icu-i18n libpcre2-8) -lssl -lcrypto -o /tmp/web_body_reader_fuzz
//   /tmp/web_body_reader_fuzz <corpus dir> -max_total_time=300 -max_len=4096
#include "platform/web/body_reader.h"
#include "platform/web/http_error.h"
#include "platform/web/multipart.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace vx::web;

namespace {

struct Outcome {
  std::optional<MultipartForm> form;
  int refusal = 0;
};

bool same(const Outcome& a, const Outcome& b) {
  if (a.refusal != b.refusal || a.form.has_value() != b.form.has_value()) return false;
  if (!a.form) return true;
  if (a.form->fields.items() != b.form->fields.items() || a.form->files.size() != b.form->files.size()) return false;
  for (std::size_t i = 0; i < a.form->files.size(); ++i) {
    const FileStorage& x = a.form->files.items()[i];
    const FileStorage& y = b.form->files.items()[i];
    if (x.name != y.name || x.filename != y.filename || x.data != y.data) return false;
  }
  return true;
}

Outcome parse(const std::string& body, const std::vector<std::size_t>& cuts) {
  Outcome out;
  try {
    MultipartReader reader("b", {});
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
      reader.feed(std::string_view(body).substr(at, cut - at));
      at = cut;
    }
    reader.feed(std::string_view(body).substr(at));
    out.form = reader.finish();
  } catch (const HttpError& e) {
    out.refusal = e.status();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool chunked = data[0] & 1;
  const std::uint64_t max_bytes = data[1] * 4u;
  const unsigned piece = 1 + data[2] % 17;
  const std::string_view wire(reinterpret_cast<const char*>(data) + 3, size - 3);

  BodyFraming framing;
  framing.kind = chunked ? BodyFraming::Kind::chunked : BodyFraming::Kind::length;
  framing.length = data[0] >> 1;

  std::size_t pos = 0;
  ByteSource source = [&](char* buf, std::size_t n) -> ssize_t {
    if (pos >= wire.size()) return 0;
    std::size_t take = std::min<std::size_t>({n, piece, wire.size() - pos});
    std::copy(wire.data() + pos, wire.data() + pos + take, buf);
    pos += take;
    return static_cast<ssize_t>(take);
  };
  std::string payload;
  std::vector<std::size_t> cuts;
  BodyOutcome outcome = read_body(source, framing, max_bytes, [&](std::string_view p) {
    payload.append(p);
    cuts.push_back(payload.size());
    return true;
  });
  if (payload.size() > max_bytes) std::abort();
  if (!chunked) {
    if (pos > framing.length) std::abort();  // read past the declared body
    if (outcome == BodyOutcome::complete && payload.size() != framing.length) std::abort();
  }
  if (!cuts.empty()) cuts.pop_back();
  if (!same(parse(payload, cuts), parse(payload, {}))) std::abort();
  return 0;
}
