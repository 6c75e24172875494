/*
 * Turns one user's favourite charts into a PDF held in memory. The stored favourites are reduced
 * to (kind, id) pairs, and these pick charts out of the system and user stores; each picked chart
 * is then drawn, put on a page of its own and handed with the rest to the renderer as one story.
 * An unknown user, an empty favourites list or a list that matches no chart ends the call early
 * with a translated message instead of a PDF. A chart that fails to draw leaves a line of text on
 * its page and the others carry on, while a failure of the final render is thrown to the caller.
 */
#include "delivery/pdf/favorites_pdf.h"

#include "delivery/pdf/report_files.h"

#include "platform/browser/browser.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/markdown/sanitize.h"
#include "platform/os/random.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

namespace vx::delivery::pdf {

namespace fs = std::filesystem;
using document::Flowable;
using document::Paragraph;
using document::StylePtr;
using json::member_or_null;

namespace {

// Width available to the introduction; the two 20s are the left and right margins set in the
// document options below, so they have to change together.
constexpr double kFrameWidth = kPageWidth - 20 - 20;
// Width of the single column holding a chart; the 700-wide picture has to fit inside it.
constexpr double kBlockWidth = 760;

StylePtr style(const char* name, const std::string& font, double size, double leading, int alignment, double after,
               const std::string& color, bool break_anywhere) {
  auto s = std::make_shared<document::ParagraphStyle>();
  s->name = name;
  s->font_name = font;
  s->font_size = size;
  s->leading = leading;
  s->alignment = alignment;
  s->space_after = after;
  s->text_color = color;
  s->break_anywhere = break_anywhere;
  return s;
}

// The print layout of a favourite's picture: margins, font, no title, tilted x labels, fixed y
// axes, plain maps; remote layout pictures dropped.
Json favorite_print_figure(Json figure) {
  // The margins set below must follow this call, because print_layout_figure sets margins of its
  // own.
  Json printable = print_layout_figure(browser::without_remote_images(figure));
  Json& layout = printable["layout"];
  layout["margin"]["t"] = 36;
  layout["margin"]["b"] = 60;
  // The title is printed as a paragraph above the picture, so one left in the figure would appear
  // twice.
  if (layout.contains("title")) layout["title"] = nullptr;
  return printable;
}

}  // namespace

// Gives the favourites as (kind, id) pairs in stored order, each pair once. "user_12" becomes
// {"user", "12"}, while "system_7" and a bare "7" both become {"system", "7"} and so count as one
// favourite. Null entries are skipped, and anything but an array gives an empty list.
std::vector<std::pair<std::string, std::string>> favorite_chart_refs(const Json& favorites) {
  std::vector<std::pair<std::string, std::string>> refs;
  std::set<std::pair<std::string, std::string>> seen;
  for (const Json& entry : favorites.is_array() ? favorites : Json::array()) {
    if (entry.is_null()) continue;
    const std::string ref = text_of(entry);
    std::pair<std::string, std::string> key{"system", ref};
    // 5 and 7 are the lengths of the prefixes "user_" and "system_".
    if (ref.starts_with("user_")) key = {"user", ref.substr(5)};
    else if (ref.starts_with("system_")) key = {"system", ref.substr(7)};
    if (seen.insert(key).second) refs.push_back(std::move(key));
  }
  return refs;
}

// Returns either a figure or a message, never both. The three services are fetched before the
// configuration is looked at, so a missing one throws even for a chart that would be turned down
// anyway. An exception while building becomes a message, but one from loading the subjects or
// resolving the table passes to the caller.
std::pair<std::optional<Json>, std::optional<std::string>> _build_favorite_chart_figure_for_pdf(
    const Json& chart_config, const PdfExportDeps* deps) {
  const auto& load_subjects = _require_dep(deps, &PdfExportDeps::load_subjects, "load_subjects");
  const auto& table_of = _require_dep(deps, &PdfExportDeps::_resolve_etl_table_name_from_subject,
                                      "_resolve_etl_table_name_from_subject");
  const auto& build =
      _require_dep(deps, &PdfExportDeps::_build_metric_sql_chart_result, "_build_metric_sql_chart_result");
  if (!chart_config.is_object()) return {std::nullopt, "Invalid chart configuration"};
  if (!member_or_null(chart_config, "metric_spec").is_object())
    return {std::nullopt, "Chart configuration missing metric_spec"};
  const std::string subject_id = text_of(member_or_null(chart_config, "subject_id"));
  Json subject;
  const Json subjects = load_subjects();
  for (const Json& s : subjects.is_array() ? subjects : Json::array()) {
    // Ids are compared in their text form, so a number in one store matches the same digits kept
    // as text in the other; the first match wins.
    if (text_of(member_or_null(s, "id")) == subject_id) {
      subject = s;
      break;
    }
  }
  if (!py::truthy(subject)) return {std::nullopt, "Subject not found"};
  const Json& etl_id = member_or_null(chart_config, "etl_id");
  // A chart without an etl_id leaves this unset and gets the same message as a lookup that finds
  // no table.
  std::optional<std::string> table;
  if (py::truthy(etl_id)) table = table_of(subject, etl_id);
  if (!table || table->empty()) return {std::nullopt, "ETL table not found"};
  try {
    const auto result = build(chart_config, *table, ChartBuildRequest{nullptr, nullptr, nullptr, nullptr});
    if (!result || !py::truthy(*result)) return {std::nullopt, "Chart SQL render failed"};
    // Thrown inside the try on purpose: the handler below logs it and returns it as "Chart render
    // error: The chart result has no figure".
    if (!result->contains("figure")) throw std::runtime_error("The chart result has no figure");
    return {(*result)["figure"], std::nullopt};
  } catch (const std::exception& e) {
    log::print("[FavoritesPDF] metric-spec SQL path failed for chart " + text_of(member_or_null(chart_config, "id")) +
               ": " + e.what());
    return {std::nullopt, std::string("Chart render error: ") + e.what()};
  }
}

FavoritesPdfResult generate_favorites_pdf_file(const Json& user_id, const Json& intro_text, const PdfExportDeps* deps) {
  const auto& load_company_profile = _require_dep(deps, &PdfExportDeps::load_company_profile, "load_company_profile");
  const fs::path base_dir = _require_dep(deps, &PdfExportDeps::BASE_DIR, "BASE_DIR");
  const fs::path resource_dir = _require_dep(deps, &PdfExportDeps::RESOURCE_DIR, "RESOURCE_DIR");
  const auto& load_users = _require_dep(deps, &PdfExportDeps::load_users, "load_users");
  const auto& load_charts_config = _require_dep(deps, &PdfExportDeps::load_charts_config, "load_charts_config");
  const auto& load_user_charts = _require_dep(deps, &PdfExportDeps::load_user_charts, "load_user_charts");

  const Json profile = load_company_profile();
  const Json& theme = member_or_null(profile, "report_theme");
  const std::string primary_color = report_primary_color(member_or_null(theme, "primary_color"));
  const std::string footer_text = text_or_empty(member_or_null(theme, "footer_text"));

  std::error_code ec;
  const std::string default_font = fs::exists(resource_dir / "static" / "fonts" / "DejaVuSans.ttf", ec) ? "DejaVuSans" : "Helvetica";

  const fs::path temp_dir = base_dir / "static" / "temp";
  fs::create_directories(temp_dir, ec);
  // A creation error is ignored when the folder is there all the same, for instance because a
  // concurrent call has just made it.
  if (ec && !fs::is_directory(temp_dir)) throw fs::filesystem_error("Cannot create", temp_dir, ec);

  // The user, first match by id in store order.
  const std::string wanted = text_of(user_id);
  Json user;
  const Json users = load_users();
  if (users.is_object()) {
    for (const auto& [code, record] : users.items()) {
      // The user is found by the id inside the record, not by the key it is stored under.
      if (record.is_object() && record.contains("id") && text_of(record["id"]) == wanted) {
        user = record;
        break;
      }
    }
  }
  if (!py::truthy(user)) return {std::nullopt, _t(deps, "favorites.user_not_found", "User not found.")};
  const Json& favorites = member_or_null(user, "favorites");
  if (!py::truthy(favorites))
    return {std::nullopt, _t(deps, "favorites.no_favorites_title", "No favorite charts selected yet")};

  // The charts in the order the favourites page shows them: the system charts in their store's
  // order, then this user's own charts in theirs.
  const Json system_charts = load_charts_config();
  const Json all_user_charts = load_user_charts();
  // Used for membership tests alone; the page order comes from walking the stores. Favourites
  // ["user_5", "2"] put system chart 2 before user chart 5.
  std::set<std::pair<std::string, std::string>> chosen;
  for (auto& ref : favorite_chart_refs(favorites)) chosen.insert(std::move(ref));
  std::vector<Json> selected;
  std::set<std::pair<std::string, std::string>> taken;
  // Appends the charts of one store that are among the favourites. With own_only, a favourite
  // naming another user's chart is passed over, which matters because the user chart store is
  // loaded whole. A favourite whose chart no longer exists matches nothing and drops out silently.
  auto take = [&](const Json& charts, const char* kind, bool own_only) {
    for (const Json& c : charts.is_array() ? charts : Json::array()) {
      if (!c.is_object() || !c.contains("id")) continue;
      std::pair<std::string, std::string> key{kind, text_of(c["id"])};
      if (!chosen.contains(key) || (own_only && text_of(member_or_null(c, "user_id")) != wanted)) continue;
      // If a store holds the same id twice, the first chart is kept.
      if (taken.insert(std::move(key)).second) selected.push_back(c);
    }
  };
  take(system_charts, "system", false);
  take(all_user_charts, "user", true);
  if (selected.empty())
    return {std::nullopt, _t(deps, "favorites.no_valid_charts", "No valid charts found in favorites.")};

  const StylePtr title_style =
      style("Title", default_font, 18, 22, document::kAlignCenter, 14, primary_color, true);
  const StylePtr normal_style = style("Normal", default_font, 10, 12, document::kAlignLeft, 0, "#000000", false);
  const StylePtr intro_style = style("Intro", default_font, 11, 14, document::kAlignLeft, 20, "#000000", false);
  const StylePtr description_style =
      style("FavoritesChartDescription", default_font, 9, 12, document::kAlignLeft, 6, "#6b7280", true);

  document::Story story;
  story.emplace_back(document::Spacer{1, 20});
  if (py::truthy(intro_text)) {
    // The introduction is user HTML, so it is sanitised before being turned into story elements.
    document::Story intro =
        html_to_reportlab_story(markdown::sanitize_html(text_of(intro_text)), intro_style, kFrameWidth);
    // The page break depends on something being left after conversion; otherwise an introduction
    // that comes out empty would open the report with a blank page.
    if (!intro.empty()) {
      for (Flowable& f : intro) story.push_back(std::move(f));
      story.emplace_back(document::PageBreak{});
    }
  }

  // Declared outside the loop so that it lives until the function returns, past the render call.
  TempPictures pictures;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const Json& chart = selected[i];
    try {
      auto [figure, error] = _build_favorite_chart_figure_for_pdf(chart, deps);
      // A returned message is thrown so that it shares the handler below with real exceptions.
      if (!figure) throw std::runtime_error(error && !error->empty() ? *error : "Chart render failed");
      const Json printable = favorite_print_figure(std::move(*figure));
      const std::string title = _prepare_pdf_text(
          chart.contains("title") ? chart["title"] : Json(_t(deps, "dashboard.chart_widget_fallback", "Chart Widget")),
          180);
      // Stripped first, so a description of nothing but spaces counts as none and takes up no
      // height.
      const std::string description = py::strip(text_or_empty(member_or_null(chart, "description")));
      const int title_block = title.empty() ? 0 : 56;
      const int description_block = description.empty() ? 0 : 34;
      // The picture gives up height to the text above it: with title and description 420 - 56 - 34
      // = 330, with a title alone 364, capped at 350.
      const int img_height = std::max(220, std::min(350, 420 - title_block - description_block));
      const int img_width = 700;
      const auto& to_png = _require_dep(deps, &PdfExportDeps::figure_to_png, "figure_to_png");
      std::string png = to_png(printable, img_width, img_height, 3.0);
      // The picture has to be written before its bytes are moved into the Image below. The random
      // name keeps concurrent calls from overwriting each other's files.
      pictures.write(temp_dir / ("fav_" + os::uuid4() + ".png"), png);

      document::CellStack cell;
      cell.items.emplace_back(Paragraph{title, title_style});
      if (!description.empty()) cell.items.emplace_back(Paragraph{_prepare_pdf_text(description, 320), description_style});
      else cell.items.emplace_back(document::Spacer{1, 6});
      cell.items.emplace_back(document::Spacer{1, 6});
      cell.items.emplace_back(document::Image{std::move(png), static_cast<double>(img_width),
                                              static_cast<double>(img_height), document::kAlignLeft});
      document::Table block;
      block.col_widths = {kBlockWidth};
      block.rows.push_back({std::move(cell)});
      block.style = {{.op = "VALIGN", .text = "TOP"},
                     {.op = "LEFTPADDING", .number = 0},
                     {.op = "RIGHTPADDING", .number = 0},
                     {.op = "BOTTOMPADDING", .number = 0},
                     {.op = "TOPPADDING", .number = 0}};
      // The block joins the story as the last step of the try, so a chart that fails earlier
      // leaves nothing half-built behind.
      story.emplace_back(std::move(block));
    } catch (const std::exception& e) {
      log::print(std::string("Error rendering favorite chart: ") + e.what());
      // The title and the error text may contain characters that a Paragraph would read as markup,
      // so the whole line is escaped.
      story.emplace_back(Paragraph{escape_markup(_t(deps, "favorites.render_error", "Chart rendering error") + ": " +
                                                 text_of(member_or_null(chart, "title")) + " - " + e.what()),
                                   normal_style});
    }
    // Each chart on its own page; the last one opens no further page.
    if (i + 1 < selected.size()) story.emplace_back(document::PageBreak{});
  }

  document::DocumentOptions options;
  options.page_width = kPageWidth;
  options.page_height = kPageHeight;
  options.margin_left = 20;
  options.margin_right = 20;
  // Leaves 20 points between the 60-point header band and the content.
  options.margin_top = 80;
  options.margin_bottom = 40;
  options.default_font = "DejaVuSans";
  options.title = _t(deps, "dashboard.favorites_report", "Favorites Report");
  document::HeaderBand header;
  header.height = 60;
  header.color = primary_color;
  header.logo_png = company_logo_png(base_dir);
  // Copied from the options, so the document title has to be set first.
  header.title = options.title;
  header.title_size = 16;
  header.title_baseline = 25;
  options.header = header;
  document::Footer footer;
  footer.rule_color = primary_color;
  footer.text = footer_text;
  footer.page_label = _t(deps, "dashboard.page_label", "Page");
  options.footer = footer;

  const auto& render = _require_dep(deps, &PdfExportDeps::render_pdf, "render_pdf");
  std::string pdf = render(story, options);
  return {std::move(pdf), std::nullopt};
}

}  // namespace vx::delivery::pdf
