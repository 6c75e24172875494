// World maps: countries filled by value (choropleth) and sized markers on places (geo scatter).
#include "charts/special/country_codes.h"
#include "charts/special/geo_coords.h"
#include "charts/special/special_renderers.h"
#include "charts/style/style_context.h"
#include "charts/style/style_values.h"
#include "platform/frame/column.h"
#include "platform/frame/convert.h"
#include "platform/frame/text_form.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/json/object_room.h"
#include "platform/text/regex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::charts {

namespace {

using vx::frame::Column;

// The column as numbers, unreadable values missing (NaN).
std::vector<double> numbers(const Column& col) {
  // Coercion turns unreadable cells into missing ones instead of failing. The output starts as all
  // NaN, so the loop can skip a missing cell and still keep one entry per row.
  const Column n = vx::frame::to_numeric(col, vx::frame::Errors::coerce);
  std::vector<double> out(n.size(), std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < n.size(); ++i) {
    if (n.is_null(i)) continue;
    const Json v = n.json_at(i);
    if (v.is_number()) out[i] = v.get<double>();
    else if (v.is_boolean()) out[i] = v.get<bool>() ? 1.0 : 0.0;
  }
  return out;
}

// The column as numbers with every unreadable value 0, ints kept as ints (for the figure and
// the log line).
Json numbers_or_zero(const Column& col) {
  // Gives one entry per row, so the result can stand beside the places or coordinates of the same
  // frame by position. numbers() marks a bad value as NaN, while this one writes a zero.
  const Column n = vx::frame::to_numeric(col, vx::frame::Errors::coerce);
  Json out = Json::array();
  for (std::size_t i = 0; i < n.size(); ++i) {
    const Json v = n.is_null(i) ? Json() : n.json_at(i);
    // NaN and the infinities fail this test and reach the last branch, since JSON has no form for
    // them. In a float column 3.5, NaN, 2.0 becomes 3.5, 0.0, 2.0; an int64 column gets a plain 0
    // for a missing cell.
    if (v.is_number_float() && std::isfinite(v.get<double>())) out.push_back(v);
    else if (v.is_number_integer()) out.push_back(v);
    else if (v.is_boolean()) out.push_back(v.get<bool>() ? 1 : 0);
    else out.push_back(n.type() == vx::frame::Type::int64 ? Json(0) : Json(0.0));
  }
  return out;
}

std::vector<std::string> cell_texts(const Column& col) {
  const Column s = vx::frame::astype_str(col);
  std::vector<std::string> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) out.emplace_back(s.str(i));
  return out;
}

// What the colour bar and hover call the value: the title, else the measure's own label, else
// its column (never the builder's alias "metric_value", nor the canonical form's placeholder
// label "Measure 1" of a measure nobody named).
std::string label_of(const Json& metric_spec, std::string_view y_col) {
  // The keys are tried in this order and the first usable one wins. An unset value or a bare "*"
  // is passed over.
  for (const char* key : {"title", "metric_label", "metric_col"}) {
    const Json& v = detail::entry(metric_spec, key);
    if (!detail::is_set(v) || v == "*") continue;
    const std::string text = v.is_string() ? v.get<std::string>() : vx::py::str(v);
    // The pattern is tested for metric_label alone and must match the whole text: a label "Measure
    // 2" is skipped, while "Measure A" or a title "Measure 2" is kept.
    if (std::string_view(key) == "metric_label" && vx::text::fullmatch(R"(Measure \d+)", text)) continue;
    return text;
  }
  return std::string(y_col);
}

// Both map builders call this last, once their trace is in the figure, so the two maps share
// margins, background and geo styling.
void map_layout(vx::figure::Figure& fig, const Json& ctx) {
  fig.update_layout({{"template", ctx["template"]},
                     {"margin", {{"t", 10}, {"b", 10}, {"l", 0}, {"r", 0}}},
                     {"paper_bgcolor", "#e8f4fc"},
                     {"autosize", true}});
  maps::_apply_map_geo_style(fig);
}

// Expects a float column without gaps. The scatter builder writes its coordinate columns as
// float64 and filters out rows lacking a coordinate before calling this.
Json lat_lon(const Frame& df, std::string_view col) {
  Json out = Json::array();
  for (double v : df.column(col).floats()) out.push_back(v);
  return out;
}

// The thickness is in pixels and the length a fraction of the plot height; the title runs along
// the bar's right side.
Json colorbar(const std::string& label) {
  return {{"title", {{"text", label}, {"side", "right"}}}, {"thickness", 12}, {"len", 0.6}};
}

}  // namespace

std::string unresolved_places_text(const UnresolvedPlacesError& e, const std::function<std::string(std::string_view)>& tr) {
  std::string text = tr(e.cities() ? "charts.map_places_cities" : "charts.map_places_unresolved");
  // The search resumes behind the inserted name, so a column whose own name contains "{column}"
  // cannot make the loop run forever. The 8 is the length of that placeholder.
  for (std::size_t at = text.find("{column}"); at != std::string::npos; at = text.find("{column}", at + e.column().size()))
    text.replace(at, 8, e.column());
  return text;
}

// Works on a copy of the frame: each row's place is turned into a country code, the codes are
// checked as a whole, and only then is the trace built. The copy, with trimmed places and the
// added code and hover columns, travels in the result.
ChartResult build_map_choropleth_chart(const Json& metric_spec, const Frame* df, std::string_view x_col_in,
                                       std::string_view y_col, const Json& style, const Json& /*presentation*/) {
  if (!df || df->num_rows() == 0) return std::nullopt;
  const Json ctx = resolve_style_context(metric_spec, style);
  Frame work = *df;
  std::string x_col(x_col_in);
  // std_country wins even over a column the caller named. From here on x_col means the column in
  // use, also in the error and in the result.
  if (work.has_column("std_country") && x_col != "std_country") {
    vx::log::print("[MapChoropleth] switching x_col from " + vx::py::repr(Json(x_col)) + " to std_country");
    x_col = "std_country";
  }
  std::vector<std::string> places = cell_texts(work.column(x_col));
  std::vector<std::string> iso3, hover;
  iso3.reserve(places.size());
  hover.reserve(places.size());
  for (std::string& p : places) {
    p = vx::py::strip(p);
    // A blank place keeps an empty code without a lookup, so iso3, hover and places stay aligned
    // row by row.
    iso3.push_back(p.empty() ? p : maps::to_iso3_text(p));
    hover.push_back(maps::display_name(iso3.back()));
  }
  // The world shapes know countries: a column of cities (or of anything else) colours nothing.
  if (std::none_of(iso3.begin(), iso3.end(), [](const std::string& code) {
        // A code counts if either table knows it, and one such row is enough to draw the map. Rows
        // with other codes are not removed; they stay in the locations.
        return !code.empty() && (maps::_ISO3_TO_NAME().count(code) || maps::country_centroid(code));
      })) {
    // Reached only when the map cannot be drawn. One known city is enough to set the flag that
    // makes unresolved_places_text choose the cities message.
    const bool cities = std::any_of(places.begin(), places.end(), [](const std::string& p) {
      return !p.empty() && maps::city_coords(p).has_value();
    });
    vx::log::print("[MapChoropleth] no country among the values of " + x_col);
    throw UnresolvedPlacesError(x_col, cities);
  }
  work.set_column(x_col, Column::strings(places));
  work.set_column("__iso3__", Column::strings(iso3));
  work.set_column("__hover__", Column::strings(hover));

  const std::string label = label_of(metric_spec, y_col);
  const Column& value_col = work.column(y_col);
  // Starting at minus infinity lets a column without any readable number fail the test below, just
  // as zeros and negatives do. Values -5 and -2 give -2, which is replaced by 1.0, so the scale
  // from 0 never has an empty or reversed range.
  double zmax = -std::numeric_limits<double>::infinity();
  for (double v : numbers(value_col))
    if (!std::isnan(v)) zmax = std::max(zmax, v);
  if (!(zmax > 0)) zmax = 1.0;
  const Json z = numbers_or_zero(value_col);
  const Json locations = iso3;
  vx::log::print("[MapChoropleth] locations=" + vx::py::str(locations) + " z=" + vx::py::str(z) +
                 " locationmode=ISO-3");

  vx::figure::Figure fig;
  Json t = vx::json::object_with_room(16);  // no copy of its arrays as it grows
  t["type"] = "choropleth";
  t["locations"] = locations;
  t["z"] = z;
  t["locationmode"] = "ISO-3";
  t["text"] = hover;
  t["hovertemplate"] = "<b>%{text}</b><br>" + label + ": %{z:,.0f}<extra></extra>";
  t["colorscale"] = "Blues";
  // The scale starts at 0, so a negative value gets the lowest colour.
  t["zmin"] = 0;
  t["zmax"] = zmax;
  t["colorbar"] = colorbar(label);
  t["marker"] = {{"line", {{"color", "#94a3b8"}, {"width", 0.5}}}};
  fig.add_trace(std::move(t));
  map_layout(fig, ctx);
  return ChartRenderResult{std::move(fig), std::move(work), x_col, std::string(y_col)};
}

ChartResult build_map_scatter_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                    std::string_view y_col, std::string_view lat_col, std::string_view lon_col,
                                    const Json& style, const Json& /*presentation*/) {
  if (!df || df->num_rows() == 0) return std::nullopt;
  const Json ctx = resolve_style_context(metric_spec, style);
  Frame work = *df;
  const std::size_t n = work.num_rows();
  // A column named by the caller comes first, then the standard one; an empty string means there
  // is neither.
  const std::string lat = !lat_col.empty() ? std::string(lat_col) : work.has_column("std_lat") ? "std_lat" : "";
  const std::string lon = !lon_col.empty() ? std::string(lon_col) : work.has_column("std_lon") ? "std_lon" : "";
  std::vector<double> lats, lons;
  // Both columns must exist, otherwise the whole chart falls back to lookup by name. When they do
  // exist, a row with an unreadable coordinate is not looked up; it is dropped further down.
  if (!lat.empty() && !lon.empty() && work.has_column(lat) && work.has_column(lon)) {
    lats = numbers(work.column(lat));
    lons = numbers(work.column(lon));
  } else {
    // NaN marks a row as unresolved until the loop finds coordinates for it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    lats.assign(n, nan);
    lons.assign(n, nan);
    std::optional<std::string> country;
    // The frame's column order decides, not the order of the names in the test: if "ulke" stands
    // before "country", "ulke" is used.
    for (const std::string& c : work.columns()) {
      if (c == "std_country" || c == "country" || c == "ulke" || c == "ülke") {
        country = c;
        break;
      }
    }
    const bool by_place = !x_col.empty() && work.has_column(x_col);
    const std::vector<std::string> places = by_place ? cell_texts(work.column(x_col)) : std::vector<std::string>{};
    const std::vector<std::string> countries = country ? cell_texts(work.column(*country)) : std::vector<std::string>{};
    std::size_t matched = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::optional<maps::LatLon> at;
      // places is empty unless by_place is set, and countries is empty without a country column,
      // so each index must stay behind its check. The place name is tried first; a row whose city
      // is unknown lands on the centroid of its country.
      if (by_place) at = maps::city_coords(places[i]);
      if (!at && country && !countries[i].empty()) at = maps::country_centroid(maps::to_iso3_text(countries[i]));
      if (!at) continue;
      lats[i] = at->first;
      lons[i] = at->second;
      ++matched;
    }
    vx::log::print("[MapScatter] Built-in coord lookup: " + std::to_string(matched) + "/" + std::to_string(n) +
                   " rows matched");
  }
  // The coordinates are stored as columns before the filter so that they are cut together with the
  // other data of their row.
  work.set_column("__lat__", Column::float64(lats));
  work.set_column("__lon__", Column::float64(lons));
  std::vector<std::uint8_t> keep(n, 0);
  std::size_t kept = 0;
  // A row needs both coordinates. With latitudes 41, NaN and longitudes 29, 30 the mask is 1, 0
  // and one row is kept.
  for (std::size_t i = 0; i < n; ++i) kept += keep[i] = !std::isnan(lats[i]) && !std::isnan(lons[i]);
  if (kept == 0) {
    vx::log::print("[MapScatter] No coordinates resolved. Check city/country column names.");
    return std::nullopt;
  }
  // Values, hover texts, sizes and coordinates are read from the filtered frame, so they have
  // equal length. From here n is the old row count and must not be used to index work.
  work = work.filter(keep);

  const Json z = numbers_or_zero(work.column(y_col));
  const std::string label = label_of(metric_spec, y_col);
  std::vector<std::string> hover;
  if (!x_col.empty() && work.has_column(x_col)) {
    hover = cell_texts(work.column(x_col));
  } else if (work.has_column("std_city")) {
    hover = cell_texts(work.column("std_city"));
  } else if (work.has_column("std_country")) {
    const Column& c = work.column("std_country");
    for (std::size_t i = 0; i < c.size(); ++i) {
      const Json v = c.json_at(i);
      hover.push_back(v.is_string() ? maps::display_name(v.get<std::string>()) : vx::py::str(v));
    }
  } else {
    hover.assign(work.num_rows(), "");
  }

  // At least one row is left and numbers_or_zero gives finite numbers only, so both limits are
  // finite after the loop. A missing value counts as 0 and can become the minimum.
  double zmin = std::numeric_limits<double>::infinity(), zmax = -zmin;
  for (const Json& v : z) {
    zmin = std::min(zmin, v.get<double>());
    zmax = std::max(zmax, v.get<double>());
  }
  Json sizes = Json::array();
  // Spreads the sizes linearly: values 10, 20, 30 give 5, 22.5, 40. When all values are equal, or
  // there is one row, the division would be 0 by 0, so every marker gets 20.
  for (const Json& v : z) sizes.push_back(zmax > zmin ? 5 + 35 * (v.get<double>() - zmin) / (zmax - zmin) : 20);

  vx::figure::Figure fig;
  Json t = vx::json::object_with_room(16);  // no copy of its arrays as it grows
  t["type"] = "scattergeo";
  t["lat"] = lat_lon(work, "__lat__");
  t["lon"] = lat_lon(work, "__lon__");
  t["text"] = hover;
  // The marker size is rescaled, so the hover takes the real value from customdata.
  t["customdata"] = z;
  t["hovertemplate"] = "<b>%{text}</b><br>" + label + ": %{customdata:,.0f}<extra></extra>";
  t["mode"] = "markers";
  Json marker = Json::object();
  marker["size"] = std::move(sizes);
  marker["color"] = z;
  marker["colorscale"] = "Blues";
  marker["showscale"] = true;
  marker["colorbar"] = colorbar(label);
  marker["line"] = {{"color", "#64748b"}, {"width", 0.5}};
  marker["opacity"] = 0.85;
  t["marker"] = std::move(marker);
  fig.add_trace(std::move(t));
  map_layout(fig, ctx);
  return ChartRenderResult{std::move(fig), std::move(work), std::string(x_col), std::string(y_col)};
}

}  // namespace vx::charts
