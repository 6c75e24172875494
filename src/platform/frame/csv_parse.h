// Inside the CSV reader: the bytes to parse (memory, or a file read in blocks through a
// movable window) and the record tokenizer that works on a window and says when it needs more.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx::frame::csv_detail {

// The whole text to parse: bytes in memory, or an open file. Offsets count from the start of
// the text (the file's first byte).
class Source {
 public:
  static Source memory(std::string_view text);
  // Throws std::runtime_error when the file cannot be opened.
  static Source file(const std::filesystem::path& path);
  ~Source();
  Source(Source&& other) noexcept;
  Source& operator=(Source&&) = delete;
  Source(const Source&) = delete;

  std::uint64_t size() const noexcept { return size_; }
  bool in_memory() const noexcept { return fd_ < 0; }
  std::string_view text() const noexcept { return text_; }  // memory sources only
  // Copies up to `n` bytes from `offset` into `out`; the number copied (short only at the end).
  std::size_t read(std::uint64_t offset, char* out, std::size_t n) const;

 private:
  Source() = default;
  std::string_view text_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string path_;
};

// The loaded part [base, base + length) of a source. Over memory it is always the whole text.
class Window {
 public:
  // Bytes read at a time. Every parsing thread holds one window while the columns are filled,
  // so it is kept small beside them; a longer record grows its window.
#ifndef VX_CSV_WINDOW_BLOCK
#define VX_CSV_WINDOW_BLOCK (1u << 20)  // the fuzz build makes it small
#endif
  static constexpr std::size_t kBlock = VX_CSV_WINDOW_BLOCK;

  explicit Window(const Source& source) : source_(source) {}
  // Loads from `offset` at least `min_length` bytes (fewer only at the end of the source).
  void load(std::uint64_t offset, std::size_t min_length = 0);

  std::uint64_t base() const noexcept { return base_; }
  std::size_t length() const noexcept { return length_; }
  const char* begin() const noexcept { return data_; }
  const char* end() const noexcept { return data_ + length_; }
  bool final() const noexcept { return base_ + length_ >= source_.size(); }
  const char* at(std::uint64_t offset) const noexcept { return data_ + (offset - base_); }
  std::uint64_t offset_of(const char* p) const noexcept { return base_ + static_cast<std::uint64_t>(p - data_); }

 private:
  const Source& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  const char* data_ = nullptr;
  std::uint64_t base_ = 0;
  std::size_t length_ = 0;
};

struct Field {
  const char* data;
  std::size_t size;
  std::string_view view() const noexcept { return {data, size}; }
};

// One record at a time. Fields beyond `keep` are counted, not stored. A field is the text
// between separators; a field that starts with a double quote runs to the closing quote ("" is
// one quote, separators and line breaks inside are text) and keeps any characters after the
// closing quote as they are. A record ends at a line break ("\r", "\n"; the "\n" of "\r\n" is
// then an empty line) or at the end of the text.
class RecordParser {
 public:
  RecordParser(char delimiter, std::size_t keep)
      : delim_(delimiter), keep_(keep), delim_bytes_(kOnes * static_cast<unsigned char>(delimiter)) {
    stop_[static_cast<unsigned char>(delimiter)] = stop_['\n'] = stop_['\r'] = true;
  }

  // Past the empty lines (nothing, or only spaces and tabs that are not the separator) at `p`.
  // `more` tells that the line at the returned position may still turn out empty: it runs to
  // `end` and more text follows (`final` false).
  const char* skip_blank(const char* p, const char* end, bool final, bool& more) const noexcept {
    more = false;
    while (p < end) {
      const char* q = p;
      while (q < end && (*q == ' ' || (*q == '\t' && delim_ != '\t'))) ++q;
      if (q < end && (*q == '\n' || *q == '\r')) {
        p = q + 1;
        continue;
      }
      if (q >= end) {
        if (!final) {
          more = true;
          return p;
        }
        return end;
      }
      return p;
    }
    more = !final;
    return p;
  }

  // Parses the record at `p` (not at the end). Returns the position after it, or nullptr when
  // the record may run past `end` and more text follows. Throws for a quoted field still open
  // at the end of the text.
  const char* record(const char* p, const char* end, bool final) {
    count_ = 0;
    scratch_.clear();
    scratch_fields_.clear();
#if defined(__SSE2__)
    bool done;
    p = masked_fields(p, end, done);
    if (done) return p;
#endif
    for (;;) {
      const char* data;
      std::size_t size;
      std::size_t scratch_at = npos;
      if (p < end && *p == '"') {
        ++p;
        const char* seg = p;
        const char* close;
        for (;;) {
          const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
          if (!q) {
            if (!final) return nullptr;
            throw std::runtime_error("Error tokenizing data. C error: EOF inside string");
          }
          if (q + 1 == end && !final) return nullptr;  // a quote may follow
          if (q + 1 < end && q[1] == '"') {
            if (scratch_at == npos) scratch_at = scratch_.size();
            scratch_.append(seg, static_cast<std::size_t>(q + 1 - seg));
            p = q + 2;
            seg = p;
            continue;
          }
          close = q;
          p = q + 1;
          break;
        }
        const char* tail = p;
        while (p < end && !stop_[static_cast<unsigned char>(*p)]) ++p;
        if (scratch_at != npos || p > tail) {
          if (scratch_at == npos) scratch_at = scratch_.size();
          scratch_.append(seg, static_cast<std::size_t>(close - seg));
          scratch_.append(tail, static_cast<std::size_t>(p - tail));
          data = nullptr;
          size = scratch_.size() - scratch_at;
        } else {
          data = seg;
          size = static_cast<std::size_t>(close - seg);
        }
      } else {
        const char* s = p;
        p = field_end(p, end);
        data = s;
        size = static_cast<std::size_t>(p - s);
      }
      if (count_ < keep_) {
        if (scratch_at != npos) scratch_fields_.push_back({count_, scratch_at});
        store(count_, {data, size});
      }
      ++count_;
      if (p >= end) {
        if (!final) return nullptr;
        break;
      }
      if (*p == delim_) {
        ++p;
        continue;
      }
      ++p;  // '\n' or '\r'
      break;
    }
    for (const auto& [index, at] : scratch_fields_) fields_[index].data = scratch_.data() + at;
    return p;
  }

  // The bytes parsed so far, or where they end, changed (a file window was loaded again): no
  // stop found in them before may be used.
  void forget() noexcept { stops_.block = nullptr; }

  std::size_t count() const noexcept { return count_; }  // fields of the last record
  // The fields of the last record, the first `keep` of them.
  std::span<const Field> fields() const noexcept { return {fields_.data(), std::min(count_, keep_)}; }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  static constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

  // The 64 bytes at `block` and a bit per separator or line break among them (bit 0: block).
  struct Stops {
    const char* block = nullptr;
    std::uint64_t stops = 0;
    std::uint64_t breaks = 0;  // the line breaks among the stops
    std::uint64_t quotes = 0;  // the double quotes
  };

#if defined(__SSE2__)
  // The stops among the 64 bytes at `p` (which are all there).
  Stops find_stops(const char* p) const noexcept {
    const __m128i delims = _mm_set1_epi8(delim_), lfs = _mm_set1_epi8('\n'), crs = _mm_set1_epi8('\r'),
                  quotes = _mm_set1_epi8('"');
    std::uint64_t breaks = 0, seps = 0, qs = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const unsigned b = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(w, lfs), _mm_cmpeq_epi8(w, crs))));
      const unsigned d = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, delims)));
      const unsigned q = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, quotes)));
      breaks |= static_cast<std::uint64_t>(b) << (16 * i);
      seps |= static_cast<std::uint64_t>(d) << (16 * i);
      qs |= static_cast<std::uint64_t>(q) << (16 * i);
    }
    return {p, breaks | seps, breaks, qs};
  }
#endif

  // Where an unquoted field that starts at `p` ends: the first separator or line break, or
  // `end`. Sixteen bytes are compared at once where SSE2 is there (every x86-64 processor),
  // then eight are looked at together: a byte equal to the one sought leaves a zero in
  // `w ^ pattern`, and the lowest high bit of (x - ones) & ~x & highs marks the first such
  // byte exactly (a false mark only ever lies above a true one). (Most fields never get here:
  // masked_fields() finds them.)
  const char* field_end(const char* p, const char* end) const noexcept {
#if defined(__SSE2__)
    const __m128i delims = _mm_set1_epi8(delim_), lfs = _mm_set1_epi8('\n'), crs = _mm_set1_epi8('\r');
    while (end - p >= 16) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hits =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, delims), _mm_cmpeq_epi8(w, lfs)), _mm_cmpeq_epi8(w, crs));
      if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hits))) return p + std::countr_zero(m);
      p += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
      while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t a = w ^ delim_bytes_, b = w ^ (kOnes * '\n'), c = w ^ (kOnes * '\r');
        const std::uint64_t hits = ((a - kOnes) & ~a) | ((b - kOnes) & ~b) | ((c - kOnes) & ~c);
        if (const std::uint64_t m = hits & kHighs) return p + (std::countr_zero(m) >> 3);
        p += 8;
      }
    }
    while (p < end && !stop_[static_cast<unsigned char>(*p)]) ++p;
    return p;
  }

#if defined(__SSE2__)
  // Unquoted fields of the record at `p` straight from the stop masks: where a field ends,
  // whether its stop ends the line and whether the next field starts with a quote come from
  // bits already found, with no byte read. Stops at a quoted field or the last 64 bytes of the
  // text, where the general loop goes on (`done` false) from the position returned; count_
  // holds the fields so far. Otherwise `done` and the position after the record.
  const char* masked_fields(const char* p, const char* end, bool& done) {
    done = false;
    std::size_t count = 0;
    Field* out = fields_.data();
    const std::size_t room = std::min(keep_, fields_.size());  // fields stored without growing
    Stops k = stops_;  // in registers: the stores of the fields could alias the members
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(k.block);
    if (at >= 64) {
      if (end - p < 64) return p;
      k = find_stops(p);
      at = 0;
    }
    if (!((k.quotes >> at) & 1)) {
      std::uint64_t m = k.stops & (~std::uint64_t{0} << at);  // the stops at and after p
      for (;;) {
        if (!m) {  // the field runs on into the next bytes
          if (end - (k.block + 64) < 64) break;
          k = find_stops(k.block + 64);
          m = k.stops;
          if (p == k.block && (k.quotes & 1)) break;
          continue;
        }
        const std::uint64_t bit = m & (~m + 1);
        const char* stop = k.block + std::countr_zero(m);
        if (count < room) out[count] = {p, static_cast<std::size_t>(stop - p)};
        else if (count < keep_) store(count, {p, static_cast<std::size_t>(stop - p)});
        ++count;
        m ^= bit;
        p = stop + 1;
        if (k.breaks & bit) {
          done = true;
          break;
        }
        if (k.quotes & (bit << 1)) break;
      }
    }
    count_ = count;
    stops_ = k;
    return p;
  }
#endif

  // Field `i` of the record, the room grown as needed.
  void store(std::size_t i, Field f) {
    if (i >= fields_.size()) fields_.resize(std::max<std::size_t>(16, 2 * i));
    fields_[i] = f;
  }

  char delim_;
  std::size_t keep_;
  std::uint64_t delim_bytes_;
  bool stop_[256] = {};
  std::size_t count_ = 0;
  std::vector<Field> fields_;  // room for the fields: the first min(count_, keep_) are the record's
  std::string scratch_;
  std::vector<std::pair<std::size_t, std::size_t>> scratch_fields_;  // field index, scratch offset
  Stops stops_;  // found in the bytes as they were when forget() was last called
};

}  // namespace vx::frame::csv_detail
