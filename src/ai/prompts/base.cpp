// The base chart-code prompt: the dataset's columns and sample and twelve rules for the code.
#include "ai/prompts/prompts.h"

#include <string_view>

namespace vx::ai::prompts {
namespace {

// Only `now` and `lang_name` are joined in here; `{columns_text}` and `{sample_data}` stay in the
// returned text as literal tokens for fill_placeholders to replace. Their spelling must match
// kColumns and kSample byte for byte, since a token that differs in one character would reach the
// model as plain text. Rule 12 takes its `time_dim` from the `runtime_x` of rule 11, so a renaming
// has to be made in both rules.
std::string template_tr(const std::string& now, const std::string& lang_name) {
  return "\n## BAĞLAM\n\nBugünün Tarihi: " + now +
         "\n\n**Veri Seti Sütunları:**\n{columns_text}\n\n**Örnek Veri (İlk 5 Satır ve İstatistikler):**\n{sample_data}\n\n"
         "## KOD ÜRETİMİ İÇİN KRİTİK KURALLAR (MUTLAKA UYUN)\n\n"
         "  1. **Figür hazır:** `fig` nesnesi zaten var; onu yeniden oluşturma, yalnızca iz (trace) ekle.\n"
         "  2. **Hazır nesneler:** `data` veri çerçevesi ile `go`, `pd` ve `np` kütüphaneleri tanımlıdır; hiçbir şey import etme.\n"
         "  3. **Dil:** Tüm metinler (başlıklar, eksenler) **" + lang_name + "** olmalıdır.\n"
         "  4. **Gösterim yasak:** Kod içinden `fig.show()` çağırma.\n"
         "  5. **🔴 VERİ ÖZETLEME (AGGREGATION) - ZORUNLU PERFORMANS KURALI 🔴:** Tarayıcının donmaması için binlerce ham satırı ASLA doğrudan çizme; veriyi özetle.\n"
         "     - Kategorik grafikler (bar, pie, funnel, treemap): grupla, en büyük 15 değeri tut, istersen kalanları tek bir 'Diğerleri' satırı olarak ekle.\n"
         "       - YANLIŞ: `go.Bar(x=data['kategori'])` (bin kategori tarayıcıyı çökertir)\n"
         "       - DOĞRU: `data.groupby('kategori')['deger'].sum().nlargest(15)`\n"
         "     - Zaman serileri (line, area): veri büyükse (örneğin 500 satırdan fazla) günlük, haftalık veya aylık yeniden örnekle (resample); en fazla 100-200 nokta hedefle.\n"
         "     - Scatter ve bubble: 1000 satırın üzerinde rastgele 1000 satırlık örnek al.\n"
         "     - Histogram: ham veri kullanılabilir; kütüphane kendisi gruplar.\n"
         "  6. **Kolon adları:** Yalnızca yukarıdaki listedeki kolonları kullan.\n"
         "  7. **Etiketler:** 20 karakterden uzun etiketleri ilk 20 karakter ve \"...\" olarak kısalt.\n"
         "  8. **Modern tasarım:** Renkler `rgb(237, 137, 54)`, `rgb(45, 212, 191)`, `rgb(37, 99, 235)` ve `rgb(15, 23, 42)`; layout'a başlık ve `rgba(255,255,255,0.9)` çizim arka planı ver.\n"
         "  9. **Birleşik grafikler:** Mümkünse bar ile trend çizgisi gibi birleşik grafikler kullan.\n"
         "  10. **Çapraz filtre uyumu:** Gösterilen x değeri veya etiket biçimlendirilmiş ya da kısaltılmış olsa bile her noktaya ham, kısaltılmamış, biçimlendirilmemiş değeri `customdata` olarak ver.\n"
         "     - 'Diğerleri' satırı 'None' veya boş `customdata` alır; tıklanınca hiçbir şeyi filtrelemez.\n"
         "  11. **Drill-down çalışma zamanı uyumu (yalnızca drill-down istenirse zorunlu):** x eksenini sabit bir kolona (`actiondate`, `std_date` gibi) bağlama.\n"
         "     - Kod önce `data` içinde varsa çalışma zamanındaki `x_column` kolonunu, yoksa bir yedek kolonu `runtime_x` olarak kullanır.\n"
         "     - Gruplama, zaman serilerinde de, `runtime_x` üzerine kurulur; bir kolonun tarih kısmına göre gruplama gibi sabit kalıplar drill-down seviyelerini bozar, kullanma.\n"
         "  12. **Çok serili trend kalıbı (veri setinden bağımsız):** Hiçbir alan adını (`model` gibi) sabit yazma.\n"
         "     - Roller: `series_dim` (kategorik seri), `time_dim` (`runtime_x`), `metric_col` (sayısal ölçü).\n"
         "     - Çok serili çizgi veya scatter grafiklerini seri ve zamana göre özetle; her seri için bir iz çiz; çok seri varsa okunabilirlik için ilk 10-15 seriyi tut.\n"
         "     - `customdata` her noktanın ham `time_dim` değerini tek boyutlu bir skaler olarak taşır.\n";
}

// Takes the same two arguments and leaves the same two tokens as template_tr, so get_base_prompt
// can swap one for the other. The texts are kept by hand and are not word-for-word translations:
// for time series this one prefers grouping by the date column and resamples only fine-grained
// data above 1000 rows, while the Turkish one resamples large data, with 500 rows as its example.
// A rule changed here does not change there.
std::string template_en(const std::string& now, const std::string& lang_name) {
  return "\n## CONTEXT\n\nToday's Date: " + now +
         "\n\n**Dataset Columns:**\n{columns_text}\n\n**Sample Data (First 5 Rows & Stats):**\n{sample_data}\n\n"
         "## CRITICAL RULES FOR CODE GENERATION (MUST FOLLOW)\n\n"
         "  1. **Figure exists:** The `fig` object already exists; do not create it again, only add traces to it.\n"
         "  2. **Predefined objects:** The data frame `data` and the libraries `go`, `pd` and `np` are defined; import nothing.\n"
         "  3. **Language:** All text must be in **" + lang_name + "**.\n"
         "  4. **No showing:** Do not call `fig.show()` from the code.\n"
         "  5. **🔴 DATA AGGREGATION - MANDATORY PERFORMANCE RULE 🔴:** NEVER plot thousands of raw rows directly, or the browser freezes; aggregate the data.\n"
         "     - Categorical charts (bar, pie, funnel, treemap): group, keep the 15 largest values, optionally add the rest as one 'Others' row.\n"
         "       - WRONG: `go.Bar(x=data['category'])` (a thousand categories crash the browser)\n"
         "       - CORRECT: `data.groupby('category')['value'].sum().nlargest(15)`\n"
         "     - Time series (line, area): prefer grouping by the date column, which keeps the data's own granularity; resample only extremely large (more than 1000 rows) and fine-grained (seconds or minutes) data; aim at no more than 100-200 points.\n"
         "     - Scatter and bubble: above 1000 rows, take a random sample of 1000 rows.\n"
         "     - Histogram: the raw data may be used; the library bins it.\n"
         "  6. **Column names:** Use only the columns in the list above.\n"
         "  7. **Labels:** Cut labels longer than 20 characters to their first 20 characters followed by \"...\".\n"
         "  8. **Modern design:** Colours `rgb(237, 137, 54)`, `rgb(45, 212, 191)`, `rgb(37, 99, 235)` and `rgb(15, 23, 42)`; give the layout a title and the plot background `rgba(255,255,255,0.9)`.\n"
         "  9. **Combined charts:** Where possible use combined charts, such as bars with a trend line.\n"
         "  10. **Cross-filter compatibility:** Even when the shown x value or label is formatted or shortened, give every point the raw, unshortened, unformatted value as `customdata`.\n"
         "     - The 'Others' row gets 'None' or an empty `customdata`, so that clicking it filters nothing.\n"
         "  11. **Drill-down run-time compatibility (required only when drill-down is asked for):** Do not bind the x axis to a fixed column (such as `actiondate` or `std_date`).\n"
         "     - The code first uses the run-time `x_column` when it is a column of `data`, else a fallback column, as `runtime_x`.\n"
         "     - Grouping, also for time series, is centred on `runtime_x`; avoid fixed patterns such as grouping by the date part of a column, they break the drill-down levels.\n"
         "  12. **Multi-series trend pattern (generic, independent of the dataset):** Hard-wire no field name (such as `model`).\n"
         "     - Roles: `series_dim` (categorical series), `time_dim` (`runtime_x`), `metric_col` (numeric measure).\n"
         "     - Aggregate multi-series lines or scatters by series and time, with one trace per series; cut many series to the top 10-15 for readability.\n"
         "     - `customdata` carries the raw `time_dim` value of every point as a one-dimensional scalar.\n";
}

// Both placeholders in one pass: inserted texts are never looked at again.
std::string fill_placeholders(const std::string& rules, const std::string& columns_text,
                              const std::string& sample_data) {
  // Both tokens are plain ASCII and neither is a prefix of the other, so at most one can match at
  // a position and the order of the two tests below does not matter.
  static constexpr std::string_view kColumns = "{columns_text}";
  static constexpr std::string_view kSample = "{sample_data}";
  std::string out;
  // An upper bound while each token occurs once, as in both templates: the tokens themselves are
  // dropped, so the result is shorter than this sum and the appends need no reallocation. With a
  // repeated token the string would simply grow.
  out.reserve(rules.size() + columns_text.size() + sample_data.size());
  // `i` counts bytes of `rules`, never of `out`. For rules "a{sample_data}b" and the sample
  // "x{columns_text}", "a" is copied, the token matches at 1, `i` moves on by 13 to 14 and "b"
  // follows: the result is "ax{columns_text}b", with the inserted token left as it is.
  std::size_t i = 0;
  while (i < rules.size()) {
    // A view of what is left, made without copying. When fewer bytes remain than a token has,
    // starts_with is false, so an opening brace near the end of the text is not read past.
    std::string_view rest(rules.data() + i, rules.size() - i);
    if (rest.starts_with(kColumns)) {
      out += columns_text;
      // Steps over the token in the rules, not over the inserted text, so an empty `columns_text`
      // still moves the scan forward and the loop ends.
      i += kColumns.size();
    } else if (rest.starts_with(kSample)) {
      out += sample_data;
      i += kSample.size();
    } else {
      // One byte at a time, which keeps the Turkish letters and the emoji whole: the bytes of a
      // multi-byte UTF-8 character are copied in order, and none of them can begin an ASCII token.
      // A brace that opens no token is copied like any other character.
      out += rules[i++];
    }
  }
  return out;
}

}  // namespace

// Column names and sample rows go in last and verbatim, so braces or Markdown in a dataset's
// values reach the prompt unchanged; an empty argument leaves its heading with nothing under it.
std::string get_base_prompt(const std::string& columns_text, const std::string& sample_data, const std::string& lang) {
  // An exact match: "TR", "tr-TR" and an empty string all get the English prompt.
  const bool tr = lang == "tr";
  // Chosen by the same flag as the template, so the language that rule 3 demands agrees with the
  // language the rules are written in.
  const std::string lang_name = tr ? "TÜRKÇE" : "ENGLISH";
  // Read again on each call, so two prompts for the same dataset can differ in this text.
  const std::string now = py::isoformat(prompt_now());
  return fill_placeholders(tr ? template_tr(now, lang_name) : template_en(now, lang_name), columns_text, sample_data);
}

}  // namespace vx::ai::prompts
