// Pages of long lists.
#include "dashboards/pages/card_pages.h"

#include "app/common/request_helpers.h"
#include "platform/py/numbers.h"
#include "platform/text/digit_groups.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"

#include <algorithm>
#include <string>

namespace vx::dashboards {

std::int64_t page_argument(const web::Request& request, std::string_view field, std::int64_t absent) {
  const std::string text = request.args().get(std::string(field));
  if (text.empty()) return absent;
  std::int64_t n = 0;
  try {
    n = py::parse_int(text);
  } catch (const std::exception&) {
    common::refuse_not_a_number(field);
  }
  if (n < 1) common::refuse_bad_input(text::replace_all(common::tr("limits.not_a_page_number"), "{field}", field));
  return n;
}

std::int64_t CardPage::page_count() const {
  return std::max<std::int64_t>(1, static_cast<std::int64_t>((total + kCardsPerPage - 1) / kCardsPerPage));
}

std::int64_t asked_page(const web::Request& request) { return page_argument(request, "page", 1); }

CardPage card_page_of(std::int64_t asked, std::size_t total) {
  CardPage p;
  p.total = total;
  p.page = std::clamp<std::int64_t>(asked, 1, p.page_count());
  p.first = static_cast<std::size_t>(p.page - 1) * kCardsPerPage;
  p.end = std::min(total, p.first + kCardsPerPage);
  return p;
}

namespace {

Json page_url(std::string_view endpoint, Json args, const CardPage& p, std::int64_t page) {
  if (page < 1 || page > p.page_count()) return nullptr;
  if (!args.is_object()) args = Json::object();
  args["page"] = page;
  return web::url_for(endpoint, args);
}

}  // namespace

Json card_pages_context(const CardPage& p, std::string_view endpoint, const Json& args) {
  if (p.total <= kCardsPerPage) return nullptr;
  const std::string mark = common::tr("limits.digit_group_mark");
  const auto first = static_cast<std::int64_t>(p.first) + 1;
  const auto last = static_cast<std::int64_t>(p.end);
  const auto total = static_cast<std::int64_t>(p.total);
  return {{"range_text", text::with_counts(common::tr("chart_pages.cards_range"), mark,
                                             {{"first", first}, {"last", last}, {"total", total}})},
          {"page_text", text::with_counts(common::tr("chart_pages.page_of"), mark,
                                            {{"page", p.page}, {"pages", p.page_count()}})},
          {"range_template", common::tr("chart_pages.cards_range")},
          {"first", first},
          {"last", last},
          {"total", total},
          {"previous", page_url(endpoint, args, p, p.page - 1)},
          {"next", page_url(endpoint, args, p, p.page + 1)}};
}

}  // namespace vx::dashboards
