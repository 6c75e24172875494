// Smart shortening of category labels, and the plain cut of one axis label.
#include "charts/style/presentation.h"

#include "charts/style/style_values.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <array>

namespace vx::charts {
namespace {

// English and Turkish filler words, lower case.
constexpr std::array<std::string_view, 30> kStopWords = {
    "a",  "an",  "and", "bir", "bu",  "da", "dan", "de", "den", "e",  "for",  "from", "in",  "için", "ile",
    "ın", "nın", "nin", "nun", "nün", "o",  "of",  "or", "şu",  "the", "to", "un",   "ün",  "ve",   "with"};

// The list holds lower-case words, so the word is lowered before the search. Only a whole word
// matches: "The" is filler, "the," with its comma is not.
bool is_stop_word(const std::string& word) {
  const std::string lower = vx::py::lower(word);
  return std::find(kStopWords.begin(), kStopWords.end(), lower) != kStopWords.end();
}

// Joins with single blanks from word `from` on; a `from` at or past the end gives an empty text.
std::string join(const std::vector<std::string>& words, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

// Tries ever harsher forms and returns the first that fits: the text as it is, without filler
// words, whole words plus "…", and last a cut inside the text. `max_length` must be at least 1,
// because `limit - 1` is unsigned and would wrap at 0; _smart_shorten_labels returns early for
// such values.
std::string shorten_one(const std::string& s, std::int64_t max_length) {
  const auto limit = static_cast<std::size_t>(max_length);
  if (vx::py::len_code_points(s) <= limit) return s;
  const std::vector<std::string> words = vx::py::split(s);
  std::vector<std::string> filtered;
  for (const std::string& w : words) {
    if (!is_stop_word(w)) filtered.push_back(w);
  }
  // A label made of filler words alone, such as "in the", would otherwise end up with no text.
  if (filtered.empty()) filtered = words;
  std::string s2 = join(filtered);
  if (vx::py::len_code_points(s2) <= limit) return s2;
  // Cut at a word boundary, keeping room for the ellipsis.
  std::string out;
  // With limit 12, "Revenue for the North Region" is filtered to "Revenue North Region" (20
  // characters). "Revenue" fits in 11, "Revenue North" has 13 and stops the loop, so the result is
  // "Revenue…".
  for (const std::string& w : filtered) {
    // The strip removes the leading blank that the first word gets from the empty `out`.
    std::string candidate = vx::py::strip(out + " " + w);
    if (vx::py::len_code_points(candidate) > limit - 1) break;
    out = std::move(candidate);
  }
  if (!out.empty()) return out + "…";
  // Reached when the first kept word alone is too long; the cut is then taken from the full text,
  // filler words included.
  return vx::py::truncate(s, limit - 1) + "…";
}

}  // namespace

std::vector<std::string> _smart_shorten_labels(const std::vector<std::string>& labels, std::int64_t max_length) {
  if (labels.empty() || max_length <= 0) return labels;
  const auto limit = static_cast<std::size_t>(max_length);
  // A single label that is too long sends the whole list through the shortening, so the shared
  // prefix is dropped from labels that would fit as well.
  if (std::all_of(labels.begin(), labels.end(),
                  [&](const std::string& l) { return vx::py::len_code_points(l) <= limit; })) {
    return labels;
  }
  std::vector<std::vector<std::string>> words_per;
  words_per.reserve(labels.size());
  for (const std::string& l : labels) words_per.push_back(vx::py::split(l));

  // Words that every label starts with, compared in lower case.
  std::size_t n_common = 0;
  // A lone label would count as its own prefix, so at least two are needed. "Sales Region North"
  // and "Sales Region South" share two words and become "North" and "South".
  if (labels.size() >= 2) {
    std::size_t min_len = words_per.front().size();
    // The shortest label bounds the loop, which keeps `w[i]` in range for every label.
    for (const auto& w : words_per) min_len = std::min(min_len, w.size());
    for (std::size_t i = 0; i < min_len; ++i) {
      const std::string token = vx::py::lower(words_per.front()[i]);
      const bool shared = std::all_of(words_per.begin(), words_per.end(),
                                      [&](const auto& w) { return vx::py::lower(w[i]) == token; });
      if (!shared) break;
      ++n_common;
    }
  }

  std::vector<std::string> out;
  out.reserve(labels.size());
  for (std::size_t k = 0; k < labels.size(); ++k) {
    std::string working;
    if (n_common > 0) {
      // A label that is the shared prefix alone keeps all of its words.
      working = words_per[k].size() > n_common ? join(words_per[k], n_common) : join(words_per[k]);
    } else {
      working = labels[k];
    }
    out.push_back(shorten_one(working, max_length));
  }
  return out;
}

std::string _truncate_axis_label(const Json& value, std::int64_t max_length) {
  const std::string text = detail::is_set(value) ? detail::text_of(value) : std::string();
  if (max_length <= 0 || vx::py::len_code_points(text) <= static_cast<std::size_t>(max_length)) return text;
  // For max_length 20 this keeps 17 characters, which with the dots makes 20 again. Below 4 one
  // character is still kept, so the result may exceed max_length.
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(1, max_length - 3));
  return vx::py::rstrip(vx::py::truncate(text, keep)) + "...";
}

}  // namespace vx::charts
