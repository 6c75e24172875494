// The alarm mail body: texts and number marks of the recipient's language,
// every inserted value escaped.
#include "delivery/alarm_email.h"
#include "delivery/delivery_support.h"
#include "platform/py/datetime.h"
#include "support/attribute_escape.h"

#include <cstdlib>

namespace vx::delivery::testing {
namespace {

using AlarmEmail = DeliveryTest;

// Every language row runs the same alarm, so differences between rows come from the language
// alone. Aggregates, markup in user texts and missing keys follow with alarms of their own.
TEST_F(AlarmEmail, LanguageNumbersAndEscaping) {
  // Without agg_type the condition shows the bare column name, as in "amount &gt;= 100,000".
  const Json alarm = Json::parse(R"({"column": "amount", "operator": ">="})");
  // The current value 113124.81165999992 is cut to two decimals, while the whole threshold
  // 100000.0 shows none. The "xx" row expects the Turkish texts and marks: an unknown language
  // falls back to Turkish.
  const struct {
    std::string lang;
    std::string heading, button, current, threshold, intro, service;
  } languages[] = {{"en", "Alarm triggered", "Open my alarms", "113,124.81", "100,000",
                    "Your alarm on the dataset <strong>Siparişler</strong> fired.", "Vexorant Alarm Service &copy;"},
                   {"tr", "Alarm tetiklendi", "Alarmlarımı aç", "113.124,81", "100.000",
                    "<strong>Siparişler</strong> veri setinde tanımlı alarmınız tetiklendi.", "Vexorant Alarm Servisi &copy;"},
                   {"xx", "Alarm tetiklendi", "Alarmlarımı aç", "113.124,81", "100.000",
                    "<strong>Siparişler</strong> veri setinde tanımlı alarmınız tetiklendi.", "Vexorant Alarm Servisi &copy;"}};
  for (const auto& l : languages) {
    const std::string html =
        create_alarm_email_html(alarm, "Siparişler", Json(113124.81165999992), Json(100000.0), l.lang);
    EXPECT_NE(html.find(l.heading), std::string::npos) << l.lang;
    EXPECT_NE(html.find(l.button + "</a>"), std::string::npos) << l.lang;
    EXPECT_NE(html.find(l.intro), std::string::npos) << html;
    EXPECT_NE(html.find(l.service), std::string::npos) << html;
    // The end of the style attribute and the closing tag frame the number, so extra digits or an
    // unexpected aggregate in the cell would make the search fail.
    EXPECT_NE(html.find("font-size: 14px;\">amount &gt;= " + l.threshold + "</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("color: #dc3545;\">" + l.current + "</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("\u26A0\uFE0F"), std::string::npos);
    EXPECT_NE(html.find("href=\"http://localhost:5000/alarms\""), std::string::npos);
    EXPECT_NE(html.find(std::to_string(py::now_local().year)), std::string::npos);
    // rfind with position 0 is a starts-with test: the body is a fragment that opens with a div,
    // with nothing before it.
    EXPECT_EQ(html.rfind("<div", 0), 0u);
  }
  // A count without decimals, a threshold with its own; the condition names its aggregate, so
  // the count is not read as an amount.
  const Json count_alarm = Json::parse(R"({"column": "amount", "operator": ">", "agg_type": "COUNT"})");
  // 189.0 is written "189" and 150.5 is written "150.50": a whole number loses its decimals, a
  // fraction gets exactly two.
  const std::string count_html = create_alarm_email_html(count_alarm, "x", Json(189.0), Json(150.5), "en");
  EXPECT_NE(count_html.find("\">COUNT(amount) &gt; 150.50</td>"), std::string::npos) << count_html;
  EXPECT_NE(count_html.find(">189</td>"), std::string::npos);
  const Json latest = Json::parse(R"({"column": "tutar", "operator": "<=", "agg_type": "MAX"})");
  EXPECT_NE(create_alarm_email_html(latest, "x", Json(2.0), Json(10.0), "tr").find("\">MAX(tutar) &lt;= 10</td>"),
            std::string::npos);

  // User texts never become markup.
  const Json hostile = Json::parse(R"({"column": "<img src=x onerror=alert(1)>", "operator": "<"})");
  // The current value is a text here, not a number, so this also covers the path where a value
  // reaches the mail without number formatting.
  const std::string html = create_alarm_email_html(hostile, "R&D <script>", Json("\"><b>"), Json(1.5), "tr");
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("\"><b>"), std::string::npos);
  EXPECT_NE(html.find("R&amp;D &lt;script&gt;"), std::string::npos);

  // An alarm without its column or its operator has no condition to show, so the builder throws
  // instead of writing a mail with a gap.
  EXPECT_THROW(create_alarm_email_html(Json::parse(R"({"operator": ">"})"), "x", Json(1.0), Json(1.0)),
               std::invalid_argument);
  EXPECT_THROW(create_alarm_email_html(Json::parse(R"({"column": "a"})"), "x", Json(1.0), Json(1.0)),
               std::invalid_argument);
}

// The link to the alarms page stays one attribute, its address read back whole, whatever the
// configured base address holds.
TEST_F(AlarmEmail, TheAlarmsLinkStaysOneAttribute) {
  // The base holds both kinds of quote, angle brackets and an ampersand, the characters that could
  // end the attribute or be read as a reference.
  const std::string base = "http://h/a\"b'c<d>&e";
  ::setenv("VEXORANT_BASE_URL", base.c_str(), 1);
  // The variable is set just for this call and removed right after it, because the test above
  // expects the localhost address.
  const std::string html = create_alarm_email_html(Json::parse(R"({"column": "a", "operator": ">"})"), "x", Json(2.0),
                                                   Json(1.0), "en");
  ::unsetenv("VEXORANT_BASE_URL");
  const std::size_t at = html.find("<a href=\"");
  ASSERT_NE(at, std::string::npos) << html;
  const std::size_t end = html.find('"', at + 9);
  ASSERT_NE(end, std::string::npos) << html;
  EXPECT_EQ(test_support::read_references(html.substr(at + 9, end - at - 9)), base + "/alarms") << html.substr(at, 200);
}

}  // namespace
}  // namespace vx::delivery::testing
