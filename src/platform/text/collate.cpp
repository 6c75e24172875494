/*
 * Compares UTF-8 strings with an ICU collator and falls back to byte order when ICU gives no
 * order; the sort uses one such comparer throughout.
 */
#include "platform/text/collate.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <mutex>

namespace vx::text {

struct Collation::Impl {
  std::unique_ptr<icu::Collator> collator;
  std::mutex lock;  // an ICU collator is not safe for concurrent use
};

Collation::Collation(std::string_view lang) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string name = lang == "tr" ? "tr" : "en";
  impl_->collator.reset(icu::Collator::createInstance(icu::Locale(name.c_str()), status));
  // A null collator makes less() compare bytes, so an ICU error here does not reach the caller.
  if (U_FAILURE(status)) impl_->collator.reset();
}

// Defaulted here because unique_ptr can only delete Impl where it is complete.
Collation::~Collation() = default;
Collation::Collation(Collation&&) noexcept = default;
Collation& Collation::operator=(Collation&&) noexcept = default;

bool Collation::less(std::string_view a, std::string_view b) const {
  // impl_ is null once this object has been moved from.
  if (impl_ && impl_->collator) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r;
    {
      std::lock_guard guard(impl_->lock);
      r = impl_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                       icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    }
    if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS;
  }
  // Reached on a tie too; UTF-8 byte order equals code-point order, and identical texts give
  // false, as std::stable_sort requires.
  return a < b;
}

void sort_for_language(std::vector<std::string>& values, std::string_view lang) {
  const Collation collation(lang);
  std::stable_sort(values.begin(), values.end(), [&](const std::string& a, const std::string& b) { return collation.less(a, b); });
}

}  // namespace vx::text
