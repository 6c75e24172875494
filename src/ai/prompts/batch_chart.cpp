// The batch prompt: several different chart specifications for one dataset as one JSON array.
#include "ai/prompts/prompt_text.h"
#include "ai/prompts/prompts.h"

#include "platform/py/str_methods.h"

namespace vx::ai::prompts {
namespace {

// Shown to the model as a pattern, so the three specs follow the diversity rules themselves: bar,
// line and pie, over country, order_date and category, with the palettes vivid, ocean and pastel.
// The first spec spells out empty fields such as breakout_dimension, while the later two leave
// fields out. The text has no newline at its end, so get_batch_chart_prompt adds one before the
// rules. A closing parenthesis followed directly by a double quote would end this raw string, so
// that pair must not occur in the JSON.
const char* const kExampleArrayTr = R"([
  {
    "title": "Ülkelere Göre Toplam Satış",
    "description": "Her ülkenin toplam satışını karşılaştırır; en çok satış yapılan ülkeler öne çıkar.",
    "chart_family": "bar",
    "orientation": "vertical",
    "x_dimension": "country",
    "x_role": "category",
    "time_grain": "",
    "breakout_dimension": "",
    "group_mode": "single",
    "base_filters": [],
    "measures": [{"id": "m1", "label": "Toplam Satış", "column": "sales", "aggregation": "sum", "role": "value", "axis": "primary"}],
    "style": {"palette": "vivid"},
    "presentation": {}
  },
  {
    "title": "Aylık Gelir Trendi",
    "description": "Gelirin aydan aya nasıl değiştiğini gösterir.",
    "chart_family": "line",
    "x_dimension": "order_date",
    "x_role": "time",
    "time_grain": "month",
    "group_mode": "single",
    "measures": [{"id": "m1", "label": "Gelir", "column": "revenue", "aggregation": "sum", "role": "value", "axis": "primary"}],
    "style": {"palette": "ocean"},
    "presentation": {"annotate_last_point": true}
  },
  {
    "title": "Kategori Pay Dağılımı",
    "description": "Kayıtların kategorilere göre payını gösterir.",
    "chart_family": "pie",
    "x_dimension": "category",
    "x_role": "category",
    "measures": [{"id": "m1", "label": "Kayıt Sayısı", "column": "*", "aggregation": "count", "role": "value", "axis": "primary"}],
    "style": {"palette": "pastel"}
  }
])";

// The same three specs in the same order as the Turkish array; only titles, descriptions and
// measure labels are translated. Keys, enumerated values and column names are identical in both,
// so a change to the structure has to be made in both arrays or the two languages teach different
// formats.
const char* const kExampleArrayEn = R"([
  {
    "title": "Total Sales by Country",
    "description": "Compares the total sales of each country; the strongest markets stand out.",
    "chart_family": "bar",
    "orientation": "vertical",
    "x_dimension": "country",
    "x_role": "category",
    "time_grain": "",
    "breakout_dimension": "",
    "group_mode": "single",
    "base_filters": [],
    "measures": [{"id": "m1", "label": "Total Sales", "column": "sales", "aggregation": "sum", "role": "value", "axis": "primary"}],
    "style": {"palette": "vivid"},
    "presentation": {}
  },
  {
    "title": "Monthly Revenue Trend",
    "description": "Shows how revenue changes from month to month.",
    "chart_family": "line",
    "x_dimension": "order_date",
    "x_role": "time",
    "time_grain": "month",
    "group_mode": "single",
    "measures": [{"id": "m1", "label": "Revenue", "column": "revenue", "aggregation": "sum", "role": "value", "axis": "primary"}],
    "style": {"palette": "ocean"},
    "presentation": {"annotate_last_point": true}
  },
  {
    "title": "Category Share",
    "description": "Shows the share of records in each category.",
    "chart_family": "pie",
    "x_dimension": "category",
    "x_role": "category",
    "measures": [{"id": "m1", "label": "Count", "column": "*", "aggregation": "count", "role": "value", "axis": "primary"}],
    "style": {"palette": "pastel"}
  }
])";

// One titled group of rules. batch_rules fills it and get_batch_chart_prompt flattens it to text,
// so the order in the vector is the order in the prompt.
struct Section {
  // A plain pointer that owns nothing: it must refer to text that outlives the section, as the
  // string literals in batch_rules do.
  const char* heading;
  // Each entry is one bullet with its own leading dash and no trailing newline, since join_lines
  // puts the newlines between entries. They are owned strings because the family list and the
  // column hint are assembled at run time.
  std::vector<std::string> rules;
};

// Builds the whole rule text for one language as an ordered list of sections. Both branches hold
// the same sections in the same order, so a rule added to one needs its counterpart in the other.
// The hint goes in unchanged at the end of the last bullet; with an empty hint that bullet still
// appears, with nothing after its colon.
std::vector<Section> batch_rules(bool tr, const std::string& hint) {
  // The family names are JSON values, not prose, so one copy serves both languages. Two constants
  // make two prompt lines: the leading spaces indent them under their bullet, and the comma at the
  // end of this one carries the list on to the next.
  const char* families_1 = "  bar, line, area, pie, scatter, histogram, funnel, heatmap, combo, treemap,";
  // End of the list, hence no trailing comma. A family added to these constants reaches both
  // languages, but a usage rule for it has to be written in each branch.
  const char* families_2 = "  sunburst, bubble, waterfall, radar, violin, box, gauge, map_choropleth, map_scatter";
  if (tr) {
    // Adjacent literals without a comma between them join into one bullet. A comma dropped between
    // two bullets therefore still compiles and silently merges them, and a stray one splits a
    // sentence in two. The family bullet starts with an explicit std::string because two char
    // pointers can't be added with +.
    return {
        {"── Öncelikli Kurallar (ASLA ihlal etme) ──",
         {"- x_dimension, breakout_dimension ve measures[].column için yalnızca aşağıdaki kolonları kullan; "
          "uydurma, kısaltılmış veya türetilmiş ad kullanma.",
          "- measures[].column içinde \"*\" kullanılabilir (tüm satırları say).",
          "- Her spec'te hem title hem description bulunmalıdır.",
          "- description bir veya iki kısa doğal cümledir; count_distinct, base_filters, metric_spec ve SQL "
          "jargonu gibi teknik terimler yasaktır.",
          "- Sadece JSON dizisini döndür; dizinin dışında açıklama yazma."}},
        {"── Çeşitlilik ──",
         {std::string("- Her spec farklı bir chart_family kullanmalı. Desteklenen aileler:\n") + families_1 + "\n" +
              families_2,
          "- Her spec farklı bir x_dimension ve farklı bir ölçü kullanmalı.",
          "- Her spec farklı bir palette kullanmalı: \"vivid\", \"ocean\", \"pastel\", \"vibrant\" veya \"bold\"."}},
        {"── Grafik Ailesi Kullanım Kuralları ──",
         {"- heatmap: iki kategori boyutu gerekir (x_dimension ve breakout_dimension).",
          "- treemap ve sunburst: hiyerarşik kategoriler; x_dimension üst seviye, breakout_dimension opsiyonel alt "
          "seviye.",
          "- bubble: x_role \"numeric\" ve iki sayısal alan; ilk ölçü boyut, ikinci ölçü renk; label_dimension "
          "noktaları isimlendirir.",
          "- waterfall: zaman içinde veya sıralı kategorilerde artış ve azalışlar; x_role \"category\" veya "
          "\"time\".",
          "- radar: çok boyutlu karşılaştırma; x_dimension kategori ekseni; birden çok ölçü olabilir.",
          "- violin ve box: dağılım analizi; x_dimension kategori, ölçü sayısal bir kolonu gösterir.",
          "- gauge: tek bir sayısal özet değer; aggregation genellikle sum veya avg; tam olarak bir ölçü.",
          "- map_choropleth: ülke düzeyinde coğrafi dağılım; x_dimension ülke adları veya ISO kodları içerir.",
          "- map_scatter: şehir veya koordinat düzeyinde dağılım; veri setinde std_lat ve std_lon ya da bir şehir "
          "adı kolonu gerekir."}},
        {"── x_role, time_grain, group_mode ──",
         {"- x_role: tarih veya zaman kolonu \"time\", metin veya kategori \"category\", iki sayısal alanın "
          "scatter'ı \"numeric\".",
          "- time_grain: x_role \"time\" ise doldurulur: \"day\", \"week\", \"month\", \"quarter\", \"year\"; zaman "
          "ekseni yoksa boş.",
          "- group_mode: tek ölçü \"single\", yan yana birden çok ölçü \"grouped\", üst üste veya yüzde "
          "\"stacked\"."}},
        {"── Filtreler ──",
         {"- base_filters yalnızca tüm grafiğin koşullarını içerir; tek bir ölçünün koşulu o ölçünün filters "
          "alanına yazılır.",
          "- Kullanıcı odağında unique, distinct, tekil veya benzersiz geçiyorsa o ölçünün aggregation değeri "
          "count_distinct olur.",
          "- Semantik ipuçları varsa önce onları yorumla, ama JSON'da yalnızca gerçek veri seti kolonlarını "
          "kullan."}},
        {"── Sıralama ve özel grafikler ──",
         {"- \"en yüksek / top N\": o ölçüde top_n ve sort_direction=\"desc\".",
          "- \"en düşük / bottom N\": o ölçüde top_n ve sort_direction=\"asc\".",
          "- Bar ve çizgi birlikte: chart_family=\"combo\", her ölçü için chart_type, karşılaştırma serisi için "
          "axis=\"secondary\".",
          "- İki sayısal alanın scatter'ı: x_role=\"numeric\", noktaların kimliği için label_dimension; birim "
          "karşılaştırmalarında avg kullan."}},
        {"── orientation ──",
         {"- Bar grafiklerde orientation zorunludur: \"vertical\" (varsayılan) veya \"horizontal\"; diğer ailelere "
          "eklenmez."}},
        {"── Presentation ──",
         {"- show_labels yalnızca faydalıysa: \"end\" (bar ucu), \"inside\" veya \"all\"; zorunlu değil.",
          "- Hedef veya eşik anlamlıysa reference_line: {\"axis\":\"y\",\"value\":100,\"label\":\"Hedef\"}",
          "- Anlamlıysa scatter için x=y köşegen çizgisi identity_line: {\"enabled\":true,\"label\":\"x=y\"}",
          "- Faydalıysa line ve area grafiklerde annotate_last_point true.",
          "- Anlamlıysa bar üzerinde trend çizgisi için overlay_line true.",
          "- quadrants scatter grafiğini dört bölgeye ayırır; bölge adları kullanıcının isteğinden gelir; "
          "threshold_mode \"median\" veya \"midrange\" (görsel olarak eşit bölgeler için midrange); istenmezse "
          "etiketler boş kalır.",
          "- Mevcut kolonlar: " + hint}},
    };
  }
  // Reached for every language but Turkish. Field names and enumerated values match the branch
  // above, while sample labels are translated, such as Hedef there and Target here. The rule on
  // distinct counts names two trigger words here and four in Turkish, which adds its own words to
  // the English ones.
  return {
      {"── Priority Rules (NEVER violate) ──",
       {"- Use only the columns listed below in x_dimension, breakout_dimension and measures[].column; no invented, "
        "shortened or derived names.",
        "- \"*\" may be used only in measures[].column (count all rows).",
        "- Every spec must have both title and description.",
        "- description is one or two short natural sentences; technical terms such as count_distinct, base_filters, "
        "metric_spec and SQL jargon are forbidden.",
        "- Return only the JSON array, with no explanation outside it."}},
      {"── Diversity ──",
       {std::string("- Every spec must use a different chart_family. Supported families:\n") + families_1 + "\n" +
            families_2,
        "- Every spec must use a different x_dimension and a different measure.",
        "- Every spec must use a different palette: \"vivid\", \"ocean\", \"pastel\", \"vibrant\" or \"bold\"."}},
      {"── Chart Family Usage Rules ──",
       {"- heatmap: needs two category dimensions (x_dimension and breakout_dimension).",
        "- treemap and sunburst: hierarchical categories; x_dimension is the top level, breakout_dimension the "
        "optional sub-level.",
        "- bubble: x_role \"numeric\" with two numeric fields; the first measure is the size, the second the colour; "
        "label_dimension names the points.",
        "- waterfall: increases and decreases over time or over ordered categories; x_role \"category\" or "
        "\"time\".",
        "- radar: multi-dimensional comparison; x_dimension is the category axis; several measures are allowed.",
        "- violin and box: distribution analysis; x_dimension is a category, the measure points to a numeric "
        "column.",
        "- gauge: one numeric summary value; aggregation usually sum or avg; exactly one measure.",
        "- map_choropleth: country-level geographic distribution; x_dimension holds country names or ISO codes.",
        "- map_scatter: city- or coordinate-level distribution; the dataset needs std_lat and std_lon or a city name "
        "column."}},
      {"── x_role, time_grain, group_mode ──",
       {"- x_role: a date or time column gives \"time\", text or category \"category\", a scatter of two numeric "
        "fields \"numeric\".",
        "- time_grain: filled when x_role is \"time\": \"day\", \"week\", \"month\", \"quarter\", \"year\"; empty "
        "without a time axis.",
        "- group_mode: one measure \"single\", several side by side \"grouped\", stacked or percentage "
        "\"stacked\"."}},
      {"── Filters ──",
       {"- base_filters holds only conditions of the whole chart; a condition of one measure goes into that "
        "measure's filters.",
        "- When the user's focus mentions unique or distinct, that measure's aggregation is count_distinct.",
        "- If semantic hints are present, interpret them first, but use only real dataset columns in the JSON."}},
      {"── Sorting and special charts ──",
       {"- \"highest / top N\": top_n and sort_direction=\"desc\" on that measure.",
        "- \"lowest / bottom N\": top_n and sort_direction=\"asc\" on that measure.",
        "- Bar and line together: chart_family=\"combo\", a chart_type per measure, axis=\"secondary\" for the "
        "comparison series.",
        "- Scatter of two numeric fields: x_role=\"numeric\", label_dimension for the points' identity; unit "
        "comparisons use avg."}},
      {"── orientation ──",
       {"- orientation is required for bar charts: \"vertical\" (default) or \"horizontal\"; not added for other "
        "families."}},
      {"── Presentation ──",
       {"- show_labels only when it helps: \"end\" (bar tip), \"inside\" or \"all\"; not mandatory.",
        "- reference_line when a target or threshold is meaningful: {\"axis\":\"y\",\"value\":100,\"label\":\"Target\"}",
        "- identity_line for a scatter's diagonal x=y line when meaningful: {\"enabled\":true,\"label\":\"x=y\"}",
        "- annotate_last_point true for line and area charts when it helps.",
        "- overlay_line true for a trend line over bars when meaningful.",
        "- quadrants splits a scatter into four regions; region names come from the user's request; threshold_mode "
        "\"median\" or \"midrange\" (midrange for visually equal quadrants); labels stay empty when none are asked "
        "for.",
        "- Available columns: " + hint}},
  };
}

}  // namespace

// Assembles the prompt in a fixed order: identity, task line, example array, rules, user focus,
// semantic block, columns, sample rows. The instructions thus come before the data. Arguments
// aren't shortened, so the prompt grows with them. An empty argument doesn't remove its label:
// without a request the focus label stays, with nothing behind it.
std::string get_batch_chart_prompt(const BatchChartArgs& args) {
  // Exact comparison: only the lower-case code selects Turkish, so "TR", "en" and an empty value
  // all give the English text.
  const bool tr = args.lang == "tr";
  // Stripped because it is written on the same line as its label; a leading newline would separate
  // the two.
  const std::string req = py::strip(args.user_request);
  // Text of whitespace alone becomes empty here and leaves just blank lines between the focus and
  // the columns.
  const std::string semantic_block = py::strip(args.semantic_text);
  // Short form of the column text that is also written out in full further down. The lines "-
  // sales (int)" and "- country (text)" give "- sales, - country". Beyond ten columns the hint is
  // cut, while the full list stays complete.
  const std::string hint = column_hint(args.columns_text);

  std::string rules;
  // The returned vector is a temporary, but the range-for keeps it alive until the loop ends, so
  // holding section by reference is valid.
  for (const Section& section : batch_rules(tr, hint)) {
    // Each section opens and closes with a newline, so one blank line separates neighbours. The
    // explicit std::string makes the first + a concatenation, because heading is a char pointer.
    rules += std::string("\n") + section.heading + "\n" + join_lines(section.rules) + "\n";
  }
  // Each choice by language sits in its own parentheses because ?: binds more weakly than +;
  // without them the rest of the sum would become part of one branch. The chart count is inserted
  // as text, so "6" gives "Generate 6 DIFFERENT chart specs". Since rules begins and ends with a
  // newline, the newlines added around it leave one blank line before the first heading and one
  // before the focus.
  std::string prompt =
      std::string(tr ? VEXORANT_IDENTITY_TR : VEXORANT_IDENTITY_EN) +
      (tr ? "Veri seti için " + args.chart_count + " adet FARKLI chart spec üret. Sadece JSON dizisi döndür.\n"
          : "Generate " + args.chart_count + " DIFFERENT chart specs for this dataset. Return JSON array only.\n") +
      "\n" +
      (tr ? "Örnek format (gerçek kolonlarla doldur, bu sadece yapı gösterimidir):\n"
          : "Example format (fill with real columns; this is structure only):\n") +
      (tr ? kExampleArrayTr : kExampleArrayEn) + "\n" + rules + "\n" + (tr ? "Kullanıcı Odağı: " : "User Focus: ") +
      req + "\n" + semantic_block + "\n\n" + (tr ? "Kolonlar:\n" : "Columns:\n") + args.columns_text + "\n\n" +
      (tr ? "Örnek Veri:\n" : "Sample Data:\n") + args.sample_data;
  // Removes whitespace left at the end by the sample data, or the newline after its label when
  // there is no sample data.
  return py::strip(prompt);
}

}  // namespace vx::ai::prompts
