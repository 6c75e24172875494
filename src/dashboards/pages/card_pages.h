// Long lists of a page shown a page at a time: the asked page of a query, and for the chart
// lists (/charts, /my_charts, /favorites) the bounded page of cards and its paging lines.
#pragma once

#include "platform/json/json.h"
#include "platform/web/request.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx::dashboards {

using Json = vx::json::Json;

// The query value `field` as a whole number of at least 1; `absent` when it is missing or
// empty. Anything else answers 400 naming the field.
std::int64_t page_argument(const web::Request& request, std::string_view field, std::int64_t absent);

// The cards a chart list sends at once: the figures of these alone are drawn for the page.
inline constexpr std::size_t kCardsPerPage = 24;

// One page of a list of `total` cards: [first, end) of the list. A page past the end is the last.
struct CardPage {
  std::int64_t page = 1;
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t total = 0;
  std::int64_t page_count() const;
};
// The page the request's "page" asks for: 1 when absent, 400 when it is no whole number of at
// least 1 (read before anything else is, so that a refused request reads nothing).
std::int64_t asked_page(const web::Request& request);
// Page `asked` of `total` cards.
CardPage card_page_of(std::int64_t asked, std::size_t total);

// The paging lines of the template (`card_pages`): the cards shown of the total and the page of
// the pages, in the reader's language and marks; the first and last card (1-based) and the
// total as numbers; the URLs of the previous and next page (the same endpoint with `args` and
// another page; null when there is none). Null when the whole list fits one page.
Json card_pages_context(const CardPage& page, std::string_view endpoint, const Json& args);

}  // namespace vx::dashboards
