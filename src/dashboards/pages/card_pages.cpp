// Pages of the chart lists' cards.
#include "dashboards/pages/card_pages.h"

namespace vx::dashboards {

// Ties the shared paging helpers to the card lists: the asked page and the total give a range,
// from which the paging lines are built.
std::int64_t asked_page(const web::Request& request) { return page_argument(request, "page", 1); }

CardPage card_page_of(std::int64_t asked, std::size_t total) { return common::list_page_of(total, kCardsPerPage, asked); }

Json card_pages_context(const CardPage& p, std::string_view endpoint, const Json& args) {
  return common::list_pages_context(p, endpoint, args);
}

}  // namespace vx::dashboards
