// Pages of long lists.
#include "app/common/paging.h"

#include "app/common/request_helpers.h"
#include "platform/py/numbers.h"
#include "platform/text/digit_groups.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"

#include <algorithm>
#include <string>

namespace vx::common {

// Missing and empty values share one path because the lookup result is only tested for emptiness.
// Text that is no number and a number below 1 are refused with different messages; a page past the
// end is accepted here and brought back by list_page_of.
std::int64_t page_argument(const web::Request& request, std::string_view field, std::int64_t absent) {
  const std::string text = request.args().get(std::string(field));
  if (text.empty()) return absent;
  std::int64_t n = 0;
  try {
    n = py::parse_int(text);
  } catch (const std::exception&) {
    refuse_not_a_number(field);
  }
  if (n < 1) refuse_bad_input(text::replace_all(tr("limits.not_a_page_number"), "{field}", field));
  return n;
}

// With 45 items, 20 a page and page 9 asked, pages is (45 + 19) / 20 = 3, page becomes 3, first is
// 40 and end is 45. An empty list gives page 1 of 1 with first and end both 0.
ListPage list_page_of(std::size_t total, std::size_t per_page, std::int64_t asked) {
  ListPage p;
  p.total = total;
  // A page size of 0 is raised to 1 before it is used as the divisor below.
  p.per_page = std::max<std::size_t>(1, per_page);
  // Rounded up: a total that is a whole number of pages has no page after its last full one.
  p.pages = std::max<std::int64_t>(1, static_cast<std::int64_t>((total + p.per_page - 1) / p.per_page));
  p.page = std::clamp<std::int64_t>(asked, 1, p.pages);
  p.first = std::min(total, static_cast<std::size_t>(p.page - 1) * p.per_page);
  p.end = std::min(total, p.first + p.per_page);
  return p;
}

namespace {

// The arguments are taken by value, so setting the page leaves the caller's copy unchanged, and a
// "page" already among them is overwritten. Null for a page outside the range is what leaves out
// the previous link on page 1 and the next link on the last page.
Json page_url(std::string_view endpoint, Json args, const ListPage& p, std::int64_t page) {
  if (page < 1 || page > p.pages) return nullptr;
  // Setting a member needs an object, so null or any other kind of value is replaced by an empty
  // one.
  if (!args.is_object()) args = Json::object();
  args["page"] = page;
  return web::url_for(endpoint, args);
}

}  // namespace

Json list_pages_context(const ListPage& p, std::string_view endpoint, const Json& args) {
  if (p.pages <= 1) return nullptr;
  const std::string mark = tr("limits.digit_group_mark");
  // `first` is zero-based and needs the added 1, while `end` is exclusive and so already equals
  // the one-based number of the last item: [40, 45) is shown as 41 to 45.
  const auto first = static_cast<std::int64_t>(p.first) + 1;
  const auto last = static_cast<std::int64_t>(p.end);
  const auto total = static_cast<std::int64_t>(p.total);
  return {{"range_text", text::with_counts(tr("chart_pages.cards_range"), mark,
                                             {{"first", first}, {"last", last}, {"total", total}})},
          {"page_text", text::with_counts(tr("chart_pages.page_of"), mark, {{"page", p.page}, {"pages", p.pages}})},
          {"range_template", tr("chart_pages.cards_range")},
          {"first", first},
          {"last", last},
          {"total", total},
          {"previous", page_url(endpoint, args, p, p.page - 1)},
          {"next", page_url(endpoint, args, p, p.page + 1)}};
}

}  // namespace vx::common
