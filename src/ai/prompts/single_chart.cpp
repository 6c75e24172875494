// The chart assistant's prompt: the intent question (mode "intent") or the metric spec of one
// chart under an optional locked plan (every other mode).
#include "ai/prompts/prompt_text.h"
#include "ai/prompts/prompts.h"

#include "platform/py/str_methods.h"

namespace vx::ai::prompts {
namespace {

// Builds two prompts for a chart assistant: one asks for a rough intent, the other for the full
// specification of one chart. The function at the end picks the language once, prepares the
// optional context and sets the caller's request and columns among the fixed texts kept above it.
// The skeletons show the JSON to return, the rule lists say how to fill it, and the specification
// prompt adds worked examples. These texts refer to one another by field name and by position, as
// in "the JSON format above", so wording and order have to change together. No state is kept
// between calls.
const char* const kIntentSkeletonTr = R"({
  "response_mode": "text|chart",
  "text": "yalnızca response_mode=text ise kısa cevap",
  "chart_intent": {
    "edit_mode": "modify|rebuild",
    "chart_family": "line|area|bar|pie|scatter|bubble|histogram|box|violin|heatmap|funnel|waterfall|treemap|sunburst|radar|candlestick|gauge|combo|map_choropleth|map_scatter",
    "orientation": "vertical|horizontal",
    "x_dimension": "kolon veya boş",
    "base_filters": [{"column": "kolon", "operator": "=|!=|>|>=|<|<=|in|not_in", "value": "değer"}],
    "measure_requests": [{"label": "etiket", "column": "*|kolon", "aggregation": "count|count_distinct|sum|avg|min|max", "chart_type": "bar|line|area", "axis": "primary|secondary", "top_n": 10, "sort_direction": "asc|desc"}],
    "style": {
      "color_scheme": "default|monochrome",
      "palette": "vivid|corporate|ocean|pastel|vibrant|bold",
      "colors": ["#RRGGBB"]
    }
  }
})";

// The keys, the listed choices and the nesting equal those of the Turkish skeleton; the
// placeholder words are what differs. A key renamed here has to be renamed there and in both lists
// of intent_rules, which spell out fields such as base_filters and measure_requests. The chart
// families stand in both skeletons and again in spec_skeleton, so a new family takes three edits.
// This is a raw literal: line breaks and indentation reach the prompt as typed, and a closing
// parenthesis directly followed by a double quote would end the text early.
const char* const kIntentSkeletonEn = R"({
  "response_mode": "text|chart",
  "text": "response if text mode",
  "chart_intent": {
    "edit_mode": "modify|rebuild",
    "chart_family": "line|area|bar|pie|scatter|bubble|histogram|box|violin|heatmap|funnel|waterfall|treemap|sunburst|radar|candlestick|gauge|combo|map_choropleth|map_scatter",
    "orientation": "vertical|horizontal",
    "x_dimension": "column or empty",
    "base_filters": [{"column": "column", "operator": "=|!=|>|>=|<|<=|in|not_in", "value": "value"}],
    "measure_requests": [{"label": "label", "column": "*|col", "aggregation": "count|count_distinct|sum|avg|min|max", "chart_type": "bar|line|area", "axis": "primary|secondary", "top_n": 10, "sort_direction": "asc|desc"}],
    "style": {
      "color_scheme": "default|monochrome",
      "palette": "vivid|corporate|ocean|pastel|vibrant|bold",
      "colors": ["#RRGGBB"]
    }
  }
})";

// Returns the JSON shape for the specification prompt from a single template, in which t() swaps
// the placeholder words. Unlike the intent skeleton it puts its fields at the top level, without
// response_mode or an enclosing object, which fits the prompt's ban on wrapping. Values joined by
// | are the choices for a field, while "", [] and null show how an unset field looks, as with
// time_grain, base_filters and top_n. The text ends at the closing brace without a newline, so the
// caller supplies the spacing after it.
std::string spec_skeleton(bool tr) {
  // Both choices become a std::string so that the result can be joined by + to the literals around
  // it; two plain character pointers cannot be added. The parameter tr is captured by reference,
  // which holds because the lambda is not used after this function returns.
  auto t = [&](const char* a, const char* b) { return std::string(tr ? a : b); };
  // Starting from a std::string makes the whole chain a string concatenation. Where two literals
  // meet without a +, as in the chart family list, the compiler glues them, so that list stays on
  // one line of the prompt. The presentation part holds sample values, such as a line at y = 100
  // labelled "Target"; the rules of spec_rules then say that value labels, the overlay line and
  // the last point's label are left out unless the user asks for them.
  return std::string("{\n") +
         "  \"title\": \"" + t("başlık", "title") + "\",\n" +
         "  \"description\": \"" + t("açıklama", "description") + "\",\n" +
         "  \"chart_family\": \"bar|line|pie|scatter|bubble|area|histogram|box|violin|funnel|heatmap|treemap|sunburst|"
         "waterfall|radar|candlestick|gauge|combo|map_choropleth|map_scatter\",\n" +
         "  \"orientation\": \"vertical|horizontal\",\n" +
         "  \"x_dimension\": \"" + t("kolon_adı", "column_name") + "\",\n" +
         "  \"x_role\": \"time|category|numeric\",\n" +
         "  \"x_metric\": \"" + t("scatter için opsiyonel x metriği kolonu", "optional x metric column for scatter") +
         "\",\n" +
         "  \"x_aggregation\": \"sum|avg|count|count_distinct|min|max\",\n" +
         "  \"label_dimension\": \"" +
         t("scatter noktalarını isimlendiren kolon veya boş", "point label column for scatter or empty") + "\",\n" +
         "  \"time_grain\": \"\",\n" +
         "  \"breakout_dimension\": \"" + t("kolon_adı veya boş", "column_name or empty") + "\",\n" +
         "  \"group_mode\": \"single|grouped|stacked\",\n" +
         "  \"base_filters\": [],\n" +
         "  \"measures\": [\n" +
         "    {\"id\": \"m1\", \"label\": \"" + t("etiket", "label") + "\", \"column\": \"" +
         t("kolon_adı", "column_name") +
         "\", \"aggregation\": \"sum|avg|count|count_distinct|min|max\", \"role\": \"value\", \"axis\": \"primary\", "
         "\"chart_type\": \"bar|line|area\", \"filters\": [], \"top_n\": null, \"sort_direction\": \"desc\"}\n" +
         "  ],\n" +
         "  \"style\": {\n" +
         "    \"template\": \"plotly_white\",\n" +
         "    \"color_scheme\": \"default|monochrome\",\n" +
         "    \"palette\": \"vivid|corporate|ocean|pastel|vibrant|bold\",\n" +
         "    \"colors\": []\n" +
         "  },\n" +
         "  \"presentation\": {\n" +
         "    \"reference_line\": {\"axis\": \"y\", \"value\": 100, \"label\": \"" + t("Hedef", "Target") +
         "\", \"color\": \"#DC2626\"},\n" +
         "    \"identity_line\": {\"enabled\": true, \"label\": \"x=y\", \"color\": \"#64748B\"},\n" +
         "    \"quadrants\": {\n" +
         "      \"enabled\": true,\n" +
         "      \"x_value\": null,\n" +
         "      \"y_value\": null,\n" +
         "      \"labels\": {\"top_left\": \"\", \"top_right\": \"\", \"bottom_left\": \"\", \"bottom_right\": \"\"}\n" +
         "    },\n" +
         "    \"overlay_line\": false,\n" +
         "    \"show_labels\": \"end\",\n" +
         "    \"annotate_last_point\": false\n" +
         "  }\n" +
         "}";
}

// Returns the bullets of the intent prompt, one string per rule, with the same rules in the same
// order for both languages, so an edit to one list needs its match in the other. The column hint
// is appended to the last rule, which is why the list is built on every call and is not a constant
// like the skeletons. One rule speaks of "the column list above": the caller has to print the
// columns before these rules.
std::vector<std::string> intent_rules(bool tr, const std::string& hint) {
  // The trigger words belong to the language and are more than translations. Here "tekil" and
  // "benzersiz" stand beside "unique" and "distinct" as signs of count_distinct, and "yatay"
  // beside "horizontal" for the orientation, whereas the English list has just the English words.
  // A new trigger may therefore need several words here and one there.
  if (tr) {
    // A rule can span several source lines: neighbouring literals are glued together, and the
    // comma ends the rule. A comma lost between two rules still compiles and runs them into one
    // bullet, and a stray one inside a rule cuts it in two. The leading "- " is part of each
    // string, so a continuation line must not repeat it.
    return {
        "- CHART WIZARD KURALI: Veri setiyle ilgili her analitik soru (sayım - örn. \"kaç müşteri var\", ortalama, "
        "min/max, toplam, dağılım, trend, sıralama, karşılaştırma, kırılım) response_mode=\"chart\" ve uygun bir "
        "grafikle cevaplanmalıdır; ASLA metin cevabı verme.",
        "- KAPSAM KONTROLÜ: response_mode=\"text\" yalnızca veri analizi veya grafiklerle tamamen ilgisiz sorular "
        "(coğrafya, güncel olaylar, sağlık, hukuk vb.) içindir ve şu kibar ret ile cevaplanır: \"Bu soru kapsam "
        "dışında. Lütfen veri analizi, grafik oluşturma veya Vexorant platformu hakkında sorularınızı yöneltin.\"",
        "- x_dimension ve measure_requests[].column yukarıdaki kolon listesinden alınmalıdır.",
        "- Semantik ipuçları varsa önce onları yorumla, ama JSON'da yalnızca gerçek veri seti kolonlarını kullan.",
        "- Satır düzeyindeki koşullar chart_intent.base_filters içine yazılır.",
        "- Yalnızca tek bir ölçü için geçerli olan koşul global filtre değildir; o ölçü isteğinde kalır.",
        "- Bir filtre yalnızca tüm istenen ölçüler için geçerliyse chart_intent.base_filters içine yazılır.",
        "- \"unique\", \"distinct\", \"tekil\" veya \"benzersiz\" geçiyorsa o ölçünün aggregation değeri "
        "count_distinct olur.",
        "- Açık koşulları ASLA atlama: \"2003 yılı\", \"2025 yılı\", \"Mart ayı\", \"bugün\", ülke, şehir, durum gibi.",
        "- Yıl filtreleri gerçek bir yıl kolonu kullanır: varsa std_year, yoksa year, year_id veya başka gerçek bir "
        "yıl kolonu.",
        "- Tek bir yıl için tam tarih kolonunda orderdate = 2003 gibi eşitlik filtresi kullanma.",
        "- Tarih aralıklarında ASLA in kullanma; iki filtre kullan: >= başlangıç ve <= bitiş. Örnek \"ilk 3 ay\": "
        "[{\"column\":\"tarih_kol\",\"operator\":\">=\",\"value\":\"2026-01-01\"},{\"column\":\"tarih_kol\","
        "\"operator\":\"<=\",\"value\":\"2026-03-31\"}]",
        "- in yalnızca kategorik değerler içindir (örn. belge_tipi in ['teklif','sipariş']); tarih veya saat "
        "aralıkları için ASLA kullanılmaz.",
        "- Şehir veya ülke bazlı sayılar için pie veya bar: x_dimension kategori kolonu, ölçü "
        "{\"column\":\"*\",\"aggregation\":\"count\"}.",
        "- \"en yüksek\", \"top 10\", \"en karlı\": o ölçüde top_n ve sort_direction=\"desc\".",
        "- \"en düşük\", \"bottom 10\", \"en zararlı\": o ölçüde top_n ve sort_direction=\"asc\".",
        "- Bar ve çizgi tek grafikte: chart_family combo, her ölçü isteği için chart_type, karşılaştırma çizgisi "
        "için axis=\"secondary\".",
        "- \"dört bölmeye ayır\", \"quadrant\", \"kritik / izlenmeli / verimli\" gibi ifadeler kolon değildir; "
        "scatter grafiğinin presentation.quadrants.labels değerleridir.",
        "- Bu tür istekler de response_mode=\"chart\" alır; etiketler kolon olmasa bile.",
        "- Mevcut grafik bağlamı varken yalnızca stil veya görünüm isteniyorsa (renk, etiket, kalınlık, "
        "açıklama): edit_mode=\"modify\" ve mevcut grafik ailesini koru.",
        "- Grafik tipinin değiştirilmesi veya dönüştürülmesi açıkça istenirse: edit_mode=\"rebuild\".",
        "- Mevcut grafik bağlamı varken stil sözcüğü olmadan keşif veya öneri isteniyorsa (\"farklı\", \"başka\", "
        "\"öneri\", \"alternatif\", \"değiştir\", \"başka türlü\", \"nasıl gösterebiliriz\"): edit_mode=\"rebuild\" "
        "ve mevcut olandan farklı bir grafik ailesi seç.",
        "- Veri setinde gerçek bir tarih veya zaman damgası kolonu varsa türetilmiş tam sayı zaman kolonları "
        "std_year, std_month, std_quarter, std_week x_dimension olarak kullanılmaz; gerçek tarih kolonu tercih "
        "edilir.",
        "- \"tek renk\" istenirse style.color_scheme=\"monochrome\".",
        "- Adı verilen renk style.colors içine HEX olarak yazılır, örn. mavi için [\"#0000FF\"].",
        "- Bar grafiklerde orientation zorunludur: kullanıcı \"yatay\" veya \"horizontal\" derse \"horizontal\", "
        "aksi halde \"vertical\"; diğer ailelere eklenmez.",
        "- Veri setinde olmayan bir kolon adını ASLA kullanma.",
        "- Kolon adlarını türetme, kısaltma veya değiştirme.",
        "- Örnek: 'country_short' yasaktır; 'country' veya 'std_country' kullanılır.",
        "- Harita kuralı: map_choropleth yalnızca ülke veya bölge renklendirmesi içindir; şehir veya konum "
        "düzeyindeki nokta, yoğunluk veya dağılım haritalarında ya da hem şehir hem ülke ayrıntısı istendiğinde "
        "her zaman map_scatter kullan ve şehir kolonunu x_dimension yap.",
        "- Mevcut kolonlar: " + hint,
    };
  }
  // Date ranges take two bounds because "in" matches just the listed values: >= 2026-01-01 with <=
  // 2026-03-31 covers the 90 days of the first three months, while "in" with those two dates would
  // match two days. Likewise orderdate = 2003 sets a full date against a bare year, so a year
  // request goes to a year column, std_year first. The edit_mode rules depend on the kind of
  // request: a new colour for the current chart gives "modify" and keeps its family, while asking
  // for an alternative gives "rebuild" and another family.
  return {
      "- CHART WIZARD RULE: Every analytical question about the dataset (counting - e.g. \"how many customers\", "
      "averages, min/max, totals, distributions, trends, rankings, comparisons, breakdowns) must get "
      "response_mode=\"chart\" with a suitable chart; NEVER a text answer.",
      "- SCOPE CHECK: response_mode=\"text\" is only for questions entirely unrelated to data analysis or charts "
      "(geography, current events, health, law, etc.), answered with this polite refusal: \"This question is "
      "outside my scope. Please ask about data analysis, chart creation, or the Vexorant platform.\"",
      "- x_dimension and measure_requests[].column must be taken from the column list above.",
      "- If semantic hints are present, interpret them first, but use only real dataset columns in the JSON.",
      "- Row-level conditions go into chart_intent.base_filters.",
      "- A condition that holds for one requested measure only is not a global filter; it stays with that measure "
      "request.",
      "- Put a filter into chart_intent.base_filters only when it holds for all requested measures.",
      "- \"unique\" or \"distinct\" make that measure's aggregation count_distinct.",
      "- NEVER drop explicit conditions: year, month, today, country, city, status.",
      "- Year filters use a real year column: std_year when present, else year, year_id or another true year "
      "column.",
      "- Do not use an equality filter such as orderdate = 2003 on a full date column for a single year.",
      "- NEVER use in for date ranges; use two filters: >= start and <= end. Example \"first 3 months\": "
      "[{\"column\":\"date_col\",\"operator\":\">=\",\"value\":\"2026-01-01\"},{\"column\":\"date_col\","
      "\"operator\":\"<=\",\"value\":\"2026-03-31\"}]",
      "- in is only for categorical values (e.g. document_type in ['quote','order']); NEVER for date or time "
      "ranges.",
      "- Pie or bar counts per city or country: x_dimension is the category column and the measure is "
      "{\"column\":\"*\",\"aggregation\":\"count\"}.",
      "- \"highest\", \"top 10\", \"most profitable\": top_n on that measure with sort_direction=\"desc\".",
      "- \"lowest\", \"bottom 10\", \"least profitable\", \"most loss-making\": top_n with sort_direction=\"asc\".",
      "- Bar and line in one chart: chart_family combo, a chart_type for every measure request, axis=\"secondary\" "
      "for a comparison line.",
      "- Phrases such as \"split into four regions\", \"quadrant\" or region names such as watch, critical, "
      "efficient are not columns; they are the presentation.quadrants.labels of a scatter chart.",
      "- Such requests still get response_mode=\"chart\", although the labels are not columns.",
      "- With a current chart context and a request for style or display only (colour, labels, thickness, "
      "annotations): edit_mode=\"modify\", keeping the current chart family.",
      "- An explicit request to change or convert the chart type: edit_mode=\"rebuild\".",
      "- With a current chart context and an exploration or suggestion request (\"different\", \"another\", "
      "\"suggest\", \"alternative\", \"change\", \"how else\", \"what else\") without style words: "
      "edit_mode=\"rebuild\" and a chart family different from the current one.",
      "- When the dataset has a real date or timestamp column, do not use the derived integer time columns "
      "std_year, std_month, std_quarter, std_week as x_dimension; prefer the real date column.",
      "- \"single color\": style.color_scheme=\"monochrome\".",
      "- A named colour goes into style.colors as HEX, e.g. blue as [\"#0000FF\"].",
      "- orientation is required for bar charts: \"horizontal\" when the user says \"horizontal\", else "
      "\"vertical\"; do not add it for other families.",
      "- NEVER use a column name that is not in the dataset.",
      "- Do not derive, shorten or change column names.",
      "- Example: 'country_short' is forbidden; use 'country' or 'std_country'.",
      "- Map rule: map_choropleth only for country or region shading; for city- or location-level point, density "
      "or distribution maps, or whenever both city and country detail is asked for, always use map_scatter with "
      "the city column as x_dimension.",
      "- Available columns: " + hint,
  };
}

// One titled group of rules in the specification prompt. spec_rules fills it by position, heading
// first and rules second, so swapping the members or putting a new one in front breaks those brace
// lists. The groups are printed in the order in which the vector holds them.
struct Section {
  // Printed unchanged on a line of its own. The dashes around the title belong to the string; the
  // printing loop adds nothing but line breaks.
  std::string heading;
  // Bullets that carry their own "- " and go to join_lines as they are. A group with a single
  // rule, like the orientation one, still needs the inner braces, because a lone literal does not
  // convert to a vector.
  std::vector<std::string> rules;
};

// Returns the rules of the specification prompt in eight groups, with the same groups and the same
// rule order in both languages. Several of them repeat intent_rules, for instance those on year
// filters, date ranges and derived time columns, because the two prompts are built in separate
// calls and neither contains the other's rules. A change to such a shared rule therefore means
// four edits: the Turkish and the English list here, and the same two in intent_rules.
std::vector<Section> spec_rules(bool tr, const std::string& hint) {
  if (tr) {
    // The braces nest three deep: the list of groups, one group, and the rules of that group.
    // Where a filter is put decides what it limits. In example 5 the condition puan > 0 sits in
    // the filters of m2, so m1 still counts all distinct customers; moved to base_filters it would
    // restrict all three measures, and m1 would show the same number as m2. The column hint goes
    // into the first rule of the style group here, not at the end as in intent_rules.
    return {
        {"── Öncelikli Kurallar (ASLA ihlal etme) ──",
         {"- SADECE yukarıdaki JSON formatını döndür, wrapper YOK.",
          "- x_dimension, breakout_dimension ve measures[].column için yalnızca verilen kolonları kullan; uydurma, "
          "kısaltılmış veya türetilmiş ad kullanma.",
          "- Kesinleşmiş Planın chart_family ve edit_mode değerlerini ASLA değiştirme.",
          "- description kullanıcıya yönelik bir veya iki doğal cümledir; count_distinct, base_filters, "
          "metric_spec ve SQL jargonu yasaktır."}},
        {"── x_role, time_grain, group_mode ──",
         {"- x_role: tarih veya zaman x kolonu için \"time\", metin veya kategorik kolonlar için \"category\", iki "
          "sayısal alanı karşılaştıran scatter için \"numeric\".",
          "- time_grain: x_role \"time\" ise doldurulur: \"day\", \"week\", \"month\", \"quarter\" veya \"year\"; "
          "zaman ekseni yoksa boş.",
          "- group_mode: tek ölçü \"single\", yan yana birden çok ölçü \"grouped\", üst üste veya yüzde kırılım "
          "(\"üst üste\", \"stacked\") \"stacked\"."}},
        {"── Filtreler ──",
         {"- Satır düzeyindeki koşullar base_filters içine yazılır ve ASLA atlanmaz.",
          "- Tüm grafik için geçerli filtreler base_filters içine, tek bir ölçüye ait filtre o ölçünün filters "
          "alanına yazılır.",
          "- unique, distinct, tekil veya benzersiz: count_distinct.",
          "- Kesinleşmiş Planın base_filters değerleri spec'e taşınır ve geçerli oldukça korunur.",
          "- Yıl istekleri (örn. \"2003 yılı\") gerçek bir yıl kolonunu filtreler: önce std_year, yoksa year, "
          "year_id veya başka gerçek bir yıl kolonu.",
          "- Yalnızca yıl istenen durumda tam tarih kolonunda orderdate = 2003 gibi eşitlik filtresi kullanma.",
          "- Tarih aralıklarında in kullanma; iki filtre kullan: >= başlangıç ve <= bitiş. Örnek \"ilk 3 ay\": "
          "[{\"column\":\"tarih_kol\",\"operator\":\">=\",\"value\":\"2026-01-01\"},{\"column\":\"tarih_kol\","
          "\"operator\":\"<=\",\"value\":\"2026-03-31\"}]",
          "- in yalnızca kategorik değerler içindir (örn. belge_tipi in ['teklif','sipariş'])."}},
        {"── edit_mode ──",
         {"- Mevcut grafik bağlamı varken yalnızca stil veya görünüm değişikliği: edit_mode=\"modify\", mevcut "
          "grafik ailesini koru.",
          "- Yeni zaman ekseni, yeni ölçüler veya grafik tipi değişikliği: edit_mode=\"rebuild\".",
          "- Kesinleşmiş Planda edit_mode \"rebuild\" ise ve kullanıcı keşif veya öneri istiyorsa, Kesinleşmiş "
          "Planın ailesini tekrar seçme; veri setine daha uygun farklı bir aile seç.",
          "- Gerçek bir tarih veya zaman damgası kolonu varsa türetilmiş tam sayı kolonları std_year, std_month, "
          "std_quarter, std_week x_dimension olarak kullanılmaz."}},
        {"── orientation ──",
         {"- Bar grafiklerde orientation zorunludur: kullanıcı \"yatay\", \"yatay bar\" veya \"horizontal\" derse "
          "\"horizontal\", aksi halde \"vertical\"; diğer ailelere eklenmez."}},
        {"── Sıralama ve grafik özel kurallar ──",
         {"- \"en yüksek / top N / en karlı\": o ölçüde top_n ve sort_direction=\"desc\".",
          "- \"en düşük / bottom N / en zararlı\": o ölçüde top_n ve sort_direction=\"asc\".",
          "- \"şehir/ülke bazlı sayı pie/bar\": x_dimension kategori kolonu, measures[0] "
          "{\"column\":\"*\",\"aggregation\":\"count\"}.",
          "- Combo grafik: chart_family=\"combo\", her ölçü için chart_type, karşılaştırma serisi için "
          "axis=\"secondary\".",
          "- İki sayısal alanın scatter grafiği: x_role=\"numeric\", noktaları label_dimension isimlendirir; bunun "
          "için annotate_last_point kullanılmaz.",
          "- Birim fiyat veya maliyet karşılaştırmalarında sum yerine avg kullan.",
          "- Harita kuralı: map_choropleth yalnızca ülke veya bölge renklendirmesi içindir; diğer durumlarda şehir "
          "kolonunu x_dimension yaparak map_scatter kullan."}},
        {"── Stil ──",
         {"- Mevcut kolonlar: " + hint,
          "- style.color_scheme: \"monochrome\" tek renk, \"default\" çok renk.",
          "- style.palette: \"vivid\" (canlı), \"ocean\" (mavi), \"pastel\" (yumuşak), \"vibrant\" (neon), \"bold\" "
          "(yüksek kontrast).",
          "- style.colors: [\"#FF0000\"] gibi özel HEX listesi; opsiyonel, yalnızca kullanıcı bir renk adı "
          "verdiğinde doldurulur."}},
        {"── Presentation ──",
         {"- presentation.show_labels: yalnızca kullanıcı değer etiketi isterse eklenir; \"end\" (bar ucu), "
          "\"inside\" (bar içi) veya \"all\" (tüm noktalar).",
          "- presentation.reference_line.axis: yatay çizgi için \"y\", dikey çizgi için \"x\".",
          "- presentation.overlay_line: bar üzerinde trend çizgisi (true/false); istenmedikçe eklenmez.",
          "- presentation.annotate_last_point: son noktayı etiketler (true/false); line ve area grafikler için, "
          "yalnızca istendiğinde.",
          "- presentation.identity_line.enabled: scatter grafiğinde x=y köşegen çizgisi.",
          "- presentation.quadrants.enabled: scatter grafiğini dört bölgeye ayırır; threshold_mode \"median\" veya "
          "\"midrange\" (görsel olarak eşit bölgeler için midrange); eşik verilmezse median kullanılır.",
          "- presentation.quadrants.labels: kullanıcının isteğinden türetilen bölge adları; istenmezse boş."}},
    };
  }
  // The three fields of the second group are chosen together. Monthly revenue gives x_role "time",
  // time_grain "month" and group_mode "single"; sales per city gives x_role "category" and leaves
  // time_grain empty; several measures side by side turn group_mode into "grouped". Unit prices
  // are averaged because a sum grows with the number of rows: prices of 10 and 12 average to 11,
  // while their sum of 22 is the price of nothing. The name "Locked Plan" in these rules has to
  // match the heading under which the caller prints the plan.
  return {
      {"── Priority Rules (NEVER violate) ──",
       {"- RETURN ONLY the JSON format above, NO wrapper.",
        "- Use only the given columns in x_dimension, breakout_dimension and measures[].column; no invented, "
        "shortened or derived names.",
        "- NEVER change the chart_family and edit_mode of the Locked Plan.",
        "- description is user-facing text of one or two natural sentences; count_distinct, base_filters, "
        "metric_spec and SQL jargon are forbidden in it."}},
      {"── x_role, time_grain, group_mode ──",
       {"- x_role: \"time\" for a date or time x column, \"category\" for text or categorical columns, \"numeric\" "
        "for a scatter comparing two numeric fields.",
        "- time_grain: filled when x_role is \"time\": \"day\", \"week\", \"month\", \"quarter\" or \"year\"; empty "
        "when there is no time axis.",
        "- group_mode: \"single\" for one measure, \"grouped\" for several measures side by side, \"stacked\" for "
        "stacked bars or percentage breakdowns."}},
      {"── Filters ──",
       {"- Row-level conditions go into base_filters and are NEVER dropped.",
        "- Filters for the whole chart go into base_filters; a filter for one measure goes into that measure's "
        "filters.",
        "- unique or distinct: count_distinct.",
        "- The base_filters of the Locked Plan are carried into the spec and kept while they are valid.",
        "- Year requests filter on a real year column: std_year first, else year, year_id or another true year "
        "column.",
        "- Do not use an equality filter such as orderdate = 2003 on a full date column for a year-only request.",
        "- Do not use in for date ranges; use two filters: >= start and <= end. Example \"first 3 months\": "
        "[{\"column\":\"date_col\",\"operator\":\">=\",\"value\":\"2026-01-01\"},{\"column\":\"date_col\","
        "\"operator\":\"<=\",\"value\":\"2026-03-31\"}]",
        "- in is for categorical values only (e.g. document_type in ['quote','order'])."}},
      {"── edit_mode ──",
       {"- A style or presentation change only: edit_mode=\"modify\", keeping the current chart family.",
        "- A new time axis, new measures or a change of chart type: edit_mode=\"rebuild\".",
        "- When the Locked Plan has edit_mode \"rebuild\" and the user asks for exploration or suggestions, do not "
        "choose the current one again; choose a different family better suited to the dataset.",
        "- With a real date or timestamp column, the derived integer columns std_year, std_month, std_quarter, "
        "std_week are not used as x_dimension."}},
      {"── orientation ──",
       {"- orientation is required for bar charts: \"horizontal\" when the user says \"horizontal bar\" or "
        "\"horizontal\", else \"vertical\"; not added for other families."}},
      {"── Sorting and chart-specific rules ──",
       {"- \"highest / top N / most profitable\": top_n and sort_direction=\"desc\" on that measure.",
        "- \"lowest / bottom N / least profitable\": top_n and sort_direction=\"asc\" on that measure.",
        "- \"count by city/country as pie/bar\": x_dimension is the category column and measures[0] is "
        "{\"column\":\"*\",\"aggregation\":\"count\"}.",
        "- Combo chart: chart_family=\"combo\", a chart_type per measure, axis=\"secondary\" for the comparison "
        "series.",
        "- Scatter of two numeric fields: x_role=\"numeric\", label_dimension names the points; annotate_last_point "
        "is not used for that.",
        "- Unit price or cost comparisons use avg instead of sum.",
        "- Map rule: map_choropleth only for country or region shading; otherwise map_scatter with the city column "
        "as x_dimension."}},
      {"── Style ──",
       {"- Available columns: " + hint,
        "- style.color_scheme: \"monochrome\" one colour, \"default\" several colours.",
        "- style.palette: \"vivid\", \"ocean\" (blue), \"pastel\" (soft), \"vibrant\" (neon), \"bold\" (high "
        "contrast).",
        "- style.colors: a custom HEX list such as [\"#FF0000\"]; optional, filled only when the user names a "
        "colour."}},
      {"── Presentation ──",
       {"- presentation.show_labels: added only when the user asks for value labels; \"end\" (bar tip), "
        "\"inside\" (inside the bar) or \"all\" (all points).",
        "- presentation.reference_line.axis: \"y\" for a horizontal line, \"x\" for a vertical line.",
        "- presentation.overlay_line: a trend line over bars (true/false); left out unless asked for.",
        "- presentation.annotate_last_point: labels the last point (true/false), for line and area charts, only "
        "when asked for.",
        "- presentation.identity_line.enabled: the diagonal x=y line of a scatter chart.",
        "- presentation.quadrants.enabled: splits a scatter into four regions; threshold_mode \"median\" or "
        "\"midrange\" (midrange for visually equal quadrants).",
        "- presentation.quadrants.labels: region names derived from the user's request; empty when none are asked "
        "for."}},
  };
}

// Twelve sample answers, numbered 1 to 11 with an extra 4b, each a title line followed by one JSON
// object on a single line. They use the fields of spec_skeleton but leave out those a chart
// doesn't need, and they have to agree with the rules. The bar charts carry orientation and the
// line chart does not; example 4 lists #0000FF because blue was asked for, while 4b is monochrome
// without colors because no colour was named. After changing a rule, check these samples against
// it.
const char* const kExamplesTr = R"(Örnek 1 - Referans çizgili bar grafik:
{"title": "Ülkelere Göre Satış", "description": "Ülkelerin toplam satışlarını karşılaştırır. Kırmızı çizgi 500'lük hedefi gösterir; çizginin üstündeki ülkeler hedefi aşmıştır.", "chart_family": "bar", "orientation": "vertical", "x_dimension": "country", "x_role": "category", "measures": [{"id": "m1", "label": "Satış", "column": "sales", "aggregation": "sum"}], "presentation": {"reference_line": {"axis": "y", "value": 500, "label": "Hedef"}}}

Örnek 2 - Değer etiketli grafik:
{"title": "Gelir Trendi", "description": "Gelirin zaman içindeki seyri.", "chart_family": "line", "x_dimension": "date", "x_role": "time", "time_grain": "month", "measures": [{"id": "m1", "label": "Gelir", "column": "revenue", "aggregation": "sum"}], "presentation": {"annotate_last_point": true}}

Örnek 3 - Yıl filtreli pie grafik:
{"title": "2003 Şehir Dağılımı", "description": "2003 yılında şehirlere göre kayıt sayısı.", "chart_family": "pie", "x_dimension": "city", "x_role": "category", "base_filters": [{"column": "std_year", "operator": "=", "value": "2003"}], "measures": [{"id": "m1", "label": "Kayıt Sayısı", "column": "*", "aggregation": "count"}]}

Örnek 4 - Tek renk mavi dikey bar grafik:
{"title": "2003 Şehir Bazlı Kayıtlar", "description": "2003 yılında şehirlere göre kayıt sayısı.", "chart_family": "bar", "orientation": "vertical", "x_dimension": "city", "x_role": "category", "base_filters": [{"column": "std_year", "operator": "=", "value": "2003"}], "measures": [{"id": "m1", "label": "Kayıt Sayısı", "column": "*", "aggregation": "count"}], "style": {"color_scheme": "monochrome", "colors": ["#0000FF"]}}

Örnek 4b - Tek renk yatay bar grafik:
{"title": "Şubelere Göre Kayıtlar", "description": "Şubelere göre kayıt sayısı.", "chart_family": "bar", "orientation": "horizontal", "x_dimension": "branchx", "x_role": "category", "measures": [{"id": "m1", "label": "Kayıt Sayısı", "column": "*", "aggregation": "count"}], "style": {"color_scheme": "monochrome"}}

Örnek 5 - Çok ölçülü distinct bar grafik:
{"title": "Günlük Tekil Müşteriler", "description": "Günlere göre tekil müşteri sayıları.", "chart_family": "bar", "orientation": "vertical", "x_dimension": "std_day", "x_role": "time", "time_grain": "day", "group_mode": "grouped", "measures": [{"id": "m1", "label": "Tüm Müşteriler", "column": "customer", "aggregation": "count_distinct"}, {"id": "m2", "label": "Puanlı Müşteriler", "column": "customer", "aggregation": "count_distinct", "filters": [{"column": "puan", "operator": ">", "value": "0"}]}, {"id": "m3", "label": "Durumu 00 Olmayanlar", "column": "customer", "aggregation": "count_distinct", "filters": [{"column": "actionstatus", "operator": "!=", "value": "00"}]}]}

Örnek 6 - Ürün bazlı maliyet vs satış fiyatı scatter:
{"title": "Maliyet ve Satış Fiyatı", "description": "Her nokta bir ürünün üretim maliyetini ve ortalama satış fiyatını gösterir. Köşegenin üstündeki ürünler maliyetinin üzerinde satılmaktadır.", "chart_family": "scatter", "x_dimension": "uretim_maliyet", "x_role": "numeric", "label_dimension": "aciklama", "measures": [{"id": "m1", "label": "Ortalama Satış Fiyatı", "column": "satis_birim_fiyat", "aggregation": "avg"}], "presentation": {"identity_line": {"enabled": true, "label": "x=y"}}}

Örnek 7 - Combo bar + line:
{"title": "Karlılık ve Maliyet", "description": "Çubuklar ürünlerin ortalama karlılığını, çizgi ise ortalama üretim maliyetini gösterir. Karlılığı yüksek ama maliyeti de yüksek ürünler bu grafikte kolayca ayırt edilir.", "chart_family": "combo", "x_dimension": "aciklama", "x_role": "category", "measures": [{"id": "m1", "label": "Ortalama Karlılık", "column": "birim_karlılık", "aggregation": "avg", "chart_type": "bar", "axis": "primary", "top_n": 15, "sort_direction": "desc"}, {"id": "m2", "label": "Ortalama Üretim Maliyeti", "column": "uretim_maliyet", "aggregation": "avg", "chart_type": "line", "axis": "secondary"}]}

Örnek 8 - En zararlı ürünler:
{"title": "En Zararlı 15 Ürün", "description": "Ortalama karlılığı en düşük 15 ürünü gösterir. Sıfır çizgisinin altındaki ürünler zarar etmektedir.", "chart_family": "bar", "orientation": "vertical", "x_dimension": "aciklama", "x_role": "category", "measures": [{"id": "m1", "label": "Ortalama Karlılık", "column": "birim_karlılık", "aggregation": "avg", "top_n": 15, "sort_direction": "asc"}], "presentation": {"reference_line": {"axis": "y", "value": 0, "label": "Karlılık Eşiği"}}}

Örnek 9 - Treemap (hiyerarşik dağılım):
{"title": "Kategori ve Alt Kategori Satışları", "description": "Satışların kategori ve alt kategorilere dağılımını gösterir. Kutunun büyüklüğü satış payını yansıtır.", "chart_family": "treemap", "x_dimension": "category", "breakout_dimension": "sub_category", "x_role": "category", "group_mode": "single", "measures": [{"id": "m1", "label": "Satış", "column": "sales", "aggregation": "sum"}]}

Örnek 10 - Heatmap (çapraz yoğunluk):
{"title": "Saat ve Gün Yoğunluğu", "description": "Siparişlerin günlere ve saatlere göre yoğunluğunu gösterir. Koyu hücreler en yoğun zamanlardır.", "chart_family": "heatmap", "x_dimension": "order_hour", "breakout_dimension": "order_day", "x_role": "category", "measures": [{"id": "m1", "label": "Sipariş Sayısı", "column": "*", "aggregation": "count"}]}

Örnek 11 - Waterfall (kümülatif değişim):
{"title": "Aylık Gelir Değişimi", "description": "Gelirin aydan aya nasıl arttığını veya azaldığını gösterir. Her çubuk o ayın katkısını yansıtır.", "chart_family": "waterfall", "x_dimension": "month", "x_role": "time", "time_grain": "month", "measures": [{"id": "m1", "label": "Gelir", "column": "revenue", "aggregation": "sum"}]})";

// The same twelve cases in English, with titles, labels and some column names translated:
// uretim_maliyet becomes production_cost, while puan stays. In example 6 a product that costs 80
// and sells for 100 on average lies at (80, 100), above the x=y line. In example 8 "asc" with
// top_n 15 keeps the fifteen lowest averages, and the line at 0 parts loss from profit. Filter
// values are written as strings; the status "00" needs this, since a JSON number cannot start with
// a superfluous zero.
const char* const kExamplesEn = R"(Example 1 - Bar chart with reference line:
{"title": "Sales by Country", "description": "Compares the total sales of the countries. The red line marks the target of 500; countries above it have passed the target.", "chart_family": "bar", "orientation": "vertical", "x_dimension": "country", "x_role": "category", "measures": [{"id": "m1", "label": "Sales", "column": "sales", "aggregation": "sum"}], "presentation": {"reference_line": {"axis": "y", "value": 500, "label": "Target"}}}

Example 2 - Chart with value labels:
{"title": "Revenue Trend", "description": "Revenue over time.", "chart_family": "line", "x_dimension": "date", "x_role": "time", "time_grain": "month", "measures": [{"id": "m1", "label": "Revenue", "column": "revenue", "aggregation": "sum"}], "presentation": {"annotate_last_point": true}}

Example 3 - Pie chart with year filter:
{"title": "2003 City Share", "description": "Record count by city in 2003.", "chart_family": "pie", "x_dimension": "city", "x_role": "category", "base_filters": [{"column": "std_year", "operator": "=", "value": "2003"}], "measures": [{"id": "m1", "label": "Count", "column": "*", "aggregation": "count"}]}

Example 4 - Single-color blue vertical bar chart:
{"title": "2003 Records by City", "description": "Record count by city in 2003.", "chart_family": "bar", "orientation": "vertical", "x_dimension": "city", "x_role": "category", "base_filters": [{"column": "std_year", "operator": "=", "value": "2003"}], "measures": [{"id": "m1", "label": "Count", "column": "*", "aggregation": "count"}], "style": {"color_scheme": "monochrome", "colors": ["#0000FF"]}}

Example 4b - Single-color horizontal bar chart:
{"title": "Records by Branch", "description": "Record count by branch.", "chart_family": "bar", "orientation": "horizontal", "x_dimension": "branchx", "x_role": "category", "measures": [{"id": "m1", "label": "Count", "column": "*", "aggregation": "count"}], "style": {"color_scheme": "monochrome"}}

Example 5 - Multi-measure distinct bar chart:
{"title": "Daily Distinct Customers", "description": "Distinct customer counts by day.", "chart_family": "bar", "orientation": "vertical", "x_dimension": "std_day", "x_role": "time", "time_grain": "day", "group_mode": "grouped", "measures": [{"id": "m1", "label": "All Customers", "column": "customer", "aggregation": "count_distinct"}, {"id": "m2", "label": "Customers with Points", "column": "customer", "aggregation": "count_distinct", "filters": [{"column": "puan", "operator": ">", "value": "0"}]}, {"id": "m3", "label": "Status Other Than 00", "column": "customer", "aggregation": "count_distinct", "filters": [{"column": "actionstatus", "operator": "!=", "value": "00"}]}]}

Example 6 - Product cost vs selling price scatter:
{"title": "Cost vs Selling Price", "description": "Each point shows a product's production cost and its average selling price. Products above the diagonal sell above their cost.", "chart_family": "scatter", "x_dimension": "production_cost", "x_role": "numeric", "label_dimension": "product_name", "measures": [{"id": "m1", "label": "Average Selling Price", "column": "selling_price", "aggregation": "avg"}], "presentation": {"identity_line": {"enabled": true, "label": "x=y"}}}

Example 7 - Combo bar + line:
{"title": "Profit and Cost", "description": "Bars show the average profit of the products and the line their average production cost. Products that are profitable but also costly stand out here.", "chart_family": "combo", "x_dimension": "product_name", "x_role": "category", "measures": [{"id": "m1", "label": "Average Profit", "column": "profit", "aggregation": "avg", "chart_type": "bar", "axis": "primary", "top_n": 15, "sort_direction": "desc"}, {"id": "m2", "label": "Average Production Cost", "column": "production_cost", "aggregation": "avg", "chart_type": "line", "axis": "secondary"}]}

Example 8 - Least profitable items:
{"title": "15 Least Profitable Items", "description": "Shows the 15 items with the lowest average profit. Items below the zero line are losing money.", "chart_family": "bar", "orientation": "vertical", "x_dimension": "product_name", "x_role": "category", "measures": [{"id": "m1", "label": "Average Profit", "column": "profit", "aggregation": "avg", "top_n": 15, "sort_direction": "asc"}], "presentation": {"reference_line": {"axis": "y", "value": 0, "label": "Profitability Threshold"}}}

Example 9 - Treemap (hierarchical share):
{"title": "Sales by Category and Sub-category", "description": "Shows how sales split into categories and sub-categories. The size of a box reflects its share of sales.", "chart_family": "treemap", "x_dimension": "category", "breakout_dimension": "sub_category", "x_role": "category", "group_mode": "single", "measures": [{"id": "m1", "label": "Sales", "column": "sales", "aggregation": "sum"}]}

Example 10 - Heatmap (cross-dimensional density):
{"title": "Orders by Hour and Day", "description": "Shows how orders concentrate over days and hours. Darker cells are the busiest times.", "chart_family": "heatmap", "x_dimension": "order_hour", "breakout_dimension": "order_day", "x_role": "category", "measures": [{"id": "m1", "label": "Orders", "column": "*", "aggregation": "count"}]}

Example 11 - Waterfall (cumulative change):
{"title": "Monthly Revenue Change", "description": "Shows how revenue rises or falls from month to month. Each bar is that month's contribution.", "chart_family": "waterfall", "x_dimension": "month", "x_role": "time", "time_grain": "month", "measures": [{"id": "m1", "label": "Revenue", "column": "revenue", "aggregation": "sum"}]})";

}  // namespace

// Returns a finished prompt as text; nothing is sent or parsed here. Mode "intent" asks whether
// the request calls for text or a chart, and for a rough chart plan. The other path asks for the
// specification and can carry a plan passed in as intent_payload. The arguments are joined in by
// concatenation, with no placeholders, so braces or percent signs in a request need no escaping
// and change nothing else in the prompt. sample_data and intent_payload have no effect in intent
// mode.
std::string get_single_chart_prompt(const SingleChartArgs& args) {
  // The comparison is exact: "tr" selects Turkish, while "TR", "tr-TR" or an empty string select
  // English. This one flag drives the headings, skeletons, rules and examples, so the fixed parts
  // of a prompt agree in language.
  const bool tr = args.lang == "tr";
  // Text that is blank gives an empty block, so a first request without earlier conversation
  // doesn't show a heading with nothing below it. The chart context that follows is handled the
  // same way.
  const std::string context_block =
      labelled_block(tr ? "Konuşma Bağlamı" : "Conversation Context", args.conversation_context);
  // The edit_mode rules depend on this block: several are worded for the case that a current chart
  // context is there, such as keeping the family when just the style changes. They use the words
  // of this heading, so a new heading means rewording those rules in both languages.
  const std::string current_chart_block =
      labelled_block(tr ? "Mevcut Grafik Bağlamı (JSON)" : "Current Chart Context (JSON)", args.current_chart_context);
  // Printed without a heading, unlike the two blocks before it, so the caller's text has to make
  // clear by itself what it is. The intent rules tell the model to read these hints first but to
  // put real dataset columns in the JSON.
  const std::string semantic_block = py::strip(args.semantic_text);
  // A short reminder that both rule lists print as the available columns. It holds at most ten
  // names: with twelve columns it shows the first ten followed by ", ...". The full columns_text
  // is also printed in both prompts, so the later names remain visible to the model.
  const std::string hint = column_hint(args.columns_text);
  // The three line breaks are written even when a block is empty. With all three blocks empty this
  // is three newlines, and the two that follow it in both prompts make five, which leaves four
  // blank lines between the request and the column heading. A block with text fills its own line,
  // so the order stays conversation, current chart, semantic hints.
  const std::string context_lines = "\n" + context_block + "\n" + current_chart_block + "\n" + semantic_block;

  std::string prompt;
  // Another exact comparison: an unknown mode, or "Intent" with a capital, is not reported and
  // goes on to the specification prompt below.
  if (args.mode == "intent") {
    // The parentheses around each language choice are needed because + binds more tightly than ?:,
    // and the leading std::string lets + work on the character pointers that follow. Nothing is
    // inserted between the identity text and the instruction, so a line break there has to come
    // from the end of the identity text. The columns are printed before the rules because one rule
    // points back to "the column list above".
    prompt = std::string(tr ? VEXORANT_IDENTITY_TR : VEXORANT_IDENTITY_EN) +
             (tr ? "Kullanıcı mesajını yorumla ve SADECE TEK BİR JSON döndür.\n"
                   "ASLA GRAFİK KODU (PYTHON/PLOTLY) ÜRETME.\n"
                 : "Interpret user request and return ONLY ONE JSON.\n"
                   "NEVER GENERATE CHART CODE (PYTHON/PLOTLY).\n") +
             "\n" + (tr ? kIntentSkeletonTr : kIntentSkeletonEn) + "\n\n" +
             (tr ? "Kullanıcı İsteği: " : "User Request: ") + args.user_request + context_lines + "\n\n" +
             (tr ? "Veri Kolonları:\n" : "Dataset Columns:\n") + args.columns_text + "\n\n" +
             (tr ? "KRİTİK KURALLAR:\n" : "CRITICAL RULES:\n") + join_lines(intent_rules(tr, hint));
    // Trimming touches just the two ends; blank lines inside stay. The tail of this prompt is the
    // column hint, so if that is empty, the space after "Available columns:" goes too. Returning
    // here keeps the plan, the data summary and the examples out of the intent prompt.
    return py::strip(prompt);
  }

  // Stays empty when there is no plan. The specification prompt then has four newlines between the
  // skeleton and the request, three before the place of the plan and one after it, which show as
  // three blank lines.
  std::string intent_block;
  // A missing payload and a zero-length one both count as no plan, so no heading appears for them.
  // The order of the tests matters: reading through an optional that holds nothing is undefined
  // behaviour, and && stops before that happens.
  if (args.intent_payload && !args.intent_payload->empty()) {
    // The heading is in both languages at once, so the Turkish rules, which say "Kesinleşmiş
    // Plan", and the English ones, which say "Locked Plan", both have something to point to. The
    // payload is trimmed but not parsed: its chart_family, edit_mode and base_filters reach the
    // model as the caller wrote them, and the rules ask the model to keep to them.
    intent_block = "Kesinleşmiş Grafik Planı / Locked Plan:\n" + py::strip(*args.intent_payload);
  }
  // The rules are put together ahead of the prompt because the groups need a loop, whereas the
  // flat intent list fits into the expression with one join_lines call.
  std::string rules = tr ? "KRİTİK KURALLAR:\n" : "CRITICAL RULES:\n";
  // The returned vector is a temporary, and the range-based for keeps it alive until the loop
  // ends, so the reference to each group stays valid. The vector's order is the printed order,
  // which puts the priority rules first.
  for (const Section& section : spec_rules(tr, hint)) {
    // The text so far ends with a newline, from the title at first and from the previous group
    // later, so the leading newline here becomes a blank line before each heading. The prompt thus
    // reads "CRITICAL RULES:", a blank line, "── Priority Rules (NEVER violate) ──", and then the
    // bullets of that group.
    rules += "\n" + section.heading + "\n" + join_lines(section.rules) + "\n";
  }
  // The order carries meaning. The skeleton comes before the rules because the first rule asks for
  // "the JSON format above", and the plan and the request are known by the time the rules mention
  // them. The examples close the prompt. The summary heading follows the columns after a single
  // newline and is printed even when sample_data is empty. As in the intent prompt, nothing
  // separates the identity text from the instruction.
  prompt = std::string(tr ? VEXORANT_IDENTITY_TR : VEXORANT_IDENTITY_EN) +
           (tr ? "Aşağıdaki plana göre SADECE metric_spec JSON'u döndür.\n"
                 "ASLA GRAFİK KODU (PYTHON/PLOTLY) ÜRETME. ASLA response_mode veya metric_spec SARMALAMASI YAPMA.\n"
                 "SADECE İÇERİĞİ DÖNDÜR.\n"
               : "Create a metric_spec JSON based on the following plan.\n"
                 "NEVER GENERATE CHART CODE (PYTHON/PLOTLY). NEVER WRAP with response_mode or metric_spec.\n"
                 "RETURN ONLY THE CONTENT.\n") +
           "\n" + spec_skeleton(tr) + "\n\n\n" + intent_block + "\n" + (tr ? "Kullanıcı İsteği: " : "User Request: ") +
           args.user_request + context_lines + "\n\n" + (tr ? "Veri Kolonları:\n" : "Dataset Columns:\n") +
           args.columns_text + "\n" + (tr ? "Veri Özeti:\n" : "Dataset Summary:\n") + args.sample_data + "\n\n" +
           rules + "\n" + (tr ? "ÖRNEKLER:\n" : "EXAMPLES:\n") + (tr ? kExamplesTr : kExamplesEn);
  // This prompt ends with the closing brace of the last example, so trimming can change just its
  // start, where the identity text stands. The request, the columns and the summary in the middle
  // keep the white space they came with.
  return py::strip(prompt);
}

}  // namespace vx::ai::prompts
