// Writes one sample figure for each styling case as a JSON list of {"name", "title",
// "figure"}, the figures built with the figure layer and styled by the chart styling
// operations the way the renderers use them. The browser walk draws them with plotly.js.
#include "charts/common/palette.h"
#include "charts/style/global_style.h"
#include "charts/style/presentation.h"
#include "charts/style/style_context.h"
#include "platform/figure/columns.h"
#include "platform/figure/figure.h"
#include "platform/frame/frame.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using vx::charts::Json;
using vx::figure::Figure;
namespace frame = vx::frame;
namespace fig = vx::figure;

// Builds eleven sample charts, one function per styling case, and prints them as a single JSON
// array on standard output. Except for the map, a sample resolves a style context from its spec,
// starts a figure with that context's template and adds its traces. Presentation extras such as
// reference lines come next where a case has them, and the global style is applied last in all of
// them. The main function then gives the figures a common title and margin layout and writes the
// text in one piece, so nothing is printed before all samples have been built.
const Json kLegend = {{"orientation", "h"}, {"yanchor", "bottom"}, {"y", 1.02}, {"xanchor", "right"}, {"x", 1}};

// The name is a short key for the case, and the title is the heading drawn on the chart. The
// sample functions move their figure in, so it is not copied on return.
struct Sample {
  std::string name, title;
  Figure figure;
};

// Puts the template into the layout before any trace is added. The context must contain a template
// entry, which the style resolvers used below provide.
Figure with_template(const Json& ctx) {
  Figure f;
  f.update_layout({{"template", ctx["template"]}});
  return f;
}

// One bar trace in one colour: tones from light to dark.
Sample tones() {
  const Json spec = {{"chart_family", "bar"}, {"style", {{"barColor", "#4F46E5"}}}};
  const Json ctx = vx::charts::resolve_bar_style(spec);
  Figure f = with_template(ctx);
  // In the hover text, 120 reads as 120.00, and the empty extra tag hides the second box in which
  // Plotly would show the trace name.
  f.add_trace({{"type", "bar"},
               {"x", {"Ocak", "Şubat", "Mart", "Nisan", "Mayıs", "Haziran"}},
               {"y", {120, 150, 90, 180, 210, 160}},
               {"opacity", ctx["opacity"]},
               {"hovertemplate", "%{x}<br>%{y:,.2f}<extra></extra>"}});
  // The gap between bars belongs to the layout in Plotly, unlike the opacity, which sits on the
  // trace, so it is set separately.
  f.update_layout({{"bargap", ctx["bargap"]}});
  vx::charts::apply_global_style(f, spec);
  return {"tones", "Tek renk: tonlar", std::move(f)};
}

// Two bar traces and a line over one axis, coloured by position from a named palette.
Sample palette() {
  const Json spec = {{"chart_family", "bar"}, {"style", {{"palette", "ocean"}}}};
  Figure f = with_template(vx::charts::resolve_bar_style(spec));
  // The three traces share these categories, so the bars group by region and the line runs over
  // the same positions.
  const Json x = {"Kuzey", "Güney", "Doğu", "Batı"};
  f.add_trace({{"type", "bar"}, {"name", "2024"}, {"x", x}, {"y", {40, 55, 30, 62}}});
  f.add_trace({{"type", "bar"}, {"name", "2025"}, {"x", x}, {"y", {48, 50, 41, 70}}});
  f.add_trace({{"type", "scatter"}, {"mode", "lines+markers"}, {"name", "Hedef"}, {"x", x}, {"y", {45, 52, 38, 66}}});
  // Anchored by its bottom edge at y 1.02, the legend sits just above the plot area, and x 1 with
  // a right anchor aligns it with the right edge.
  f.update_layout({{"legend", kLegend}});
  vx::charts::apply_global_style(f, spec);
  return {"palette", "Palet: ocean, konuma göre", std::move(f)};
}

// The hole of 0.4 is taken back from the resolved context as hole_size instead of being copied
// from the spec, so the sample shows what the resolver made of it. The five values add up to 100,
// so each slice's percentage equals its value.
Sample pie() {
  const Json spec = {{"chart_family", "pie"}, {"style", {{"palette", "pastel"}, {"hole", 0.4}}}};
  const Json ctx = vx::charts::resolve_pie_style(spec);
  Figure f = with_template(ctx);
  f.add_trace({{"type", "pie"},
               {"labels", {"İstanbul", "Ankara", "İzmir", "Bursa", "Antalya"}},
               {"values", {42, 21, 17, 11, 9}},
               {"hole", ctx["hole_size"]}});
  vx::charts::apply_global_style(f, spec);
  return {"pie", "Pasta: dilim renkleri", std::move(f)};
}

// Thirty long category labels: sampled ticks, shortened texts, reference line, trend overlay,
// value labels and the note on the last point.
Sample presentation() {
  std::vector<std::string> names;
  std::vector<double> values;
  // Every third label gets a different ending. The values jump between 1000 and 2205 in steps of
  // 120.5, on both sides of the 1500 reference line: i = 1 gives 37 % 11 = 4 and so 1482, while i
  // = 30 gives 1110 % 11 = 10 and so 2205, the value the note on the last point refers to.
  for (int i = 1; i <= 30; ++i) {
    names.push_back("Toplam Satış Bölge " + std::to_string(i) + (i % 3 ? " Merkez Şubesi" : " ve Çevresi"));
    values.push_back(1000 + (i * 37 % 11) * 120.5);
  }
  const auto df = frame::Frame::from_columns(
      {{"Bölge", frame::Column::strings(names)}, {"Ciro", frame::Column::float64(values)}});
  const Json spec = {{"chart_family", "bar"},
                     {"style", {{"palette", "vivid"}}},
                     {"presentation",
                      {{"show_labels", "end"},
                       {"overlay_line", true},
                       {"annotate_last_point", true},
                       {"reference_line", {{"value", 1500}, {"label", "Hedef"}}}}}};
  const Json ctx = vx::charts::resolve_bar_style(spec);
  Figure f = with_template(ctx);
  // The full labels also go into customdata, and the hover text reads them from there, so they
  // stay readable when the axis texts are shortened.
  f.add_trace({{"type", "bar"},
               {"name", "Ciro"},
               {"x", fig::column_texts(df.column("Bölge"))},
               {"y", fig::column_values(df.column("Ciro"))},
               {"customdata", fig::column_texts(df.column("Bölge"))},
               {"hovertemplate", "%{customdata}<br>%{y:,.2f}<extra></extra>"}});
  // The column names must match those of the frame, from which the presentation step can read its
  // data. It runs before the global style, so the traces it adds are already there when that is
  // applied.
  vx::charts::apply_presentation(f, &df, "Bölge", {"Ciro"}, spec["presentation"], ctx["palette"]);
  vx::charts::apply_global_style(f, spec);
  return {"presentation", "Sunum: kısaltılmış etiketler, referans, trend", std::move(f)};
}

// Horizontal bars swap the axes, so the categories lie on y and the shortening has to work there.
// All five names are longer than the limit of 14; the two shortest have 20 characters. The five
// colours in the spec match the five bars in number.
Sample horizontal() {
  const std::vector<std::string> names = {"Elektronik Ürünler ve Aksesuarları", "Ev ve Yaşam Ürünleri",
                                          "Giyim ve Ayakkabı Koleksiyonu", "Kitap, Müzik ve Film",
                                          "Spor ve Outdoor Malzemeleri"};
  const auto df = frame::Frame::from_columns(
      {{"Kategori", frame::Column::strings(names)}, {"Adet", frame::Column::int64({320, 210, 450, 120, 260})}});
  const Json spec = {{"chart_family", "bar"},
                     {"style", {{"colors", {"#0EA5E9", "#10B981", "#F59E0B", "#EF4444", "#8B5CF6"}}}},
                     {"presentation", {{"show_labels", "inside"}, {"axis_label_max_length", 14}}}};
  Figure f = with_template(vx::charts::resolve_bar_style(spec));
  f.add_trace({{"type", "bar"},
               {"orientation", "h"},
               {"y", fig::column_texts(df.column("Kategori"))},
               {"x", fig::column_values(df.column("Adet"))}});
  // Passes null where other samples hand over the context's palette, so the presentation step has
  // to manage without one.
  vx::charts::apply_presentation(f, &df, "Kategori", {"Adet"}, spec["presentation"], nullptr);
  vx::charts::apply_global_style(f, spec);
  return {"horizontal", "Yatay çubuk: y ekseninde kısaltma", std::move(f)};
}

// A scatter chart split into quadrants, with the identity line and a vertical reference line.
Sample quadrants() {
  // The points lie alternately above and below the identity line: (12, 20) is above it, (18, 15)
  // below, and so on to (75, 62). The two columns pair up by row, so they must stay equally long.
  const auto df = frame::Frame::from_columns(
      {{"Maliyet", frame::Column::float64({12, 18, 25, 31, 40, 46, 52, 60, 66, 75})},
       {"Gelir", frame::Column::float64({20, 15, 38, 30, 52, 41, 70, 48, 80, 62})}});
  // The reference line names the x axis, which makes it vertical. At 35 it falls between the
  // points at 31 and 40, with four points to its left and six to its right.
  const Json presentation = {
      {"quadrants",
       {{"labels", {{"top_left", "Verimli"}, {"top_right", "Yıldızlar"}, {"bottom_left", "Zayıf"},
                    {"bottom_right", "Pahalı"}}}}},
      {"identity_line", {{"label", "x = y"}}},
      {"reference_line", {{"value", 35}, {"axis", "x"}, {"label", "Eşik"}}}};
  const Json spec = {{"chart_family", "scatter"}, {"style", {{"palette", "bold"}}}, {"presentation", presentation}};
  const Json ctx = vx::charts::resolve_scatter_style(spec);
  Figure f = with_template(ctx);
  f.add_trace({{"type", "scatter"},
               {"mode", "markers"},
               {"x", fig::column_values(df.column("Maliyet"))},
               {"y", fig::column_values(df.column("Gelir"))},
               {"marker", {{"size", ctx["marker_size"]}}}});
  // The three overlays are applied one by one here, not through apply_presentation as in the other
  // samples that use a frame. Each receives the whole presentation object.
  vx::charts::apply_reference_line(f, presentation);
  vx::charts::apply_quadrants(f, &df, "Maliyet", "Gelir", presentation);
  vx::charts::apply_identity_line(f, &df, "Maliyet", "Gelir", presentation);
  vx::charts::apply_global_style(f, spec);
  return {"quadrants", "Dağılım: çeyrekler ve x = y", std::move(f)};
}

Sample dark() {
  // Nanoseconds in one day, the unit in which the datetime column is filled: 86,400 seconds times
  // 1,000,000,000.
  const std::int64_t day = 86'400'000'000'000;
  std::vector<std::int64_t> days;
  std::vector<double> values;
  for (int i = 0; i < 12; ++i) {
    // Day 19723 after 1970-01-01 is 2024-01-01. The steps are a fixed 30 days and not calendar
    // months, so the second date is 2024-01-31 and the third 2024-03-01. The largest product is
    // about 1.7e18, which fits in 64 bits.
    days.push_back((19'723 + 30 * i) * day);  // from 2024-01-01, monthly steps
    // Gives a rising saw-tooth that starts 50, 60, 70, 62 and ends at 106, the last point that is
    // annotated.
    values.push_back(50 + i * 4 + (i % 3) * 6);
  }
  const auto df = frame::Frame::from_columns(
      {{"Ay", frame::Column::datetime(days)}, {"Stok", frame::Column::float64(values)}});
  // The spaces around the template name are part of the case, because the resolver receives the
  // name padded like this. The style also sets a colour scheme and a palette together, so both
  // reach the resolver at once.
  const Json spec = {{"chart_family", "line"},
                     {"style", {{"template", " plotly_dark "}, {"color_scheme", "monochrome"}, {"palette", "vibrant"}}},
                     {"presentation", {{"annotate_last_point", true}}}};
  const Json ctx = vx::charts::resolve_line_style(spec);
  Figure f = with_template(ctx);
  f.add_trace({{"type", "scatter"},
               {"mode", "lines+markers"},
               {"x", fig::column_values(df.column("Ay"))},
               {"y", fig::column_values(df.column("Stok"))},
               {"line", {{"width", ctx["line_width"]}}},
               {"marker", {{"size", ctx["marker_size"]}}}});
  vx::charts::apply_presentation(f, &df, "Ay", {"Stok"}, spec["presentation"], ctx["palette"]);
  vx::charts::apply_global_style(f, spec);
  return {"dark", "Koyu şablon: tarih ekseni, son nokta", std::move(f)};
}

// Uses the general resolver, which receives the family through the spec. Stages and counts pair by
// position, falling from 1000 visits to 180 orders.
Sample funnel() {
  const Json spec = {{"chart_family", "funnel"}, {"style", {{"palette", "corporate"}}}};
  Figure f = with_template(vx::charts::resolve_style_context(spec));
  f.add_trace({{"type", "funnel"},
               {"y", {"Ziyaret", "Sepet", "Ödeme", "Sipariş"}},
               {"x", {1000, 420, 260, 180}}});
  vx::charts::apply_global_style(f, spec);
  return {"funnel", "Huni: aşama renkleri", std::move(f)};
}

// The traces carry raw observations, and Plotly works out the quartiles and the violin's shape
// when it draws them. Boxes and a violin are mixed so that colouring by position is seen across
// trace types.
Sample distribution() {
  const Json spec = {{"chart_family", "distribution"}, {"style", {{"palette", "vivid"}}}};
  Figure f = with_template(vx::charts::resolve_style_context(spec));
  f.add_trace({{"type", "box"}, {"name", "A"}, {"y", {3, 5, 4, 6, 8, 5, 4, 7, 12}}});
  f.add_trace({{"type", "box"}, {"name", "B"}, {"y", {6, 7, 9, 8, 10, 7, 6, 11, 9}}});
  f.add_trace({{"type", "violin"}, {"name", "C"}, {"y", {2, 4, 3, 5, 4, 6, 3, 4, 5}}});
  vx::charts::apply_global_style(f, spec);
  return {"distribution", "Kutu ve keman: konuma göre", std::move(f)};
}

// The colour comes from the context's gauge_color and is set on the gauge's bar, as an indicator
// has no series of marks to colour. Only the upper end of the range is fixed, at 100; the lower
// end is passed as null.
Sample gauge() {
  const Json spec = {{"chart_family", "gauge"}, {"style", {{"colors", {"#10B981"}}}}};
  const Json ctx = vx::charts::resolve_gauge_style(spec);
  Figure f = with_template(ctx);
  f.add_trace({{"type", "indicator"},
               {"mode", "gauge+number"},
               {"value", 72},
               {"gauge", {{"axis", {{"range", {nullptr, 100}}}}, {"bar", {{"color", ctx["gauge_color"]}}}}}});
  vx::charts::apply_global_style(f, spec);
  return {"gauge", "Gösterge", std::move(f)};
}

// Starts from an empty figure without a template or a style context. Countries are given as
// three-letter ISO codes, Plotly's default for this trace, and pair with the values by position,
// so TUR gets 95.
Sample world_map() {
  Figure f;
  f.add_trace({{"type", "choropleth"},
               {"locations", {"TUR", "DEU", "FRA", "USA", "BRA", "JPN", "ZAF", "AUS"}},
               {"z", {95, 60, 45, 70, 30, 50, 20, 40}},
               {"colorscale", "Blues"}});
  f.update_layout({{"geo", {{"projection", {{"type", "natural earth"}}}, {"showframe", false}}}});
  // A palette is passed although the trace has its own colour scale, to show that the Blues scale
  // survives the global style.
  vx::charts::apply_global_style(f, {{"style", {{"palette", "vivid"}}}});  // leaves maps alone
  return {"map", "Dünya haritası: yerel şekiller", std::move(f)};
}

}  // namespace

// The order of these calls is the order of the samples in the output.
int main() {
  std::vector<Sample> samples;
  samples.push_back(tones());
  samples.push_back(palette());
  samples.push_back(pie());
  samples.push_back(presentation());
  samples.push_back(horizontal());
  samples.push_back(quadrants());
  samples.push_back(dark());
  samples.push_back(funnel());
  samples.push_back(distribution());
  samples.push_back(gauge());
  samples.push_back(world_map());
  std::string out = "[";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    Sample& s = samples[i];
    // Set after the samples are styled, so title and margins are the same for all of them. The
    // reference matters, since the layout of the stored figure is changed just before it is
    // written.
    s.figure.update_layout({{"title", {{"text", s.title}}}, {"margin", {{"t", 60}, {"b", 40}, {"l", 50}, {"r", 30}}}});
    // The separator goes before every sample but the first, which leaves no trailing comma; JSON
    // does not allow one.
    if (i) out += ",\n";
    // Name and title go through dumps, which quotes and escapes them. The figure is already JSON
    // text and is inserted as it stands, because quoting it would turn the object into a string.
    out += "{\"name\":" + vx::json::dumps(Json(s.name)) + ",\"title\":" + vx::json::dumps(Json(s.title)) +
           ",\"figure\":" + s.figure.to_json() + "}";
  }
  out += "]\n";
  // Writes the buffer by length and not as a format string, since the hover templates in it
  // contain percent signs.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
