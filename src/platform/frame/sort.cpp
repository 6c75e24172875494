// Radix sort over packed order-preserving key codes (see sort.h).
#include "platform/frame/sort.h"

#include "platform/frame/errors.h"
#include "platform/frame/json_order.h"
#include "platform/frame/factorize.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>

namespace vx::frame {

namespace {

constexpr std::uint64_t kSign = 1ULL << 63;

// One key as unsigned codes 0..range (0 for missing rows) and a missing flag per row.
struct Encoded {
  std::vector<std::uint64_t> code;
  std::vector<std::uint8_t> missing;  // empty when no row is missing
  std::uint64_t range = 0;
};

template <class T, class IsMissing, class ToU>
Encoded encode_numbers(const T* d, std::size_t n, IsMissing is_missing, ToU to_u) {
  Encoded e;
  e.code.resize(n);
  std::uint64_t lo = ~0ULL, hi = 0;
  bool any_missing = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (is_missing(i)) {
      any_missing = true;
      continue;
    }
    const std::uint64_t u = to_u(d[i]);
    e.code[i] = u;
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  if (any_missing) {
    e.missing.resize(n);
    for (std::size_t i = 0; i < n; ++i) e.missing[i] = is_missing(i);
  }
  if (lo > hi) return e;  // every row missing
  e.range = hi - lo;
  for (std::size_t i = 0; i < n; ++i) e.code[i] = (any_missing && e.missing[i]) ? 0 : e.code[i] - lo;
  return e;
}

// Ranks of the distinct values, given their order (code of rank 0 first).
Encoded encode_ranked(const Factorized& f, const std::vector<std::int64_t>& order) {
  Encoded e;
  const std::size_t n = f.codes.size();
  std::vector<std::uint64_t> rank(f.n_codes);
  for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
  e.code.resize(n);
  bool any_missing = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (f.codes[i] < 0) {
      any_missing = true;
      e.code[i] = 0;
    } else {
      e.code[i] = rank[f.codes[i]];
    }
  }
  if (any_missing) {
    e.missing.resize(n);
    for (std::size_t i = 0; i < n; ++i) e.missing[i] = f.codes[i] < 0;
  }
  e.range = f.n_codes ? f.n_codes - 1 : 0;
  return e;
}

// The distinct values of an object column in Python's order. When Python cannot order them
// all and `mixed` allows it, the values that are not texts come first, then the texts, each
// part in its own order (the frame library's order of group keys and of several sort keys).
std::vector<std::int64_t> object_value_order(const Column& col, const Factorized& f, MixedOrder mixed) {
  std::vector<std::int64_t> order(f.n_codes);
  std::iota(order.begin(), order.end(), 0);
  // Merge sort: a comparator that is no strict weak order (NaN inside lists) cannot make it
  // read out of bounds.
  auto sort_codes = [&](std::vector<std::int64_t>::iterator b, std::vector<std::int64_t>::iterator e) {
    std::stable_sort(b, e, [&](std::int64_t x, std::int64_t y) {
      return python_cell_less(col, static_cast<std::size_t>(f.first_rows[x]),
                              static_cast<std::size_t>(f.first_rows[y]));
    });
  };
  try {
    sort_codes(order.begin(), order.end());
    return order;
  } catch (const TypeError&) {
    if (mixed == MixedOrder::strict) throw;
  }
  std::iota(order.begin(), order.end(), 0);
  const auto texts = std::stable_partition(order.begin(), order.end(), [&](std::int64_t c) {
    const auto r = static_cast<std::size_t>(f.first_rows[c]);
    return col.is_stamp(r) || !col.objects()[r].is_string();
  });
  sort_codes(order.begin(), texts);
  sort_codes(texts, order.end());
  return order;
}

Encoded encode(const Column& col, MixedOrder mixed) {
  const std::size_t n = col.size();
  switch (col.type()) {
    case Type::int64:
      return encode_numbers(
          col.ints().data(), n, [](std::size_t) { return false; },
          [](std::int64_t v) { return static_cast<std::uint64_t>(v) ^ kSign; });
    case Type::datetime:
    case Type::timedelta: {
      const auto* d = col.ints().data();
      return encode_numbers(
          d, n, [d](std::size_t i) { return d[i] == kNaT; },
          [](std::int64_t v) { return static_cast<std::uint64_t>(v) ^ kSign; });
    }
    case Type::boolean:
      return encode_numbers(
          col.bools().data(), n, [](std::size_t) { return false; },
          [](std::uint8_t v) { return static_cast<std::uint64_t>(v); });
    case Type::float64: {
      const double* d = col.floats().data();
      return encode_numbers(
          d, n, [d](std::size_t i) { return std::isnan(d[i]); },
          [](double v) {
            const std::uint64_t b = std::bit_cast<std::uint64_t>(v == 0 ? 0.0 : v);
            return (b & kSign) ? ~b : b ^ kSign;
          });
    }
    case Type::string: {
      const Factorized f = factorize(col);
      std::vector<std::int64_t> order(f.n_codes);
      std::iota(order.begin(), order.end(), 0);
      std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
        return col.str(static_cast<std::size_t>(f.first_rows[a])) <
               col.str(static_cast<std::size_t>(f.first_rows[b]));
      });
      return encode_ranked(f, order);
    }
    case Type::object: {
      const Factorized f = factorize(col);
      return encode_ranked(f, object_value_order(col, f, mixed));
    }
  }
  return {};
}

// Appends the low `bits` bits of v to the row's bit string (words of 64 bits, chunks right
// aligned in the last word; all rows share the layout, so word order is row order).
struct BitWriter {
  std::uint64_t* words;
  std::size_t stride;  // rows
  std::size_t row;
  std::size_t word = 0;
  int used = 0;
  std::uint64_t cur = 0;
  void put(std::uint64_t v, int bits) {
    while (bits > 0) {
      const int room = 64 - used;
      const int take = std::min(room, bits);
      const std::uint64_t part = bits == take ? v : v >> (bits - take);
      const std::uint64_t mask = take == 64 ? ~0ULL : ((1ULL << take) - 1);
      cur = (take == 64 ? 0 : cur << take) | (part & mask);
      used += take;
      bits -= take;
      if (bits > 0) v &= (bits == 64 ? ~0ULL : ((1ULL << bits) - 1));
      if (used == 64) flush();
    }
  }
  void flush() {
    if (used == 0) return;
    words[word * stride + row] = cur;
    ++word;
    used = 0;
    cur = 0;
  }
};

struct Pair {
  std::uint64_t key;
  std::uint32_t row;
};

// Stable LSD radix sort of `perm` by the key word of each row.
void radix_by_word(const std::uint64_t* word, std::vector<std::uint32_t>& perm) {
  const std::size_t n = perm.size();
  std::vector<Pair> a(n), b(n);
  std::array<std::array<std::uint32_t, 256>, 8> hist{};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t k = word[perm[i]];
    a[i] = {k, perm[i]};
    for (int d = 0; d < 8; ++d) ++hist[d][(k >> (8 * d)) & 0xff];
  }
  for (int d = 0; d < 8; ++d) {
    auto& h = hist[d];
    if (std::any_of(h.begin(), h.end(), [n](std::uint32_t c) { return c == n; })) continue;
    std::uint32_t sum = 0;
    for (auto& c : h) {
      const std::uint32_t t = c;
      c = sum;
      sum += t;
    }
    const int shift = 8 * d;
    for (std::size_t i = 0; i < n; ++i) b[h[(a[i].key >> shift) & 0xff]++] = a[i];
    a.swap(b);
  }
  for (std::size_t i = 0; i < n; ++i) perm[i] = a[i].row;
}

}  // namespace

std::vector<std::int64_t> argsort(std::span<const Column* const> keys, std::span<const bool> ascending,
                                  NaPosition na, MixedOrder mixed) {
  const std::size_t n = keys.empty() ? 0 : keys[0]->size();
  std::vector<std::int64_t> out(n);
  std::iota(out.begin(), out.end(), 0);
  if (n < 2 || keys.empty()) return out;
  // Texts already in ascending order (a grouped answer the store sorted by its group): the
  // stable order is the rows' own, without ranking the texts.
  if (keys.size() == 1 && (ascending.empty() || ascending[0]) && keys[0]->type() == Type::string &&
      keys[0]->size() == n && !keys[0]->has_nulls()) {
    const Column& texts = *keys[0];
    std::size_t i = 1;
    while (i < n && !(texts.str(i) < texts.str(i - 1))) ++i;
    if (i == n) return out;
  }

  std::vector<Encoded> enc;
  enc.reserve(keys.size());
  int total_bits = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k]->size() != n) throw ValueError("sort keys differ in length");
    enc.push_back(encode(*keys[k], mixed));
    Encoded& e = enc.back();
    if (!(k < ascending.size() ? ascending[k] : true)) {
      for (std::size_t i = 0; i < n; ++i)
        if (e.missing.empty() || !e.missing[i]) e.code[i] = e.range - e.code[i];
    }
    total_bits += (e.missing.empty() ? 0 : 1) + std::bit_width(e.range);
  }
  if (total_bits == 0) return out;
  const std::size_t n_words = static_cast<std::size_t>((total_bits + 63) / 64);
  std::vector<std::uint64_t> words(n_words * n);
  for (std::size_t i = 0; i < n; ++i) {
    BitWriter w{words.data(), n, i};
    for (const Encoded& e : enc) {
      if (!e.missing.empty()) {
        const bool miss = e.missing[i] != 0;
        w.put((na == NaPosition::last) == miss ? 1 : 0, 1);
      }
      w.put(e.code[i], std::bit_width(e.range));
    }
    w.flush();
  }

  if (n < 64 || n > 0xffffffffULL) {
    std::stable_sort(out.begin(), out.end(), [&](std::int64_t a, std::int64_t b) {
      for (std::size_t w = 0; w < n_words; ++w) {
        const std::uint64_t x = words[w * n + a], y = words[w * n + b];
        if (x != y) return x < y;
      }
      return false;
    });
    return out;
  }
  std::vector<std::uint32_t> perm(n);
  std::iota(perm.begin(), perm.end(), 0u);
  for (std::size_t w = n_words; w-- > 0;) radix_by_word(words.data() + w * n, perm);
  for (std::size_t i = 0; i < n; ++i) out[i] = perm[i];
  return out;
}

std::vector<std::int64_t> argsort(const Frame& df, const std::vector<SortKey>& keys, NaPosition na) {
  std::vector<const Column*> cols;
  std::vector<std::string> missing;
  std::unique_ptr<bool[]> asc(new bool[keys.size()]);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const auto i = df.find(keys[k].column);
    if (!i) {
      missing.push_back(keys[k].column);
      continue;
    }
    cols.push_back(&df.column_at(*i));
    asc[cols.size() - 1] = keys[k].ascending;
  }
  if (missing.size() == 1) throw missing_column(missing[0]);
  if (!missing.empty()) throw missing_columns(missing, " not in index");
  if (cols.empty()) {
    std::vector<std::int64_t> out(df.num_rows());
    std::iota(out.begin(), out.end(), 0);
    return out;
  }
  // One key sorts its values directly; several keys sort each by the order of its distinct
  // values, which also orders numbers beside texts.
  return argsort(cols, std::span<const bool>(asc.get(), cols.size()), na,
                 cols.size() > 1 ? MixedOrder::numbers_then_texts : MixedOrder::strict);
}

Frame sort_values(const Frame& df, const std::vector<SortKey>& keys, NaPosition na) {
  const std::vector<std::int64_t> order = argsort(df, keys, na);
  return df.take(order);
}

Frame sort_index(const Frame& df, bool ascending) {
  const Column labels = df.index();
  const Column* cols[] = {&labels};
  const bool asc[] = {ascending};
  return df.take(argsort(cols, asc));
}

}  // namespace vx::frame
