// The full AI suite's prompt table: the first-turn prompts of the 26 cases and the four
// follow-ups, in Turkish and English. The two languages do not always ask the same thing (the
// Turkish bar prompts ask per city, the English ones per country); each is sent as it stands.
#include "admin/healthcheck/full_ai/catalogue.h"

namespace vx::admin {

// Supplies the exact messages the suite sends to the chart assistant, as one constant table keyed
// first by language and then by message key. build_cases reads it through full_test_msg, using the
// case id for the first turn and the id plus "_follow" for the second. For example,
// "modify_bar_style_only" opens with a bar chart request, and "modify_bar_style_only_follow" then
// asks for new colours and data labels. The lookups use at(), so a key absent from one language
// makes building the whole catalogue in that language fail.
const vx::json::Json& FULL_CASE_MESSAGES() {
  // The wording must change together with the expectations in build_cases, since answers are
  // judged against those. The nine first-turn prompts that ask for a subset of records, such as
  // "pie_filtered" with Shipped and Cancelled, have expect_filters true; "funnel_status" merely
  // groups by Status and has it false. "line_daily_total_guard" asks for one undivided daily line,
  // matched by the single-series and day-grain expectations. Key names are identifiers, not
  // descriptions of the text: "treemap_city_actiontype" asks for country and product line.
  static const vx::json::Json messages = {
      {"tr", vx::json::Json{
      {"bar_basic", "Sehre gore toplam satis tutarini cubuk grafik olarak ver. En yuksek 10 sehir."},
      {"line_daily_filtered", "Status = Shipped ve Cancelled kayitlari icin gunluk toplam satis tutarini cizgi grafik olarak ver. Drilldown gunlukten tarihe uygun olsun."},
      {"line_daily_total_guard", "Gunluk toplam satis tutarini cizgi grafik olarak ver. Tek cizgi olsun, kategoriye bolme yapma. Drilldown gunlukten tarihe uygun olsun."},
      {"area_daily_total", "Gunluk toplam satis tutarini alan grafik olarak ver."},
      {"pie_filtered", "Status = Shipped ve Cancelled kayitlarinin dagilimini pasta grafik olarak ver."},
      {"scatter_city_score_count", "Ulkelere gore ortalama fiyat ile toplam satis tutari iliskisini scatter grafik olarak ver."},
      {"bubble_city_score_count_customer", "Ulkelere gore ortalama fiyat, toplam satis tutari ve toplam siparis adetini bubble grafik olarak ver."},
      {"heatmap_filtered", "Status = Shipped ve Cancelled kayitlari icin ulke ve productline kiriliminda toplam satis tutarini heatmap olarak ver."},
      {"funnel_status", "Status alanina gore siparis surec kirilimini funnel grafik olarak ver."},
      {"waterfall_status", "Status adimlarini toplam satis katkisi mantiginda waterfall grafik olarak ver."},
      {"treemap_city_actiontype", "Ulke ve productline kiriliminda toplam satisi treemap olarak ver."},
      {"sunburst_filtered", "Status = Shipped ve Cancelled kayitlari icin ulkeden productline a hiyerarsik toplam satisi sunburst olarak ver."},
      {"radar_assign_metrics", "Productline bazinda ortalama fiyat, toplam satis ve toplam siparis adedini radar grafik olarak ver."},
      {"candlestick_score_daily", "Gunluk satis hareketini min, max, acilis ve kapanis mantigiyla candlestick olarak ver."},
      {"map_choropleth_city_count", "Ulkeye gore toplam satis tutarini choropleth harita olarak ver."},
      {"map_scatter_city_count", "Ulkeye gore toplam satis tutarini noktali harita olarak ver."},
      {"histogram_filtered", "Status = Shipped ve Cancelled kayitlari icin sales dagilimini histogram olarak ver."},
      {"box_actiontype_score", "Productline a gore sales dagilimini box plot olarak ver."},
      {"violin_actiontype_score", "Productline a gore sales dagilimini violin plot olarak ver."},
      {"gauge_today_avg_score", "Toplam satis ortalamasini gauge olarak ver."},
      {"combo_filtered", "Status = Shipped ve Cancelled kayitlari icin aylik toplam satisi bar, ortalama fiyati line olacak sekilde combo grafik ver."},
      {"multi_measure_actiontype00_monthly", "Ay bazinda Actiontype 00 kayit sayisi ile Actiontype 00 icinde puan 40 ustu kayit sayisini yan yana cubuk grafik olarak ver."},
      {"modify_line_keep_filter", "Status = Shipped ve Cancelled kayitlari icin gunluk toplam satisi cizgi grafik olarak ver."},
      {"modify_line_keep_filter_follow", "Filtreyi koru, son noktayi etiketle, cizgiyi kalinlastir."},
      {"modify_bar_style_only", "Sehre gore toplam satisi cubuk grafik olarak ver."},
      {"modify_bar_style_only_follow", "Renkleri turuncu-mavi yap, veri etiketlerini ac."},
      {"rebuild_bar_to_pie_keep_filter", "Status = Shipped ve Cancelled kayitlari icin ulkeye gore toplam satisi cubuk grafik olarak ver."},
      {"rebuild_bar_to_pie_keep_filter_follow", "Filtreyi koru, bunu pasta grafige cevir ve en yuksek 5 ulkeyi goster."},
      {"rebuild_line_to_area_series", "Gunluk toplam satisi cizgi grafik olarak ver."},
      {"rebuild_line_to_area_series_follow", "Bunu productline a gore cok serili alan grafige cevir."}}},
      {"en", vx::json::Json{
      {"bar_basic", "Create a bar chart of total sales amount by country. Show the top 10 countries."},
      {"line_daily_filtered", "For records where Status is Shipped and Cancelled, create a daily line chart of total sales amount. Keep the drilldown hierarchy compatible from day to date."},
      {"line_daily_total_guard", "Create a daily line chart of total sales amount. It must be a single line, do not split by category. Keep the drilldown hierarchy compatible from day to date."},
      {"area_daily_total", "Create an area chart of daily total sales amount."},
      {"pie_filtered", "Create a pie chart showing the distribution of records where Status is Shipped and Cancelled."},
      {"scatter_city_score_count", "Create a scatter chart showing the relationship between average price and total sales amount by country."},
      {"bubble_city_score_count_customer", "Create a bubble chart showing average price, total sales amount, and total order count by country."},
      {"heatmap_filtered", "For records where Status is Shipped and Cancelled, create a heatmap of total sales amount by country and product line."},
      {"funnel_status", "Create a funnel chart for the sales process breakdown by Status."},
      {"waterfall_status", "Create a waterfall chart showing the contribution of each Status step to total sales."},
      {"treemap_city_actiontype", "Create a treemap of total sales by country and product line."},
      {"sunburst_filtered", "For records where Status is Shipped and Cancelled, create a sunburst chart of total sales from country to product line."},
      {"radar_assign_metrics", "Create a radar chart by product line using average price, total sales, and total order count."},
      {"candlestick_score_daily", "Create a candlestick chart for daily sales movement using min, max, open, and close logic."},
      {"map_choropleth_city_count", "Create a choropleth map of total sales amount by country."},
      {"map_scatter_city_count", "Create a scatter map of total sales amount by country."},
      {"histogram_filtered", "For records where Status is Shipped and Cancelled, create a histogram of sales distribution."},
      {"box_actiontype_score", "Create a box plot of sales distribution by product line."},
      {"violin_actiontype_score", "Create a violin plot of sales distribution by product line."},
      {"gauge_today_avg_score", "Create a gauge chart for average total sales."},
      {"combo_filtered", "For records where Status is Shipped and Cancelled, create a combo chart with monthly total sales as bars and average price as a line."},
      {"multi_measure_actiontype00_monthly", "Create a grouped monthly bar chart with two bars per month: count of Actiontype 00 records, and count of Actiontype 00 records where score is above 40."},
      {"modify_line_keep_filter", "For records where Status is Shipped and Cancelled, create a daily line chart of total sales."},
      {"modify_line_keep_filter_follow", "Keep the filter, label the last point, and make the line thicker."},
      {"modify_bar_style_only", "Create a bar chart of total sales by country."},
      {"modify_bar_style_only_follow", "Change the colors to orange and blue, and turn on data labels."},
      {"rebuild_bar_to_pie_keep_filter", "For records where Status is Shipped and Cancelled, create a bar chart of total sales by country."},
      {"rebuild_bar_to_pie_keep_filter_follow", "Keep the filter, convert this into a pie chart, and show the top 5 countries."},
      {"rebuild_line_to_area_series", "Create a line chart of daily total sales."},
      {"rebuild_line_to_area_series_follow", "Convert this into a multi-series area chart by product line."}}},
  };
  // The table is a function-local static: it is built on the first call, and the language
  // guarantees a single initialisation even when several threads arrive together. Callers share
  // one constant object through the reference, which stays valid until static objects are
  // destroyed at program exit; full_test_msg copies out just the string it needs. A new case needs
  // its prompt under both languages, and a case with a second turn needs its "_follow" key under
  // both as well.
  return messages;
}

}  // namespace vx::admin
