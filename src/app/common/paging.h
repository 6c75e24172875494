// Long lists shown a page at a time: the page a query asks for, the place of one page in a list,
// and the paging line a page shows (the items shown of the total, the page of the pages and the
// links to the pages beside it). Every paged list of the pages and endpoints takes its pages here.
#pragma once

#include "platform/json/json.h"
#include "platform/web/request.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx::common {

using vx::json::Json;

// The query value `field` as a whole number of at least 1; `absent` when it is missing or
// empty. Anything else answers 400 naming the field.
std::int64_t page_argument(const web::Request& request, std::string_view field, std::int64_t absent);

// One page of a list of `total` items, `per_page` a page: the items [first, end). There is always
// at least one page, and the last one holds the last items (never none, unless the list is
// empty). A page past the last is the last.
struct ListPage {
  std::int64_t page = 1;
  std::int64_t pages = 1;
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t total = 0;
  std::size_t per_page = 1;
};
ListPage list_page_of(std::size_t total, std::size_t per_page, std::int64_t asked);

// The paging line of a chart list's template: the charts shown of the total and the page of the
// pages, in the reader's language and marks; the first and last shown (1-based) and the total as
// numbers; the URLs of the previous and next page (the same endpoint with `args` and another
// page; null when there is none). Null when the whole list fits one page.
Json list_pages_context(const ListPage& page, std::string_view endpoint, const Json& args);

}  // namespace vx::common
