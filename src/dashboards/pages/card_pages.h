// The chart lists (/charts, /my_charts, /favorites) shown a page of cards at a time, in the shared
// pages of app/common/paging.h.
#pragma once

#include "app/common/paging.h"
#include "platform/json/json.h"
#include "platform/web/request.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx::dashboards {

using Json = vx::json::Json;
using common::page_argument;

// The cards a chart list sends at once: the figures of these alone are drawn for the page.
inline constexpr std::size_t kCardsPerPage = 24;

using CardPage = common::ListPage;
// The page the request's "page" asks for: 1 when absent, 400 when it is no whole number of at
// least 1 (read before anything else is, so that a refused request reads nothing).
std::int64_t asked_page(const web::Request& request);
// Page `asked` of `total` cards.
CardPage card_page_of(std::int64_t asked, std::size_t total);

// The paging lines of the template (`card_pages`): common::list_pages_context of the page.
Json card_pages_context(const CardPage& page, std::string_view endpoint, const Json& args);

}  // namespace vx::dashboards
