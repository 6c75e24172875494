// The playground's two prompts: whether a message wants a chart, and one SELECT statement with a
// fallback answer for a text question.
#include "ai/prompts/prompts.h"

#include "platform/py/str_methods.h"

namespace vx::ai::prompts {
namespace {

// Both languages label the optional blocks in Turkish.
std::string optional_block(const char* label, const std::string& text) {
  // Stripping serves only as the test: text made of blanks or newlines drops the label too, while
  // other text is inserted with its own surrounding whitespace intact.
  if (py::strip(text).empty()) return "";
  return std::string(label) + "\n" + text + "\n";
}

}  // namespace

// The result starts with a comma because it continues a column's description: header "Tutar" gives
// `, headed "Tutar" in the file`. The rule in get_text_answer_prompt that the file's headers are
// only descriptions relies on this wording, so keep the two in step.
std::string playground_column_header(std::string_view header, std::string_view lang) {
  // The view is copied into a std::string because a literal and a string_view cannot be joined
  // with +. Quotes inside the header are not escaped.
  if (lang == "tr") return ", dosyadaki başlığı \"" + std::string(header) + "\"";
  return ", headed \"" + std::string(header) + "\" in the file";
}

// Uses the columns, the two optional blocks and the message; unlike get_text_answer_prompt it
// leaves out sample_data and today's date, as choosing between chart and text does not draw on
// them.
std::string get_playground_intent_prompt(const PlaygroundArgs& args) {
  const bool tr = args.lang == "tr";
  // Statistics come before the conversation. If both are blank this is empty, and the columns are
  // followed directly by the user's message after two empty lines.
  const std::string blocks = optional_block("Veri istatistikleri:", args.semantic_text) +
                             optional_block("Konuşma bağlamı:", args.conversation_context);
  if (tr) {
    // The JSON keys and the values "chart" and "text" stay English in the Turkish prompt too, so
    // one reader can handle replies in either language. Chart needs an explicit wish for a visual;
    // unclear messages are steered to text.
    return "Sen bir veri analisti asistanısın. Kullanıcının mesajını analiz et ve SADECE şu JSON'u döndür:\n"
           "\n"
           "{\n"
           "  \"mode\": \"chart|text\",\n"
           "  \"reason\": \"kısa açıklama\"\n"
           "}\n"
           "\n"
           "KARAR KURALLARI:\n"
           "- \"göster\", \"çiz\", \"grafik\", \"görselleştir\", \"chart\", \"plot\", \"diyagram\" gibi kelimeler "
           "varsa → mode=chart\n"
           "- \"hangisi\", \"nedir\", \"kaçtır\", \"ne kadar\", \"söyle\", \"anlat\", \"listele\", \"neler var\", "
           "\"hangi kolonlar\", \"veri setinde ne var\" gibi soru veya bilgi istekleri → mode=text\n"
           "- \"en karlı X hangisi\", \"en yüksek X nedir\", \"kaç tane X var\" gibi tek cevap bekleyen sorular → "
           "mode=text\n"
           "- Açıkça görsel veya grafik istenmiyorsa → mode=text\n"
           "- Emin değilsen → mode=text\n"
           "\n"
           "Kolonlar:\n" +
           args.columns_text + "\n\n" + blocks + "\nKullanıcı mesajı: " + args.user_request +
           "\n\nSADECE JSON döndür, başka hiçbir şey yazma.";
  }
  // Reached for any language other than exactly "tr". The decision rules match the Turkish ones in
  // meaning and order, with trigger words suited to English messages, so edit both lists together.
  return "You are a data analyst assistant. Analyze the user's message and return ONLY this JSON:\n"
         "\n"
         "{\n"
         "  \"mode\": \"chart|text\",\n"
         "  \"reason\": \"short explanation\"\n"
         "}\n"
         "\n"
         "DECISION RULES:\n"
         "- Words such as \"show\", \"draw\", \"chart\", \"visualize\", \"plot\", \"graph\", \"diagram\" → "
         "mode=chart\n"
         "- Questions or information requests such as \"which\", \"what is\", \"how many\", \"tell me\", \"list\", "
         "\"what columns\", \"what data\" → mode=text\n"
         "- Questions expecting one answer, such as \"which X is most profitable\", \"what is the highest X\", "
         "\"how many X are there\" → mode=text\n"
         "- No explicit request for a visual or chart → mode=text\n"
         "- When in doubt → mode=text\n"
         "\n"
         "Columns:\n" +
         args.columns_text + "\n\n" + blocks + "\nUser message: " + args.user_request +
         "\n\nReturn ONLY JSON, nothing else.";
}

// {TABLE_NAME} is left in the returned text as a literal placeholder; nothing here replaces it.
// The model is told to repeat it in its SQL, so the real name has to be put in after the reply
// arrives.
std::string get_text_answer_prompt(const PlaygroundArgs& args) {
  const bool tr = args.lang == "tr";
  // Gives the model a fixed point for questions with relative dates such as "last month". It is
  // read from prompt_now(), so the text can differ between days for equal arguments.
  const std::string today = py::strftime(prompt_now(), "%Y-%m-%d");
  std::string blocks;
  // The blank test is repeated out here because the extra leading newline may be added only when a
  // block follows; optional_block alone would return "" and leave a stray empty line. With both
  // blocks present, one empty line separates sample data, statistics, conversation and question.
  if (!py::strip(args.semantic_text).empty()) blocks += "\n" + optional_block("Veri istatistikleri:", args.semantic_text);
  if (!py::strip(args.conversation_context).empty()) {
    blocks += "\n" + optional_block("Konuşma bağlamı:", args.conversation_context);
  }
  if (tr) {
    // Questions about the table's structure are to be answered with an empty sql field and a
    // filled answer, so code reading the reply must accept an empty sql. The row limit of 20
    // appears both in the rules and in the JSON example; change them together, in both languages.
    return "Sen bir veri analisti asistanısın. Bugünün tarihi: " + today +
           ".\n\nTablo adı: {TABLE_NAME}\nKolonlar:\n" + args.columns_text + "\n\nÖrnek veriler:\n" +
           args.sample_data + "\n" + blocks + "\nKullanıcı sorusu: " + args.user_request +
           "\n\n"
           "Görevin: Aşağıdaki kurallara göre DuckDB SQL sorgusu yaz. Sistem bu SQL'i {TABLE_NAME} tablosunda gerçekten "
           "çalıştıracak ve sonucu sana döndürecek; sen sadece doğru SQL'i yaz.\n"
           "\n"
           "KURALLAR:\n"
           "- SQL yalnızca SELECT olabilir. INSERT, UPDATE, DELETE, DROP yasaktır.\n"
           "- Tablo adı olarak {TABLE_NAME} yaz (sistem otomatik değiştirecek).\n"
           "- Sonuç satır sayısını makul tut (LIMIT 20 kullan).\n"
           "- Agregasyon kullan: COUNT, SUM, AVG, MIN, MAX, GROUP BY.\n"
           "- Kolonları SQL'de yalnızca \"Kolonlar\" bölümündeki adlarıyla yaz; dosyadaki başlıklar yalnızca açıklamadır.\n"
           "- answer alanı yalnızca SQL çalışmazsa gösterilecek yedek cevaptır; asla \"veri erişimi gerekiyor\", "
           "\"erişemiyorum\", \"bilmiyorum\" deme, her zaman somut bir açıklama ver.\n"
           "- Cevap dilini Türkçe yaz.\n"
           "- ÖNEMLI: Tablonun yapısı, kolonları veya şeması hakkındaki sorularda (\"hangi kolonlar var\", \"veri "
           "setinde ne var\") SQL yazma: cevabı \"Kolonlar\" bölümünden doldur ve sql alanını boş metin bırak.\n"
           "- ÖNEMLI: Her soruyu kendi başına değerlendir; konuşma bağlamı yalnızca referans içindir ve mevcut "
           "cevabı kısıtlamaz.\n"
           "\n"
           "SADECE şu JSON formatını döndür, başka hiçbir şey yazma:\n"
           "{\n"
           "  \"sql\": \"SELECT ... FROM {TABLE_NAME} ... LIMIT 20\",\n"
           "  \"answer\": \"SQL çalışmazsa gösterilecek kısa yedek cevap.\"\n"
           "}";
  }
  // Carries the same rules and the same two reply keys, sql and answer, as the Turkish text, but
  // asks for the answer in English. The line naming the "Columns" section must match the heading
  // written above args.columns_text, since the model is sent there for column names and structure
  // questions.
  return "You are a data analyst assistant. Today's date: " + today + ".\n\nTable name: {TABLE_NAME}\nColumns:\n" +
         args.columns_text + "\n\nSample data:\n" + args.sample_data + "\n" + blocks +
         "\nUser question: " + args.user_request +
         "\n\n"
         "Your task: Write a DuckDB SQL query following the rules below. The system really runs this SQL against the "
         "{TABLE_NAME} table; you only write the correct SQL.\n"
         "\n"
         "RULES:\n"
         "- SQL must be SELECT only. INSERT, UPDATE, DELETE, DROP are forbidden.\n"
         "- Use {TABLE_NAME} as the table name (system will substitute automatically).\n"
         "- Keep result rows reasonable (use LIMIT 20).\n"
         "- Use aggregations: COUNT, SUM, AVG, MIN, MAX, GROUP BY.\n"
         "- Name columns in SQL only by their names in the \"Columns\" section; the file's headers are only descriptions.\n"
         "- The answer field is the fallback shown only when the SQL fails; never say \"need data access\", "
         "\"cannot access\", \"don't know\"; always give a concrete description.\n"
         "- Write the answer in English.\n"
         "- IMPORTANT: For questions about the table's structure, its columns or schema (\"what columns exist\", "
         "\"what is in the dataset\") write no SQL: fill the answer from the \"Columns\" section and leave sql as an "
         "empty text.\n"
         "- IMPORTANT: Judge every question on its own; the conversation context is for reference only and does not "
         "restrict the current answer.\n"
         "\n"
         "Return ONLY this JSON format, nothing else:\n"
         "{\n"
         "  \"sql\": \"SELECT ... FROM {TABLE_NAME} ... LIMIT 20\",\n"
         "  \"answer\": \"Short fallback answer shown only if SQL fails.\"\n"
         "}";
}

}  // namespace vx::ai::prompts
