// The dashboard wizard's architect prompt, in Turkish and English.
#include "ai/prompts/dashboard_wizard.h"

#include "platform/py/errors.h"
#include "platform/py/str.h"

namespace vx::ai::prompts {
namespace {

using vx::json::Json;

// Builds one prompt string from dataset records, candidate charts and two free texts. Dataset
// records are checked and flattened to plain text first, the charts are dumped as JSON, and both
// are set into a Turkish or English instruction text. A fixed JSON example of the expected answer
// closes the prompt, so the instructions must end where that example can follow. Nothing is kept
// between calls; a bad dataset record throws before any instruction text is put together.
const Json& required(const Json& record, const char* key) {
  if (!record.is_object()) throw py::TypeError("a dataset entry is not a record");
  auto it = record.find(key);
  // Presence alone is tested, so a key holding null passes and is handed on. The returned
  // reference points into the record and is valid only as long as that record lives.
  if (it == record.end()) throw py::TypeError(std::string("a dataset entry has no '") + key + "'");
  return *it;
}

// Strings are taken as they are, without JSON quotes; other values, such as a numeric id, go
// through py::str, so a dataset id may be text or a number.
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

std::string datasets_info(const Json& etl_metadata) {
  std::string out;
  // Metadata that is not an array counts as no datasets and gives empty text rather than an error;
  // the prompt then keeps its dataset heading with nothing under it.
  if (!etl_metadata.is_array()) return out;
  for (const Json& etl : etl_metadata) {
    // The order of these lookups decides which error is raised: a record lacking both "name" and
    // "columns" is reported for 'name'.
    const std::string name = text_of(required(etl, "name"));
    const std::string id = text_of(required(etl, "id"));
    // The key must exist, but its value may be something other than an array; the dataset is then
    // still listed, with an empty column list.
    const Json& columns = required(etl, "columns");
    std::string names;
    bool first = true;
    if (columns.is_array()) {
      for (const Json& c : columns) {
        // The comma depends on the entry's position and not on the text gathered so far, so an
        // empty first name followed by "b" gives ", b".
        if (!first) names += ", ";
        first = false;
        if (c.is_string())
          names += c.get<std::string>();
        else if (c.is_object() && c.contains("name"))
          names += text_of(c["name"]);
      }
    }
    // A record with name "Sales", id "e1" and columns ["a", {"name": "b"}] becomes the heading
    // "### DATASET: Sales (ID: e1)" and the line "Columns: a, b". The leading newline sets a blank
    // line between datasets.
    out += "\n### DATASET: " + name + " (ID: " + id + ")\nColumns: " + names + "\n";
  }
  return out;
}

// The answer's skeleton; list attributes hold their list as JSON text.
std::string skeleton(bool tr) {
  // These three labels are the only parts that vary with the language; keys, widget ids and types
  // stay the same. filter_label lands in JSON text nested inside a JSON string, so a quote in it
  // would need escaping twice, and one in the titles once.
  const std::string filter_label = tr ? "Ulke" : "Country";
  const std::string grid_title = tr ? "Detay Listesi" : "Detail Table";
  const std::string pivot_title = tr ? "Pivot Ozet" : "Pivot Summary";
  // In a raw literal the backslashes reach the model unchanged, which keeps the nested lists valid
  // as JSON strings. The literal ends at the first parenthesis followed directly by a quote, so
  // added text must not contain that pair. The ids named in interaction_matrix have to match ids
  // in layout.
  return R"({
  "css_preset": "powerbi",
  "interaction_matrix": {
    "widget_chart_main": {
      "widget_grid_1": "filter",
      "widget_pivot_1": "highlight"
    }
  },
  "layout": [
    {
      "id": "widget_stat_1",
      "x": 0, "y": 0, "w": 3, "h": 2,
      "data-widget-type": "Statistic",
      "data-etl-id": "dataset_id",
      "data-stat-operation": "sum",
      "data-stat-column": "COL_NAME",
      "data-custom-title": "KPI Title"
    },
    {
      "id": "widget_chart_main",
      "x": 0, "y": 2, "w": 6, "h": 4,
      "data-widget-type": "Chart",
      "data-chart-id": "ID_FROM_LIST",
      "data-etl-id": "dataset_id",
      "data-chart-is-hierarchy": "true",
      "data-chart-hierarchy": "[{\"column\": \"orderdate\", \"operation\": \"year\"}, {\"column\": \"orderdate\", \"operation\": \"month\"}, {\"column\": \"orderdate\", \"operation\": \"date\"}]",
      "data-interaction-mode": "filter"
    },
    {
      "id": "widget_filter_1",
      "x": 6, "y": 2, "w": 3, "h": 3,
      "data-widget-type": "Filter",
      "data-etl-id": "dataset_id",
      "data-filter-mode": "filter",
      "data-filter-config": "[{\"column\": \"std_country\", \"label\": \")" +
         filter_label + R"(\", \"type\": \"string\", \"operation\": \"full\"}]"
    },
    {
      "id": "widget_grid_1",
      "x": 0, "y": 9, "w": 12, "h": 4,
      "data-widget-type": "Grid",
      "data-etl-id": "dataset_id",
      "data-grid-columns": "[\"col1\", \"col2\", \"col3\"]",
      "data-grid-limit": "50",
      "data-grid-sync-column": "col1",
      "data-interaction-mode": "highlight",
      "data-show-title": "true",
      "data-custom-title": ")" +
         grid_title + R"("
    },
    {
      "id": "widget_pivot_1",
      "x": 0, "y": 13, "w": 6, "h": 4,
      "data-widget-type": "Pivot",
      "data-etl-id": "dataset_id",
      "data-pivot-rows": "[\"category\"]",
      "data-pivot-cols": "[\"status\"]",
      "data-pivot-value": "amount",
      "data-pivot-agg": "sum",
      "data-show-title": "true",
      "data-custom-title": ")" +
         pivot_title + R"("
    }
  ]
}
)";
}

// The same year, month, date list as data-chart-hierarchy in the skeleton, here without escaping
// because it stands in running text. Change the two together, or the rule and the example will
// disagree.
const char* const kDrillExample =
    R"([{"column": "orderdate", "operation": "year"}, {"column": "orderdate", "operation": "month"}, {"column": "orderdate", "operation": "date"}])";

}  // namespace

std::string get_dashboard_wizard_prompt(const Json& etl_metadata, const Json& available_charts,
                                        const std::string& dashboard_type, const std::string& custom_request,
                                        const std::string& lang) {
  const bool tr = lang == "tr";
  // Built before the language is chosen, since both texts insert the same dataset list. A
  // py::TypeError from a malformed record passes straight through to the caller.
  const std::string info = datasets_info(etl_metadata);
  json::DumpOptions options;
  options.indent = 2;
  options.ensure_ascii = false;
  const std::string charts_json = json::dumps(available_charts, options);
  std::string p;
  if (tr) {
    // Adjacent literals merge before any + is applied, so each + has a std::string on one side;
    // that is why kDrillExample is wrapped, as two character pointers cannot be added.
    // dashboard_type and custom_request go in verbatim, and an empty request leaves "****" on its
    // line.
    p = "\n## ROL: KIDEMLİ DASHBOARD MİMARI VE UX UZMANI\n\n"
        "Sen bir dashboard mimarısın. Görevin, en anlamlı hikayeyi anlatacak şekilde grafikleri 12 kolonluk "
        "GridStack düzenine yerleştirmektir.\n\n"
        "## GÖREV\n"
        "1. Verilen 'KULLANILABİLECEK GRAFİKLER' listesinden seçim yap.\n"
        "2. Bu grafikleri 'Statistic', 'Clock', 'AIInsight' veya 'Chart' widget'ları olarak yerleştir.\n"
        "3. **ÖNEMLİ:** Eğer bir grafik hiyerarşik bir veriyi (Tarih, Coğrafya, Kategori) temsil ediyorsa, ona "
        "**DRILL-DOWN** özelliği ekle.\n"
        "4. Dashboard içinde en az 1 adet **Filter** widget kullan. Gerekliyse **Grid** ve **Pivot** widget ekle.\n"
        "5. Çıktıda **interaction_matrix** ve **css_preset** alanlarını da üret.\n\n"
        "## DRILL-DOWN (HİYERARŞİ) KURALLARI (ZORUNLU)\n"
        "**1. TARİH ALANLARI İÇİN (İsminde 'Date', 'Tarih', 'Time' geçen kolonlar):**\n"
        "   - ❌ ASLA `full` operasyonunu kullanma.\n"
        "   - ✅ HER ZAMAN `year` -> `month` -> `date` (veya `year-month` -> `date`) sırasını kullan.\n"
        "   - Örnek: " + std::string(kDrillExample) + "\n"
        "**2. KATEGORİK ALANLAR İÇİN (Ülke, Şehir, Ürün):**\n"
        "   - Mantıksal bir hiyerarşi varsa kullan (ülke -> şehir), yoksa `full` kabul edilir.\n"
        "- Kullanılabilir operasyonlar: `year`, `quarter`, `month`, `year-month`, `date`, `full`, `first_letter`, "
        "`first_2`\n\n"
        "## TASARIM PRENSİPLERİ\n"
        "- **Üst Bölüm:** 3-4 adet 'Statistic' kartı (w:3 veya w:4, h:2).\n"
        "- **Orta Bölüm:** Ana grafikler (w:6 veya w:12, h:4 veya h:5).\n"
        "- En az bir filtre satırı oluştur (Filter widget).\n"
        "- Dashboard Tipi: **" + dashboard_type + "**\n"
        "- Kullanıcı Özel İsteği: **" + custom_request + "**\n\n"
        "## KULLANILABİLECEK GRAFİKLER\n" + charts_json + "\n"
        "Not: `suitability_score` alanı varsa daha yüksek skorlu chart'ları önceliklendir.\n\n"
        "## VERİ SETLERİ (Metadata)\n" + info + "\n"
        "## ÇIKTI FORMATI: SADECE JSON\n"
        "Yanıtın SADECE aşağıdaki formatta bir JSON objesi olmalıdır.\n\n";
  } else {
    // Mirrors the Turkish sections in the same order with the same inserted values, so a rule
    // changed in one branch needs the same change in the other. 'Tarih' stays in the date rule
    // because column names follow the data, not the prompt's language.
    p = "\n## ROLE: SENIOR DASHBOARD ARCHITECT & UX EXPERT\n\n"
        "You are a dashboard architect. Your task is to place charts on a 12-column GridStack layout in a way "
        "that tells the most meaningful story.\n\n"
        "## TASK\n"
        "1. Select charts from the 'AVAILABLE CHARTS' list.\n"
        "2. Arrange those charts as 'Statistic', 'Clock', 'AIInsight', or 'Chart' widgets.\n"
        "3. **IMPORTANT:** If a chart represents hierarchical data (Date, Geography, Category), add "
        "**DRILL-DOWN** to it.\n"
        "4. Use at least one **Filter** widget in the dashboard. Add **Grid** and **Pivot** widgets when needed.\n"
        "5. Include **interaction_matrix** and **css_preset** in the output.\n\n"
        "## DRILL-DOWN (HIERARCHY) RULES (MANDATORY)\n"
        "**1. FOR DATE COLUMNS (Columns with 'Date', 'Tarih', 'Time' in the name):**\n"
        "   - ❌ NEVER use the `full` operation.\n"
        "   - ✅ ALWAYS use the sequence `year` -> `month` -> `date` (or `year-month` -> `date`).\n"
        "   - Example: " + std::string(kDrillExample) + "\n"
        "**2. FOR CATEGORICAL COLUMNS (Country, City, Product):**\n"
        "   - Use a logical hierarchy when one exists (country -> city), otherwise `full` is acceptable.\n"
        "- Available operations: `year`, `quarter`, `month`, `year-month`, `date`, `full`, `first_letter`, "
        "`first_2`\n\n"
        "## DESIGN PRINCIPLES\n"
        "- **Top Section:** 3-4 'Statistic' cards (w:3 or w:4, h:2).\n"
        "- **Middle Section:** Main charts (w:6 or w:12, h:4 or h:5).\n"
        "- Create at least one filter row (Filter widget).\n"
        "- Dashboard Type: **" + dashboard_type + "**\n"
        "- User Request: **" + custom_request + "**\n\n"
        "## AVAILABLE CHARTS\n" + charts_json + "\n"
        "Note: If `suitability_score` exists, prioritize higher-scored charts.\n\n"
        "## DATASETS (Metadata)\n" + info + "\n"
        "## OUTPUT FORMAT: JSON ONLY\n"
        "Response MUST be ONLY a JSON object.\n\n";
  }
  // Both branches end with the output format heading, so the example must come directly after
  // them, with labels chosen by the same flag.
  return p + skeleton(tr);
}

}  // namespace vx::ai::prompts
