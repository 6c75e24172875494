// The chart list and the two chart wizard pages.
#include "charts/manage/chart_pages.h"

#include "app/common/paging.h"
#include "app/common/request_helpers.h"
#include "app/foundation/kept_by_documents.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "charts/manage/metric_spec_request.h"
#include "data/dashboard_store/chart_usage.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "platform/json/members.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"
#include "platform/text/digit_groups.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vx::charts {
namespace {

using json::member_or_null;

// Builds the JSON contexts for the chart list page and the two wizard pages. The list page works
// on a kept index of the system charts, sorted by their numeric "order" with 999 where there is
// none, and rebuilt when the chart or dashboard document changes. It filters by pointers into that
// index and copies only the charts of the page shown. The wizard pages load subjects and, given an
// edit id, search for that chart: one among the configured charts, the other among the current
// user's own.
double order_key(const Json& chart) {
  const Json& order = member_or_null(chart, "order");
  return order.is_number() ? order.get<double>() : 999.0;
}

// A stored chart as the chart list filters and searches it, read once per version of the stores.
struct ListedChart {
  // Borrowed from the stored charts, so it must not outlive the ChartList that holds them.
  const Json* chart = nullptr;                // the stored record (which may hold chart_code)
  std::optional<long double> subject_number;  // its subject_id when that is a number (3 and 3.0 alike)
  std::string title;                          // its title when a text, lower-cased
  std::string id;                             // its id's text form, lower-cased
  // Points into the usage_map of the same ChartList.
  const Json* usage = nullptr;                // the names of the dashboards that show it; none when none do
};

// The system charts in display order with what the list asks of each: kept while the chart and
// dashboard stores hand out the same documents, so that a page of the list costs its page.
struct ChartList {
  // This and usage_map own what the entries of in_order point at. Being held by shared pointers,
  // the documents keep their addresses when the ChartList itself is moved or copied.
  std::shared_ptr<const subjects::StoredCharts> stored;
  std::shared_ptr<const Json> usage_map;  // chart id text -> sorted dashboard names
  std::vector<ListedChart> in_order;
};

std::shared_ptr<const ChartList> chart_list() {
  static foundation::KeptByDocuments<ChartList> kept(1);
  std::shared_ptr<const subjects::StoredCharts> stored = subjects::stored_system_charts();
  const std::shared_ptr<const Json> dashboards = dashboards::load_dashboards_document();
  // Both documents form the key: a change to a dashboard alters the usage names even when no chart
  // has changed.
  return kept.get({stored->document, dashboards}, "", [&] {
    ChartList list;
    list.stored = stored;
    // Must be in place before the loop, which stores pointers to its values.
    list.usage_map = std::make_shared<const Json>(dashboards::_build_chart_dashboard_usage_map(*dashboards));
    for (const Json* chart : stored->entries) {
      if (!chart->is_object()) continue;
      ListedChart c;
      c.chart = chart;
      const Json& subject = member_or_null(*chart, "subject_id");
      // A subject_id that is a text or null leaves subject_number unset, so the chart is missed by
      // a subject filter but still appears in the unfiltered list.
      if (subject.is_number_integer()) c.subject_number = static_cast<long double>(subject.get<std::int64_t>());
      else if (subject.is_number()) c.subject_number = static_cast<long double>(subject.get<double>());
      const Json& title = member_or_null(*chart, "title");
      if (title.is_string()) c.title = py::lower(title.get_ref<const std::string&>());
      const Json& id = member_or_null(*chart, "id");
      if (!id.is_null()) {
        c.id = py::lower(py::str(id));
        // The lookup uses the id's text form as it stands; the lower-cased form in c.id serves the
        // search alone.
        if (auto used = list.usage_map->find(py::str(id)); used != list.usage_map->end()) c.usage = &*used;
      }
      list.in_order.push_back(std::move(c));
    }
    // The stable sort keeps charts of equal order in their stored sequence. Orders 2, none, 1,
    // none come out as 1, 2 and then the two without an order, as stored.
    std::stable_sort(list.in_order.begin(), list.in_order.end(),
                     [](const ListedChart& a, const ListedChart& b) { return order_key(*a.chart) < order_key(*b.chart); });
    return list;
  });
}

// The empty text is ruled out explicitly, since the search for a non-digit finds nothing in it
// either.
bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string joined(const Json& names) {
  std::string out;
  for (const Json& name : names) out += (out.empty() ? "" : ", ") + py::str(name);
  return out;
}

// What the wizard's script needs of the subjects: ids, names and the datasets that have a
// store table.
Json wizard_subjects(const Json& subjects) {
  Json out = Json::array();
  for (const Json& subject : subjects) {
    if (!subject.is_object()) continue;
    // Stays an empty array when "etl" is missing or no array, so the script can count on a list
    // for each subject.
    Json datasets = Json::array();
    const Json& etls = member_or_null(subject, "etl");
    if (etls.is_array())
      for (const Json& etl : etls) {
        // A dataset without a table name is left out of the choices, though its subject remains
        // listed.
        if (!etl.is_object() || !py::truthy(member_or_null(etl, "duckdb_table"))) continue;
        datasets.push_back(
            {{"id", member_or_null(etl, "id")},
             // The label (source and name) where the record has one: datasets of one name stay apart.
             {"name", py::truthy(member_or_null(etl, "label")) ? member_or_null(etl, "label") : member_or_null(etl, "name")},
             {"row_count", member_or_null(etl, "row_count")}});
      }
    // A subject without an "enabled" member counts as enabled; a stored value is judged by
    // truthiness, so 0 or null means disabled.
    out.push_back({{"id", member_or_null(subject, "id")},
                   {"name", member_or_null(subject, "name")},
                   {"enabled", subject.contains("enabled") ? py::truthy(subject["enabled"]) : true},
                   {"datasets", std::move(datasets)}});
  }
  return out;
}

}  // namespace

Json manage_charts_context(const std::string& subject_id, const std::string& usage, const std::string& query,
                          std::int64_t page) {
  // Held until the function returns, because found and chart_at hand out pointers and references
  // into this list.
  const std::shared_ptr<const ChartList> list = chart_list();
  const Json subjects = subjects::load_subjects();

  // Echoed back to the page as a number when it is all digits, otherwise as the text received. A
  // text such as "abc" therefore sets no wanted_subject and filters nothing.
  Json filter_subject_id = subject_id;
  std::optional<long double> wanted_subject;
  if (all_digits(subject_id)) {
    filter_subject_id = py::parse_int(subject_id);
    wanted_subject = static_cast<long double>(filter_subject_id.get<std::int64_t>());
  }
  const std::string wanted = py::lower(query);
  // Other values of usage, the empty text included, mean no usage filter.
  const bool by_usage = usage == "in_use" || usage == "not_in_use";
  // Places only: the charts found are copied for the page alone; without a filter or a search
  // the kept order is the list.
  std::vector<const ListedChart*> found;
  const bool filtered = wanted_subject || by_usage || !wanted.empty();
  if (filtered)
    for (const ListedChart& c : list->in_order) {
      // An unset subject_number differs from a set one, so charts without a numeric subject drop
      // out here.
      if (wanted_subject && c.subject_number != wanted_subject) continue;
      // Skips a chart whose state differs from the one asked for: under "not_in_use" the right
      // side is false, so a chart with usage names is passed over.
      if (by_usage && (c.usage != nullptr) != (usage == "in_use")) continue;
      // A match in either the title or the id is enough, and part of it will do: "12" finds the id
      // 112 as well as the title "Top 12".
      if (!wanted.empty() && c.title.find(wanted) == std::string::npos && c.id.find(wanted) == std::string::npos) continue;
      found.push_back(&c);
    }
  const std::size_t count = filtered ? found.size() : list->in_order.size();
  // Hides which of the two sequences is in use. Both are in display order, since found was filled
  // by walking in_order.
  auto chart_at = [&](std::size_t i) -> const ListedChart& { return filtered ? *found[i] : list->in_order[i]; };
  // Paging runs on the count after filtering, so page numbers refer to the charts found and not to
  // all of them.
  const common::ListPage shown = common::list_page_of(count, kChartListPage, page);

  const foundation::Translator t = foundation::get_translator();
  const Json tooltip_template = t("manage_charts.used_in_dashboard_tooltip");
  Json listed = Json::array();
  for (std::size_t i = shown.first; i < shown.end; ++i) {
    const ListedChart& c = chart_at(i);
    // A separate JSON value for the page; the members added below must not reach the stored
    // record, which other requests share.
    Json chart = subjects::chart_without_code(*c.chart);
    // A lasting empty array lets names refer to one of two existing values without copying the
    // names of each chart.
    static const Json no_names = Json::array();
    const Json& names = c.usage ? *c.usage : no_names;
    chart["is_in_use"] = c.usage != nullptr;
    chart["usage_dashboard_names"] = names;
    const bool metric = member_or_null(chart, "metric_spec").is_object();
    chart["definition_kind"] = metric ? "metric" : "empty";
    chart["definition_label"] = t(metric ? "manage_charts.definition_metric" : "manage_charts.definition_unknown");
    chart["definition_badge_class"] = metric ? "bg-primary" : "bg-light text-dark border";
    std::string tooltip;
    if (c.usage && tooltip_template.is_string()) {
      // Copied anew for each chart, because the replacement changes the text in place and the
      // placeholder is needed again for the next one.
      tooltip = tooltip_template.get<std::string>();
      vx::text::replace_all_in(tooltip, "{dashboards}", joined(names));
    }
    chart["usage_tooltip"] = tooltip;
    listed.push_back(std::move(chart));
  }

  Json subject_names = Json::object();
  // Keys are the text form of the id, as JSON object keys must be texts: subject 3 is found under
  // "3".
  for (const Json& subject : subjects)
    if (subject.is_object() && subject.contains("id")) subject_names[py::str(subject["id"])] = member_or_null(subject, "name");
  // The other pages keep the filters and the search.
  Json page_args = Json::object();
  // Empty values are left out, so the page links carry only the filters that are set.
  for (const auto& [key, value] : {std::pair{"subject_id", &subject_id}, {"usage", &usage}, {"q", &query}})
    if (!value->empty()) page_args[key] = *value;
  const auto total = static_cast<std::int64_t>(shown.total);
  return {{"charts", std::move(listed)},
          {"subjects", subjects},
          {"filter_subject_id", filter_subject_id},
          {"filter_usage", usage},
          {"filter_query", query},
          {"subject_names", std::move(subject_names)},
          {"chart_count", total},
          {"chart_count_text", total == 1 ? common::tr("manage_charts.chart_count_one")
                                          : text::with_counts(common::tr("manage_charts.chart_count"),
                                                              common::tr("limits.digit_group_mark"), {{"count", total}})},
          {"card_pages", common::list_pages_context(shown, "manage_charts", page_args)},
          {"usage_tooltip_template", tooltip_template.is_string() ? tooltip_template : Json("")}};
}

Json chart_wizard_context(const std::optional<std::string>& edit_chart_id) {
  const Json subjects = subjects::load_subjects();
  // Stays null when no id is given or no chart matches, and the page context is returned all the
  // same.
  Json edit_chart;
  if (edit_chart_id && !edit_chart_id->empty()) {
    for (const Json& chart : subjects::load_charts_config()) {
      const Json& id = member_or_null(chart, "id");
      // Compared as text, so the stored number 5 and the stored text "5" both match "5"; a null id
      // is skipped so that it cannot match by its text form.
      if (id.is_null() || py::str(id) != *edit_chart_id) continue;
      edit_chart = chart;
      // Only a chart with a subject is prepared for editing and given its subject's name; one
      // without keeps the plain copy made above.
      if (py::truthy(member_or_null(chart, "subject_id"))) {
        edit_chart = _prepare_chart_for_wizard_edit(chart);
        for (const Json& subject : subjects)
          if (subject.is_object() && subject.contains("id") && subject["id"] == edit_chart["subject_id"]) {
            edit_chart["subject_name"] = member_or_null(subject, "name");
            break;
          }
      }
      break;
    }
  }
  // The subjects go out twice: in full for the page, and cut down by wizard_subjects for its
  // script.
  return {{"subjects", subjects},
          {"edit_chart", edit_chart},
          {"wizard_data", {{"subjects", wizard_subjects(subjects)}, {"edit_chart", edit_chart}}}};
}

Json chart_wizard_single_context(const std::optional<std::string>& edit_chart_id) {
  const users::CurrentUser user = users::current_user();
  const Json subjects = subjects::get_allowed_subjects();
  // JSON null when the current user has no id.
  const Json user_id = user.id.value_or(Json());
  Json edit_chart;
  if (edit_chart_id && !edit_chart_id->empty()) {
    const Json charts = subjects::load_user_charts();
    // The id is parsed only when the user charts are not empty; with none stored, a text that is
    // no number is not refused and edit_chart stays null.
    if (!charts.empty()) {
      // An id that is not a whole number names no chart: 400 naming the argument.
      std::int64_t wanted = 0;
      try {
        wanted = py::parse_int(*edit_chart_id);
      } catch (const py::Error&) {
        common::refuse_not_a_number("edit_chart_id");
      }
      for (const Json& chart : charts) {
        // Both the id and the owner must match, so another user's chart is treated like one that
        // does not exist. The separate test for "user_id" matters when the current user's id is
        // null: a record lacking the member must not pass as equal to it.
        if (!chart.is_object() || member_or_null(chart, "id") != Json(wanted) || !chart.contains("user_id") ||
            chart["user_id"] != user_id)
          continue;
        edit_chart = _prepare_chart_for_wizard_edit(chart);
        break;
      }
    }
  }
  const web::Session& session = web::current_session();
  return {{"subjects", subjects},
          {"edit_chart", edit_chart},
          {"subjects_menu", subjects::get_subjects_menu()},
          {"selected_subject", session.get("selected_subject")},
          {"display_name", user.display_name.value_or(Json("Firma"))},
          {"wizard_data", {{"subjects", wizard_subjects(subjects)}, {"edit_chart", edit_chart}}}};
}

}  // namespace vx::charts
