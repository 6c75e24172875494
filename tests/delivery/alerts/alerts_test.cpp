// The alarm service and its routes through the whole application: pruning, the alarm check on a
// real store table (texts, quiet time, owners' rights, the mail through the real sink), the alarm
// mail's outcomes, the alarm page and actions, the notification endpoints and the bell badge.
#include "app/foundation/config_store.h"
#include "server/wiring.h"
#include "delivery/alerts/service.h"
#include "delivery/delivery_support.h"
#include "platform/py/datetime.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace vx::delivery::testing {
namespace {

using alerts::check_alarms;
using alerts::prune_notifications;

// Local time as an ISO text, the given number of seconds back. A negative argument gives a stamp
// in the future, which the quiet-time cases use.
std::string ago(double seconds) { return py::isoformat(py::add_seconds(py::now_local(), -seconds)); }

// nlohmann::json keeps object keys sorted, so two documents that differ just in key order compare
// equal after this round trip.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

// The helpers build alarm records, point the mail settings at the test's SMTP sink and read the
// stores back from their files. The tests therefore judge the service by what it wrote, not by
// what it returned.
class Alerts : public DeliveryTest {
 protected:
  // Builds a record with the keys the create endpoint stores. It was created 1000 seconds ago and
  // has not fired, so a trigger stamp found later must come from the check under test.
  static Json alarm(const std::string& id, Json user_id, const std::string& etl_id, Json column, const std::string& agg,
                    const std::string& op, Json value) {
    Json a = {{"id", id}, {"user_id", std::move(user_id)}, {"etl_id", etl_id}, {"column", std::move(column)},
              {"agg_type", agg}, {"operator", op}};
    // A null value leaves the key out altogether instead of storing null; the "no-value" case
    // below depends on that.
    if (!value.is_null()) a["value"] = std::move(value);
    a["sort_column"] = nullptr;
    a["send_email"] = false;
    a["created_at"] = ago(1000);
    a["last_triggered"] = nullptr;
    return a;
  }
  // A missing file or a missing list comes back as null, which loops like an empty list, so
  // callers can test for emptiness without checking for the file first.
  static Json notifications() { return read_config("notifications.json").value_or(Json::object())["notifications"]; }
  static std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const Json& n : notifications()) out.push_back(n["message"]);
    return out;
  }
  // With test_mode false the mail is really sent to the sink; with true it would just be logged.
  // The sink's port and account are taken from the running sink, so this has to be called before
  // the check that sends.
  void use_sink(bool test_mode) {
    const auto s = sink();
    put_config("smtp_config.json", Json{{"smtp_server", s.host}, {"smtp_port", s.port}, {"from_email", s.user},
                                        {"from_password", s.password}, {"test_mode", test_mode}});
  }
  // Writes a fixed past stamp straight into the file, without going through the service. The file
  // must already exist, since the optional is read unchecked.
  static void update_alarms_stamp(const std::string& id) {
    Json doc = *read_config("alarms.json");
    for (Json& a : doc["alarms"])
      if (a["id"] == id) a["last_triggered"] = "2026-01-01T00:00:00";
    put_config("alarms.json", doc);
  }
  // The printed lines, without the translator's debugging lines.
  static std::vector<std::string> printed() {
    // Taking the lines empties the buffer, so each call returns what was printed since the call
    // before. A bare call with the result unused serves to drop old output.
    std::vector<std::string> out;
    for (std::string& l : env()->take_lines())
      if (l.rfind("DEBUG: ", 0) != 0) out.push_back(std::move(l));
    return out;
  }
  // Compares whole lines, so a message with extra text around it does not count as found.
  bool printed_line(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
};

TEST_F(Alerts, ServicesAreHandedOverWhole) {
  // The destructor wires the real services again on every way out of the test, a failed assertion
  // or an exception included. Without it later tests in this process would run with the emptied
  // set.
  struct Restore {
    ~Restore() { alerts::init_alert_service(server::build_alert_service_deps()); }
  } restore;
  server::AlertServiceDeps partial = server::build_alert_service_deps();
  // One service is taken away. load_alarms does not need it and still works, while check_alarms
  // must stop with an error that names the missing one.
  partial.load_subjects = nullptr;
  alerts::init_alert_service(partial);
  EXPECT_NO_THROW(alerts::load_alarms());
  try {
    check_alarms();
    ADD_FAILURE() << "ran without load_subjects";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "alerts.service dependency is not initialized: load_subjects");
  }
  // Handing over an empty set replaces the earlier one completely: load_alarms, which worked a
  // moment ago with the partial set, now fails on its first service.
  alerts::init_alert_service({});
  try {
    alerts::load_alarms();
    ADD_FAILURE() << "loaded without services";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "alerts.service dependency is not initialized: load_config_json");
  }
}

TEST_F(Alerts, PruningByAgeAndCount) {
  EXPECT_EQ(prune_notifications(nullptr), Json::parse(R"({"notifications": []})"));
  EXPECT_EQ(prune_notifications(Json::object()), Json::parse(R"({"notifications": []})"));
  Json doc = {{"version", 3}, {"notifications", Json::array()}};
  auto& list = doc["notifications"];
  // The age limit lies between 29 and 31 days, and a stamp with just a date is aged too. What
  // cannot be aged is kept: null, empty, unreadable text, a number, and a stamp with a UTC offset,
  // even one from the year 2000.
  const struct {
    Json created_at;
    bool kept;
  } ages[] = {{ago(29 * 86400.0), true},
              {ago(31 * 86400.0), false},
              {py::isoformat(py::add_days(py::today_local(), -31)), false},
              {nullptr, true},
              {"", true},
              {"dün", true},
              {42, true},
              {"2000-01-01T00:00:00+00:00", true}};
  // Eight records of one user stay far below the limit per user, so age alone decides here.
  for (const auto& a : ages) list.push_back(Json{{"user_id", 1}, {"created_at", a.created_at}});
  Json pruned = prune_notifications(doc);
  EXPECT_EQ(pruned["version"], 3) << "other entries stay";
  std::vector<Json> kept;
  for (const Json& n : pruned["notifications"]) kept.push_back(n["created_at"]);
  std::vector<Json> expected;
  for (const auto& a : ages)
    if (a.kept) expected.push_back(a.created_at);
  EXPECT_EQ(kept, expected);

  // Per user at most 100, the first in order; 7 and "7" are one user, null and "" another.
  Json many = {{"notifications", Json::array()}};
  // The "n" numbers mark the groups for the count below: under 200 young records of user 7, from
  // 200 his old ones, from 300 records without a user, from 400 user 8.
  for (int i = 0; i < 60; ++i) many["notifications"].push_back(Json{{"n", i}, {"user_id", 7}, {"created_at", ago(60)}});
  for (int i = 60; i < 120; ++i) many["notifications"].push_back(Json{{"n", i}, {"user_id", "7"}, {"created_at", ago(60)}});
  for (int i = 0; i < 50; ++i) many["notifications"].push_back(Json{{"n", 200 + i}, {"user_id", 7}, {"created_at", ago(40 * 86400.0)}});
  // These have no created_at, so age cannot remove them. Null and empty user ids alternate, and
  // all 60 must be left.
  for (int i = 0; i < 60; ++i) many["notifications"].push_back(Json{{"n", 300 + i}, {"user_id", i % 2 ? Json("") : Json()}});
  for (int i = 0; i < 5; ++i) many["notifications"].push_back(Json{{"n", 400 + i}, {"user_id", 8}});
  pruned = prune_notifications(many);
  int sevens = 0, nobody = 0, eights = 0, last_seven = -1;
  for (const Json& n : pruned["notifications"]) {
    const int id = n["n"];
    if (id < 200) ++sevens, last_seven = id;
    else if (id < 300) ADD_FAILURE() << "an old one stayed";
    else if (id < 400) ++nobody;
    else ++eights;
  }
  // User 7 has 60 records with a number and 60 with a text as id, 120 under one key. The first 100
  // in list order stay, n 0 to 99, so the last one seen is 99.
  EXPECT_EQ(sevens, 100);
  EXPECT_EQ(last_seven, 99);
  EXPECT_EQ(nobody, 60);
  EXPECT_EQ(eights, 5);
  // Entries that are no records are left out; the records beside them stay.
  EXPECT_EQ(prune_notifications(Json{{"notifications", Json::array({1, "x", Json::array(), Json{{"user_id", 1}}})}}),
            Json::parse(R"({"notifications": [{"user_id": 1}]})"));

  // The bell counts what pruning leaves: a user's first 100 young records, unread ones only.
  Json bell = {{"notifications", Json::array()}};
  // The old records stand first on purpose: they must be dropped by age before the count, or they
  // would use up 30 of the user's 100 places.
  for (int i = 0; i < 30; ++i) bell["notifications"].push_back(Json{{"user_id", 2}, {"created_at", ago(40 * 86400.0)}});
  // Odd i gives the number 2, even i the text "2", and every second odd one is read (i = 1, 5, 9
  // and so on).
  for (int i = 0; i < 120; ++i)
    bell["notifications"].push_back(Json{{"user_id", i % 2 ? Json(2) : Json("2")}, {"read", i % 4 == 1}, {"created_at", ago(60)}});
  bell["notifications"].push_back(Json{{"user_id", 5}, {"read", false}});
  put_config("notifications.json", bell);
  int expected_unread = 0;
  const Json bell_pruned = prune_notifications(bell);
  // A record without a "read" entry counts as unread.
  for (const Json& n : bell_pruned["notifications"])
    if (n["user_id"] == 2 && !n.value("read", false)) ++expected_unread;
  // The first 100 of the young records are i 0 to 99. Of these 50 are odd, and 25 of them (i = 3,
  // 7, 11 and so on) are unread.
  EXPECT_EQ(expected_unread, 25) << "numbers among the first 100 of key \"2\", every other one read";
  EXPECT_EQ(alerts::unread_notifications_of(2), expected_unread);
  // The limit joins 2 and "2", but the count compares the id with its type. The text id has the 50
  // even records among the first 100, none of them read.
  EXPECT_EQ(alerts::unread_notifications_of("2"), 50);
  EXPECT_EQ(alerts::unread_notifications_of(5), 1);
  EXPECT_EQ(alerts::unread_notifications_of(9), 0);
}

TEST_F(Alerts, CountAlarmFiresOnceMailsTheOwnerAndShowsOnTheBell) {
  make_table("orders", 11);
  use_sink(false);
  const auto s = sink();
  // The threshold is a text, as a form would send it, and must still be compared as a number: 11
  // rows are more than 10.
  Json a = alarm("a-1", 2, "e-sales", "amount", "COUNT", ">", "10");
  a["send_email"] = true;
  // "can" may not see subject 10: the same alarm of his is skipped.
  Json foreign = alarm("a-2", "3", "e-sales", "amount", "COUNT", ">", "10");
  foreign["send_email"] = true;
  // The extra "kept" entry beside the list shows that storing the trigger stamp rewrites the
  // document without losing its other entries.
  put_config("alarms.json", Json{{"alarms", {a, foreign}}, {"kept", true}});
  put_config("notifications.json", Json{{"notifications", {Json{{"id", "old"}, {"user_id", 9}, {"message", "x"}}}}});
  // Counts at the sink are compared with the count before the check, because the sink may already
  // hold mails to this address.
  const std::size_t before = s.count_to("ayse@firma.test");

  check_alarms();
  auto lines = printed();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines.front().find("] Checking alarms..."), std::string::npos);
  // Two alarms have the same met condition, but one is counted: the second owner's missing right
  // stops his alarm before it fires.
  EXPECT_NE(lines.back().find("] 1 alarms triggered."), std::string::npos);
  EXPECT_TRUE(printed_line(lines, "[INFO] Alarm e-postası başarıyla gönderildi: ayse@firma.test"));

  const Json list = notifications();
  // The new record is put in front of the one already stored, which stays as it was.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["message"], "ALARM: Siparişler - amount (COUNT) is now 11! (Condition: > 10)");
  EXPECT_EQ(list[0]["user_id"], 2);
  EXPECT_EQ(list[0]["read"], false);
  EXPECT_EQ(list[0]["alarm_id"], "a-1");
  EXPECT_EQ(list[0]["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(list[1]["id"], "old");
  const Json stored = *read_config("alarms.json");
  EXPECT_EQ(stored["kept"], true);
  // The alarm and its notification carry the same stamp, which is also what starts the quiet time.
  EXPECT_EQ(stored["alarms"][0]["last_triggered"], list[0]["created_at"]);
  EXPECT_TRUE(stored["alarms"][1]["last_triggered"].is_null()) << "the owner without the subject's right";

  ASSERT_EQ(s.count_to("ayse@firma.test"), before + 1);
  const Json mail = vx::testing::read_mail(s.messages_to("ayse@firma.test").back());
  EXPECT_EQ(mail["subject"], "Alarm: Siparişler");
  EXPECT_EQ(mail["to"], "ayse@firma.test");
  EXPECT_EQ(mail["tree"], "multipart/alternative(text/html)");
  const std::string body = mail["parts"][0]["content"];
  EXPECT_NE(body.find(">COUNT(amount) &gt; 10<"), std::string::npos) << "the condition names its aggregate";
  EXPECT_NE(body.find("Alarm triggered"), std::string::npos) << "the owner's language";

  // The bell: the list endpoint and the badge on a page count one unread.
  web::TestClient ayse = client_as(2, "ayse", "user");
  Json answer = ayse.get("/notifications").json();
  // The stored record of user 9 has no "read" entry and would count as unread, so a 1 here shows
  // that the list and the count are limited to the reader.
  EXPECT_EQ(answer["unread_count"], 1);
  EXPECT_EQ(answer["notifications"].size(), 1u);
  auto page = ayse.get("/alarms");
  EXPECT_EQ(page.status(), 200);
  // With something unread the badge is visible; at zero, as for the other user below, the same
  // element carries the hidden attribute.
  EXPECT_NE(page.body().find("data-vx-unread>1</span>"), std::string::npos);
  web::TestClient can = client_as("3", "can", "user");
  EXPECT_NE(can.get("/alarms").body().find("data-vx-unread hidden>0</span>"), std::string::npos);

  // Within 24 hours nothing happens again.
  const std::string alarms_before = os::read_file(config_path("alarms.json"));
  const std::string notifications_before = os::read_file(config_path("notifications.json"));
  check_alarms();
  lines = printed();
  // A run in which nothing fires prints no closing summary, unlike the run above.
  EXPECT_EQ(lines.size(), 1u) << "only the start line";
  EXPECT_EQ(os::read_file(config_path("alarms.json")), alarms_before);
  EXPECT_EQ(os::read_file(config_path("notifications.json")), notifications_before);
  EXPECT_EQ(s.count_to("ayse@firma.test"), before + 1);
}

TEST_F(Alerts, EvaluationCases) {
  make_table("orders", 11);  // amount 10..110, "Net "Tutar" 1.5..11.5, day 1..11, note NULL
  put_config("smtp_config.json", Json{{"smtp_server", "localhost"}});  // test mode absent: only logged
  // Seconds in the quiet time of 24 hours, the base for the stamps placed just inside and just
  // outside it.
  const double day = 86400;
  std::vector<Json> alarms;
  auto add = [&](Json a) { alarms.push_back(std::move(a)); };
  Json quiet = alarm("quiet", 2, "e-sales", "amount", "COUNT", ">", "10");
  // One minute short of a full day: the condition is met, but the alarm stays silent.
  quiet["last_triggered"] = ago(day - 60);
  add(quiet);
  Json due = alarm("due", 2, "e-sales", "amount", "COUNT", ">", "10");
  // One second past the full day, so the alarm may fire again.
  due["last_triggered"] = ago(day + 1);
  add(due);
  Json future = alarm("future", 2, "e-sales", "amount", "COUNT", ">", "10");
  // A stamp an hour ahead gives a negative elapsed time, which is less than a day, so the alarm
  // stays silent and prints no error.
  future["last_triggered"] = ago(-3600);
  add(future);
  Json bad_stamp = alarm("bad-stamp", 2, "e-sales", "amount", "COUNT", ">", "10");
  // A stamp with an offset cannot be measured against the local clock. This alarm ends with a
  // processing error, and the alarms after it are still evaluated.
  bad_stamp["last_triggered"] = "2024-01-01T00:00:00+03:00";
  add(bad_stamp);
  // An unknown dataset and, in the next case, a dataset without a table are passed over without an
  // error line; the exact error counts below prove it.
  add(alarm("gone", 2, "e-none", "amount", "COUNT", ">", "0"));
  add(alarm("no-table", 2, "e-empty", "amount", "COUNT", ">", "0"));
  // LATEST needs a column that says which row is the latest; without one the alarm is passed over.
  // The next case names "day", whose highest value 11 belongs to amount 110, so >= 110 holds.
  add(alarm("latest-no-sort", 2, "e-sales", "amount", "LATEST", ">", "0"));
  Json latest = alarm("latest", 2, "e-sales", "amount", "LATEST", ">=", "110");
  latest["sort_column"] = "day";
  add(latest);
  // Aggregate names are matched in upper case, so "count" is not evaluated although 11 > 0 would
  // hold.
  add(alarm("lower", 2, "e-sales", "amount", "count", ">", "0"));
  // Equality is written "=". The form "==" is unknown and does not fire, although the count is 11.
  add(alarm("eqeq", 2, "e-sales", "amount", "COUNT", "==", "11"));
  // The stored threshold must use a decimal point; "1,5" cannot be read as a number and gives a
  // processing error.
  add(alarm("comma", 2, "e-sales", "amount", "COUNT", ">", "1,5"));
  // A missing threshold counts as 0, so 11 > 0 fires and the message reads "Condition: > 0".
  add(alarm("no-value", 2, "e-sales", "amount", "COUNT", ">", nullptr));
  // AVG over a column that holds just NULL is NULL in SQL. It is taken as 0, so <= 0 fires.
  add(alarm("avg-null", 2, "e-sales", "note", "AVG", "<=", "0"));
  // The column name contains a double quote and has to reach the query quoted correctly. The
  // highest value 11.5 equals the threshold, given here as a number instead of a text.
  add(alarm("quoted", 2, "e-sales", "Net \"Tutar", "MAX", "=", 11.5));
  // The query itself fails on this column, which is reported in a line of its own kind, apart from
  // the processing errors.
  add(alarm("no-column", 2, "e-sales", "missing", "MIN", "<", "0"));
  // The lowest amount is exactly 10, so a strict "less than 10" does not hold.
  add(alarm("not-met", 2, "e-sales", "amount", "MIN", "<", "10"));
  Json mailed = alarm("mailed", 2, "e-sales", "amount", "COUNT", "!=", "3");
  mailed["send_email"] = true;
  add(mailed);
  put_config("alarms.json", Json{{"alarms", alarms}});

  check_alarms();
  const auto lines = printed();
  // The six are due, latest, no-value, avg-null, quoted and mailed.
  EXPECT_NE(lines.back().find("] 6 alarms triggered."), std::string::npos) << lines.back();
  EXPECT_TRUE(printed_line(lines, "[INFO] TEST MODE: Alarm mail would be sent to ayse@firma.test"));
  auto starts = [&](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(starts("Alarm processing error (ID: bad-stamp): "), 1);
  EXPECT_EQ(starts("Alarm processing error (ID: comma): "), 1);
  EXPECT_EQ(starts("Alarm check query error (ID: no-column): "), 1);
  // The totals match the single alarms checked above, so no other skipped alarm printed an error.
  EXPECT_EQ(starts("Alarm processing error"), 2);
  EXPECT_EQ(starts("Alarm check query error"), 1);

  // Newest first: the later-evaluated alarm stands first. The owner reads English.
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "ALARM: Siparişler - amount (COUNT) is now 11! (Condition: != 3)",
                            "ALARM: Siparişler - Net \"Tutar (MAX) is now 11.50! (Condition: = 11.50)",
                            "ALARM: Siparişler - note (AVG) is now 0! (Condition: <= 0)",
                            "ALARM: Siparişler - amount (COUNT) is now 11! (Condition: > 0)",
                            "ALARM: Siparişler - amount (LATEST) is now 110! (Condition: >= 110)",
                            "ALARM: Siparişler - amount (COUNT) is now 11! (Condition: > 10)",
                        }));
  const Json stored = *read_config("alarms.json");
  // One run writes one stamp: the newest notification's time must stand in each alarm that fired,
  // and in none of the others.
  const std::string stamp = notifications()[0]["created_at"];
  for (const Json& a : stored["alarms"]) {
    const std::string id = a["id"];
    const bool fired = id == "due" || id == "latest" || id == "no-value" || id == "avg-null" || id == "quoted" ||
                       id == "mailed";
    if (fired)
      EXPECT_EQ(a["last_triggered"], stamp) << id;
    else
      EXPECT_NE(a["last_triggered"], stamp) << id;
  }
}

TEST_F(Alerts, AlarmMailOutcomes) {
  const auto s = sink();
  const Json a = [] {
    Json x = alarm("m", 3, "e-sales", "amount", "COUNT", ">", "1");
    x["send_email"] = true;
    return x;
  }();
  // An unknown owner and an address with a line break end the sending without a printed line. The
  // other cases print exactly one line, and just the last one reaches the sink, with its port
  // stored as text.
  const struct {
    const char* name;
    Json users;
    Json smtp;
    std::string line;  // empty: nothing printed
    bool delivered;
  } cases[] = {
      {"test mode absent", default_users(), Json{{"smtp_server", s.host}}, "[INFO] TEST MODE: Alarm mail would be sent to can@firma.test", false},
      {"no server", default_users(), Json{{"test_mode", false}, {"smtp_server", ""}},
       "[WARN] SMTP sunucu ayarları eksik, alarm maili gönderilemedi.", false},
      {"owner unknown", Json::parse(R"({"admin": {"id": 1}})"), Json{{"test_mode", false}}, "", false},
      {"address with a line break", Json::parse(R"({"can": {"id": "3", "email": "can@firma.test\r\nBcc: x@evil.test"}})"),
       Json{{"test_mode", false}}, "", false},
      {"wrong password", default_users(),
       Json{{"smtp_server", s.host}, {"smtp_port", s.port}, {"from_email", s.user}, {"from_password", "nope"}, {"test_mode", false}},
       "[ERROR] Alarm e-posta gönderme hatası: Login denied", false},
      {"port as text", default_users(),
       Json{{"smtp_server", s.host}, {"smtp_port", std::to_string(s.port)}, {"from_email", s.user},
            {"from_password", s.password}, {"test_mode", false}},
       "[INFO] Alarm e-postası başarıyla gönderildi: can@firma.test", true},
  };
  for (const auto& c : cases) {
    put_config("users.json", c.users);
    put_config("smtp_config.json", c.smtp);
    // Drops the lines left from the case before, so the comparison below sees what this send
    // printed and nothing else.
    printed();
    const std::size_t before = s.count_to("can@firma.test");
    // The mail function is called directly, so no table, right or quiet time plays a part. A
    // refused login must come back as a printed line, not as an exception that would end the loop.
    alerts::send_alarm_email(a, Json("Siparişler"), Json(5.0), 1.0);
    const auto lines = printed();
    if (c.line.empty())
      EXPECT_TRUE(lines.empty()) << c.name << ": " << (lines.empty() ? "" : lines[0]);
    else
      EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.name;
    EXPECT_EQ(s.count_to("can@firma.test"), before + (c.delivered ? 1 : 0)) << c.name;
  }
  // Sent in Turkish when the owner has no language.
  ASSERT_FALSE(s.messages_to("can@firma.test").empty());
  // The last mail to this address comes from the "port as text" case, the one delivered case of
  // the table.
  const Json last = vx::testing::read_mail(s.messages_to("can@firma.test").back());
  EXPECT_EQ(last["subject"], "Alarm: Siparişler");
  EXPECT_NE(std::string(last["parts"][0]["content"]).find("Alarm tetiklendi"), std::string::npos);
}

// The mail at the sink and the bell's message show the numbers in the owner's marks and precision.
TEST_F(Alerts, AlarmNumbersInTheOwnersMarks) {
  const auto s = sink();
  put_config("smtp_config.json", Json{{"smtp_server", s.host}, {"smtp_port", s.port}, {"from_email", s.user},
                                      {"from_password", s.password}, {"test_mode", false}});
  // Addresses of this test's own: the sink is shared with the tests that run beside it.
  Json own = default_users();
  own["ayse"]["email"] = "ayse.marks@firma.test";
  own["can"]["email"] = "can.marks@firma.test";
  put_config("users.json", own);
  // Numbers are rounded, not cut: 2382101.9899999998 becomes 2,382,101.99. Counts and other whole
  // values show no decimals, so 1189.0 becomes 1.189 in Turkish marks.
  const struct {
    const char* user;
    const char* address;
    const char* agg;
    double current, threshold;
    std::string condition, value;
    std::string intro;  // the owner's language ("en" for ayse, Turkish for can who names none)
  } cases[] = {
      {"ayse", "ayse.marks@firma.test", "MAX", 113124.81165999992, 100000.5, "MAX(amount) &gt; 100,000.50", ">113,124.81</td>",
       "Your alarm on the dataset <strong>Siparişler</strong> fired."},
      {"can", "can.marks@firma.test", "MAX", 113124.81165999992, 100000.5, "MAX(amount) &gt; 100.000,50", ">113.124,81</td>",
       "<strong>Siparişler</strong> veri setinde tanımlı alarmınız tetiklendi."},
      {"can", "can.marks@firma.test", "COUNT", 1189.0, 1000, "COUNT(amount) &gt; 1.000<", ">1.189</td>",
       "Vexorant Alarm Servisi &copy;"},
      {"ayse", "ayse.marks@firma.test", "AVG", 2382101.9899999998, 0.25, "AVG(amount) &gt; 0.25<", ">2,382,101.99</td>",
       "Vexorant Alarm Service &copy;"},
  };
  for (const auto& c : cases) {
    const Json owner = default_users()[c.user]["id"];
    // The stored threshold "1" must not appear in the mail. The condition shows the threshold
    // handed to the call, as the expected texts do.
    Json a = alarm("n", owner, "e-sales", "amount", c.agg, ">", "1");
    a["send_email"] = true;
    const std::size_t before = s.count_to(c.address);
    alerts::send_alarm_email(a, Json("Siparişler"), Json(c.current), c.threshold);
    // This has to stop the test on failure, since the next line takes the last mail to the
    // address.
    ASSERT_EQ(s.count_to(c.address), before + 1) << c.user << " " << c.agg;
    const std::string body = vx::testing::read_mail(s.messages_to(c.address).back())["parts"][0]["content"];
    EXPECT_NE(body.find(c.condition), std::string::npos) << c.user << " " << c.agg << "\n" << body;
    EXPECT_NE(body.find(c.value), std::string::npos) << c.user << " " << c.agg;
    EXPECT_NE(body.find(c.intro), std::string::npos) << c.user << " " << c.agg << "\n" << body;
  }

  // The bell of a Turkish owner: a fractional average in Turkish marks with two decimals.
  Json users = default_users();
  users["ayse"]["lang"] = "tr";
  put_config("users.json", users);
  make_table("orders", 11);
  // Eleven values from 1.5 to 11.5 average 6.5, which is below 1000.5. In Turkish marks that reads
  // 6,50 and 1.000,50.
  put_config("alarms.json", Json{{"alarms", {alarm("b", 2, "e-sales", "Net \"Tutar", "AVG", "<", "1000.5")}}});
  check_alarms();
  const auto lines = printed();
  // Reading the first entry of an empty list would break the test without a reason, so it stops
  // here and shows the printed lines, where an alarm error would stand.
  ASSERT_FALSE(notifications().empty()) << ::testing::PrintToString(lines);
  EXPECT_EQ(notifications()[0]["message"], "ALARM: Siparişler - Net \"Tutar (AVG) değeri 6,50 oldu! (Kriter: < 1.000,50)");
}

// The alarm list writes each threshold and last trigger in the reader's marks, as the bell writes
// its notifications; the edit button keeps the stored threshold.
TEST_F(Alerts, AlarmListAndBellInTheReadersMarks) {
  // Thresholds are stored in three shapes here: as a text, as a number and, further down, as a
  // text that is no number. The stamp's seconds and microseconds must not show in the list.
  Json avg = alarm("a-avg", 2, "e-sales", "tutar", "AVG", ">", "1000");
  avg["last_triggered"] = "2026-12-31T12:44:47.123456";
  Json max = alarm("a-max", 2, "e-sales", "adet", "MAX", "<", "1234.5");
  max["last_triggered"] = "2026-03-05T08:07:00";
  Json count = alarm("a-count", 2, "e-sales", "satir", "COUNT", ">=", 2500000);
  const Json odd = alarm("a-odd", 2, "e-sales", "not", "COUNT", "=", "on");
  put_config("alarms.json", Json{{"alarms", {avg, max, count, odd}}});
  // The notification has the same minute as the alarm's last trigger, so one expected text serves
  // for both the list and the bell.
  put_config("notifications.json",
             Json{{"notifications", {Json{{"id", "n1"}, {"user_id", 2}, {"message", "m"}, {"created_at", "2026-12-31T12:44:47"},
                                          {"read", false}, {"alarm_id", "a-avg"}}}}});
  const struct {
    const char* lang;
    const char* avg;
    const char* max;
    const char* count;
    const char* avg_last;
    const char* max_last;
    const char* never;
  } cases[] = {
      {"tr", "AVG(tutar) &gt; 1.000</code>", "MAX(adet) &lt; 1.234,50</code>", "COUNT(satir) &gt;= 2.500.000</code>",
       "31.12.2026 12:44", "05.03.2026 08:07", "Hiç"},
      {"en", "AVG(tutar) &gt; 1,000</code>", "MAX(adet) &lt; 1,234.50</code>", "COUNT(satir) &gt;= 2,500,000</code>",
       "31/12/2026 12:44", "05/03/2026 08:07", "Never"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    web::TestClient ayse = client_as(2, "ayse", "user");
    speak(ayse, c.lang);
    const std::string body = ayse.get("/alarms").body();
    // Cuts out one alarm's table row, so a value in another row cannot satisfy a check. A missing
    // row gives an empty text, and the checks then fail instead of throwing.
    const auto row = [&](const std::string& id) {
      const auto at = body.find("<tr data-vx-alarm=\"" + id + "\">");
      return at == std::string::npos ? std::string() : body.substr(at, body.find("</tr>", at) - at);
    };
    EXPECT_NE(row("a-avg").find(c.avg), std::string::npos) << row("a-avg");
    EXPECT_NE(row("a-avg").find(">" + std::string(c.avg_last) + "</td>"), std::string::npos) << row("a-avg");
    // The form needs the plain number: "1.000" with a grouping mark would be read back as 1 if it
    // were submitted.
    EXPECT_NE(row("a-avg").find("data-value=\"1000\""), std::string::npos) << "the edit form gets the stored threshold";
    EXPECT_NE(row("a-max").find(c.max), std::string::npos) << row("a-max");
    EXPECT_NE(row("a-max").find(">" + std::string(c.max_last) + "</td>"), std::string::npos) << row("a-max");
    EXPECT_NE(row("a-count").find(c.count), std::string::npos) << row("a-count");
    EXPECT_NE(row("a-count").find(">" + std::string(c.never) + "</td>"), std::string::npos) << row("a-count");
    EXPECT_NE(row("a-odd").find("COUNT(not) = on</code>"), std::string::npos) << "a threshold that is no number, as stored";

    const Json bell = ayse.get("/notifications").json()["notifications"];
    ASSERT_EQ(bell.size(), 1u);
    // The formatted time travels in an entry of its own beside the stored stamp, so the stamp
    // stays usable as data.
    EXPECT_EQ(bell[0]["created_at_text"], c.avg_last);
    EXPECT_EQ(bell[0]["created_at"], "2026-12-31T12:44:47") << "the stored stamp as it stands";
  }
}

// The form warns, in the page's language, when the account has no address the alarm mail could go to.
TEST_F(Alerts, AlarmFormSaysWhenNoMailCanGo) {
  Json users = default_users();
  // Two ways to have no usable address: the entry is missing, or it contains a line break, which
  // could start another mail header. Both must lead to the same warning.
  users["ayse"].erase("email");
  users["can"]["email"] = "can@firma.test\r\nBcc: x@evil.test";
  put_config("users.json", users);
  const struct {
    Json id;
    const char* code;
    const char* lang;
    const char* warning;  // nullptr: no warning
  } cases[] = {
      {2, "ayse", "tr", "Hesabınızda e-posta adresi yok"},
      {2, "ayse", "en", "Your account has no e-mail address"},
      {"3", "can", "en", "Your account has no e-mail address"},
      {1, "admin", "tr", nullptr},
      {1, "admin", "en", nullptr},
  };
  for (const auto& c : cases) {
    web::TestClient page = client_as(c.id, c.code, c.code == std::string("admin") ? "admin" : "user");
    // The language is set in the session after the client is made, so it decides the page's texts
    // whatever the account itself names.
    page.session_transaction([&](web::Session& s) { s.set("lang", c.lang); });
    const std::string body = page.get("/alarms").body();
    const auto at = body.find("id=\"alarm-no-email\"");
    // For an account with an address the element is missing altogether, not just hidden, so its id
    // must not appear in the page.
    if (!c.warning) {
      EXPECT_EQ(at, std::string::npos) << c.code << " " << c.lang;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.code << " " << c.lang;
    // Limits the checks to the warning element, from its id to its closing tag, because the same
    // words or a hidden attribute may stand elsewhere in the page.
    const std::string tag = body.substr(at, body.find("</div>", at) - at);
    EXPECT_NE(tag.find(c.warning), std::string::npos) << tag;
    EXPECT_NE(tag.find(" hidden>"), std::string::npos) << "hidden until the box is ticked";
  }
}

TEST_F(Alerts, AlarmPageAndActions) {
  web::TestClient anonymous(app());
  // Without a login the links lead to the login page, while the posted form gets a 401 with a JSON
  // error. Neither may create the store, as the last check here shows.
  EXPECT_EQ(anonymous.get("/alarms").location(), "/login");
  EXPECT_EQ(anonymous.get("/alarms/delete/x").location(), "/login");
  auto r = anonymous.post("/alarms/create", form({{"etl_id", "e-sales"}}));
  EXPECT_EQ(r.status(), 401);
  EXPECT_EQ(r.json(), Json::parse(R"({"error": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."})"));
  EXPECT_FALSE(read_config("alarms.json"));

  web::TestClient ayse = client_as(2, "ayse", "user");
  r = ayse.get("/alarms");
  EXPECT_EQ(r.status(), 200);
  EXPECT_NE(r.body().find("<option value=\"e-sales\">Satış - Siparişler</option>"), std::string::npos);
  EXPECT_EQ(r.body().find("e-staff"), std::string::npos) << "a dataset of another subject is not offered";
  EXPECT_EQ(r.body().find("e-empty"), std::string::npos) << "a dataset without a table is not offered";
  // The administrator sees the dataset that was missing from the other user's page, so it was left
  // out because of rights and not because it has no table.
  EXPECT_NE(admin().get("/alarms").body().find("<option value=\"e-staff\">İK - Personel</option>"), std::string::npos);

  // Every attempt answers with the same redirect, whether stored or refused. The outcome is told
  // by the message on the next page, so the helper fetches that page and returns it.
  auto create = [&](web::TestClient& c, std::initializer_list<std::pair<std::string, std::string>> fields) {
    auto answer = c.post("/alarms/create", form(fields));
    EXPECT_EQ(answer.status(), 302);
    EXPECT_EQ(answer.location(), "/alarms");
    return c.get("/alarms").body();
  };
  // Missing fields, LATEST without a sort column, another subject's dataset: nothing stored.
  std::string page = create(ayse, {{"etl_id", "e-sales"}, {"column", "amount"}, {"agg_type", "COUNT"}, {"operator", ">"}, {"value", ""}});
  // An empty value counts as a missing field, and LATEST without a sort column gets the same
  // message.
  EXPECT_NE(page.find("Lütfen veri seti"), std::string::npos);
  page = create(ayse, {{"etl_id", "e-sales"}, {"column", "amount"}, {"agg_type", "LATEST"}, {"operator", ">"}, {"value", "1"}});
  EXPECT_NE(page.find("Lütfen veri seti"), std::string::npos);
  page = create(ayse, {{"etl_id", "e-staff"}, {"column", "amount"}, {"agg_type", "COUNT"}, {"operator", ">"}, {"value", "1"}});
  EXPECT_NE(page.find("Bu sayfaya erişim yetkiniz yok."), std::string::npos);
  EXPECT_FALSE(read_config("alarms.json"));

  // An empty alarm_id means a new alarm, not an edit of one that cannot be found.
  page = create(ayse, {{"etl_id", "e-sales"}, {"column", "amount"}, {"agg_type", "COUNT"}, {"operator", ">"},
                       {"value", "10"}, {"send_email", ""}, {"alarm_id", ""}});
  EXPECT_NE(page.find("Alarm oluşturuldu."), std::string::npos);
  Json stored = (*read_config("alarms.json"))["alarms"];
  ASSERT_EQ(stored.size(), 1u);
  Json made = stored[0];
  std::vector<std::string> keys;
  // The keys are compared as a list, so their order in the stored record is fixed too, not just
  // their presence.
  for (const auto& [k, v] : made.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "user_id", "etl_id", "column", "agg_type", "operator", "value",
                                            "sort_column", "send_email", "created_at", "last_triggered"}));
  EXPECT_EQ(made["user_id"], 2);
  EXPECT_EQ(made["send_email"], true) << "an empty checkbox value counts";
  EXPECT_TRUE(made["sort_column"].is_null());
  EXPECT_TRUE(made["last_triggered"].is_null());
  const std::string id = made["id"];

  // Edit keeps id, created_at, last_triggered; another user cannot edit it.
  update_alarms_stamp(id);
  // The form leaves send_email out, as a browser does with an unticked box, so the edit turns the
  // mail off although the alarm was made with it on.
  page = create(ayse, {{"alarm_id", id}, {"etl_id", "e-sales"}, {"column", "amount"}, {"agg_type", "MAX"},
                       {"operator", "<"}, {"value", "5"}});
  EXPECT_NE(page.find("Alarm güncellendi."), std::string::npos);
  // Kept whole, so the refused edit below can be compared with the complete record and not just
  // with single entries.
  Json edited = (*read_config("alarms.json"))["alarms"][0];
  EXPECT_EQ(edited["id"], id);
  EXPECT_EQ(edited["created_at"], made["created_at"]);
  EXPECT_EQ(edited["last_triggered"], "2026-01-01T00:00:00");
  EXPECT_EQ(edited["agg_type"], "MAX");
  EXPECT_EQ(edited["send_email"], false);
  web::TestClient boss = admin();
  // The administrator's rights do not extend to other users' alarms: ownership decides about
  // editing, listing and deleting alike.
  page = create(boss, {{"alarm_id", id}, {"etl_id", "e-sales"}, {"column", "x"}, {"agg_type", "MIN"}, {"operator", "<"}, {"value", "1"}});
  EXPECT_NE(page.find("Bu alarm değiştirilemez."), std::string::npos);
  EXPECT_EQ((*read_config("alarms.json"))["alarms"][0], edited);
  EXPECT_EQ(boss.get("/alarms").body().find(id), std::string::npos) << "the page never lists another user's alarm";

  // Delete: a foreign page cannot trigger it; the owner's delete removes the alarm and its
  // notifications, nobody else's.
  put_config("notifications.json", Json{{"notifications", {Json{{"id", "n1"}, {"user_id", 2}, {"alarm_id", id}},
                                                           Json{{"id", "n2"}, {"user_id", 9}, {"alarm_id", id}},
                                                           Json{{"id", "n3"}, {"user_id", 2}, {"alarm_id", "other"}}}}});
  // The Origin header names another site, which is how a browser marks a request started from a
  // foreign page. The owner's own login must not be enough then.
  web::TestRequestOptions foreign;
  foreign.headers.set("Origin", "https://evil.test");
  EXPECT_EQ(ayse.get("/alarms/delete/" + id, foreign).status(), 403);
  EXPECT_EQ((*read_config("alarms.json"))["alarms"].size(), 1u);
  // A refused delete redirects to the same page as a successful one, so the store has to be read
  // to tell them apart.
  EXPECT_EQ(boss.get("/alarms/delete/" + id).location(), "/alarms");
  EXPECT_EQ((*read_config("alarms.json"))["alarms"].size(), 1u) << "another user's alarm stays";
  r = ayse.get("/alarms/delete/" + id);
  EXPECT_EQ(r.location(), "/alarms");
  EXPECT_NE(ayse.get("/alarms").body().find("Alarm silindi."), std::string::npos);
  EXPECT_TRUE((*read_config("alarms.json"))["alarms"].empty());
  std::vector<std::string> left;
  for (const Json& n : notifications()) left.push_back(n["id"]);
  // n2 names the same alarm but belongs to user 9, and n3 belongs to the owner but names another
  // alarm. Both the user and the alarm must match for a record to go.
  EXPECT_EQ(left, (std::vector<std::string>{"n2", "n3"}));

  // A store without an "alarms" list: the save says why.
  put_config("alarms.json", Json{{"other", 1}});
  // The missing list is not created silently: the save fails and its reason is shown on the page.
  page = create(ayse, {{"etl_id", "e-sales"}, {"column", "amount"}, {"agg_type", "COUNT"}, {"operator", ">"}, {"value", "1"}});
  EXPECT_NE(page.find("Hata: "), std::string::npos);
}

// The alarm and notification files are changed under the lock every process on the folder
// takes: updates from other processes (the health-check suites are such) and from this one's
// threads all survive.
TEST_F(Alerts, ChangesFromSeveralProcessesLoseNothing) {
  // This must come before the forks, so that the children start from a process whose services are
  // already set up.
  app();  // the server's services, as start-up wires them
  constexpr int processes = 3, rounds = 40;
  put_config("alarms.json", Json{{"alarms", Json::array()}});
  // Gives back the change to apply to the document. It captures its values by copy, so it stays
  // valid wherever the store calls it.
  const auto add = [](const char* who, int i) {
    return [who, i](Json& doc) { doc["alarms"].push_back(Json{{"id", std::string(who) + std::to_string(i)}}); };
  };
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    // The children are made before this test starts its threads: a fork copies just the calling
    // thread, and a lock held by another one would stay locked in the child.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child opens a store of its own on the same folder and drops its log lines. It has no
      // in-process lock in common with the server, so just the lock on the folder can keep the
      // changes apart.
      foundation::ConfigStore own(foundation::directories(), [](const std::string&) {});
      bool ok = true;
      // The update stands before "&& ok", so every round runs even after a failed one. The child
      // then leaves through _exit, which skips the exit handlers and the rest of the test run
      // copied from the parent.
      for (int i = 0; i < rounds; ++i) ok = own.update_config_json("alarms.json", add("child", i)) && ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      // The ids repeat between writers, as in "server0" from both threads. That is harmless,
      // because the proof is the number of entries and not their names.
      for (int i = 0; i < rounds; ++i) alerts::update_alarms(add("server", i));
    });
  // Threads and children must all have ended before the file is read, or the count would be taken
  // too early.
  for (auto& t : threads) t.join();
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Three children and two threads with 40 changes each make 200 entries. A single read and write
  // outside the lock could overwrite another writer's entry and lower the count.
  EXPECT_EQ(read_config("alarms.json")->at("alarms").size(), static_cast<std::size_t>((processes + 2) * rounds));
}

TEST_F(Alerts, NotificationEndpoints) {
  web::TestClient anonymous(app());
  // Reading without a login gives an empty list instead of an error, while the changing endpoints
  // below answer 401. Key order is left out of the comparison.
  EXPECT_EQ(unordered(anonymous.get("/notifications").json()),
            unordered(Json::parse(R"({"notifications": [], "unread_count": 0})")));
  for (const char* url : {"/notifications/read/x", "/notifications/read_all", "/notifications/clear"}) {
    auto r = anonymous.post(url);
    EXPECT_EQ(r.status(), 401) << url;
    EXPECT_EQ(r.json(), Json::parse(R"({"error": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."})")) << url;
  }
  EXPECT_FALSE(read_config("notifications.json"));

  Json list = Json::array();
  // 25 records of one user, each a minute older than the one before. n0 to n11 have no "read"
  // entry and count as unread, the other 13 are read.
  for (int i = 0; i < 25; ++i) {
    Json n = {{"id", "n" + std::to_string(i)}, {"user_id", 2}, {"message", "m"}, {"created_at", ago(i * 60.0)}};
    if (i >= 12) n["read"] = true;
    if (i == 0) n.erase("read");
    list.push_back(n);
  }
  list.push_back(Json{{"id", "theirs"}, {"user_id", 1}, {"read", false}});
  list.push_back(Json{{"id", "nobody"}});
  // Entries that are no records are left out of the list, not fatal to it.
  for (const Json& stray : {Json(1), Json("x"), Json::array(), Json()}) list.insert(list.begin() + 3, stray);
  // The stray entries stand after n2, among the ten newest, so the list endpoint has to step over
  // them to reach n9.
  put_config("notifications.json", Json{{"notifications", list}});

  web::TestClient ayse = client_as(2, "ayse", "user");
  // The bell of a page counts past them too.
  auto page = ayse.get("/alarms");
  EXPECT_EQ(page.status(), 200);
  EXPECT_NE(page.body().find("data-vx-unread>12</span>"), std::string::npos);
  Json answer = ayse.get("/notifications").json();
  // The list stops at ten records, but the unread count covers all of the user's records, so it is
  // 12.
  ASSERT_EQ(answer["notifications"].size(), 10u);
  EXPECT_EQ(answer["notifications"][0]["id"], "n0");
  EXPECT_EQ(answer["notifications"][9]["id"], "n9");
  EXPECT_EQ(answer["unread_count"], 12);

  const std::string before = os::read_file(config_path("notifications.json"));
  // Another user's notification gets the same 404 as an unknown id, so the answer does not tell
  // whether it exists.
  auto r = ayse.post("/notifications/read/theirs");
  EXPECT_EQ(r.status(), 404);
  EXPECT_EQ(r.json(), Json::parse(R"({"error": "Bildirim bulunamadı"})"));
  // The path segment decodes to "../users" and must be treated as an id that matches nothing, not
  // as a path.
  EXPECT_EQ(ayse.post("/notifications/read/%2E%2E%2Fusers").status(), 404);
  EXPECT_EQ(os::read_file(config_path("notifications.json")), before);
  EXPECT_EQ(ayse.post("/notifications/read/n3").json(), Json::parse(R"({"success": true})"));
  // Reading n3 takes one from the twelve. The refused requests before it changed nothing, as the
  // file comparison showed.
  EXPECT_EQ(ayse.get("/notifications").json()["unread_count"], 11);
  EXPECT_EQ(ayse.post("/notifications/read_all").json(), Json::parse(R"({"success": true})"));
  EXPECT_EQ(ayse.get("/notifications").json()["unread_count"], 0);
  EXPECT_NE(ayse.get("/alarms").body().find("data-vx-unread hidden>0</span>"), std::string::npos);

  // Clearing removes the reader's own records, read or not. The record of user 1 and the one
  // without a user stay, and the stray entries are gone as well, since the list read back holds
  // just those two.
  answer = ayse.post("/notifications/clear").json();
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["message"], "Bildirimler temizlendi.");
  std::vector<std::string> left;
  for (const Json& n : notifications()) left.push_back(n["id"]);
  EXPECT_EQ(left, (std::vector<std::string>{"theirs", "nobody"}));
}

}  // namespace
}  // namespace vx::delivery::testing

namespace vx::delivery::testing {
namespace {

// Bad input never takes an endpoint of the area down: JSON bodies of every shape, odd path
// segments and oversized fields get an answer below 500 and store nothing unexpected.
TEST_F(DeliveryTest, HostileInputIsAnsweredNotFailed) {
  make_table("orders", 3);
  // The alarm and the notification belong to user 1, the administrator used here, so the endpoints
  // have records of the caller to work on.
  put_config("alarms.json", Json{{"alarms", Json::array({Json{{"id", "a"}, {"user_id", 1}}})}});
  put_config("notifications.json", Json{{"notifications", Json::array({Json{{"id", "n"}, {"user_id", 1}}})}});
  web::TestClient c = admin();
  // The path segments cover an encoded null byte with a line break, an id of 5000 characters and a
  // letter outside ASCII.
  const std::vector<std::pair<std::string, std::string>> endpoints = {
      {"POST", "/alarms/create"},       {"GET", "/alarms/delete/%00%0d%0a"}, {"GET", "/alarms/delete/" + std::string(5000, 'x')},
      {"POST", "/notifications/read/ğ"}, {"POST", "/notifications/read_all"}, {"POST", "/notifications/clear"},
      {"GET", "/notifications"},        {"POST", "/test_smtp"},             {"POST", "/smtp_config"},
      {"GET", "/alarms"},               {"GET", "/smtp_config"}};
  // Valid JSON that is not an object, a number too large for a double, and an object whose entry
  // has the wrong type. The GET endpoints receive these bodies too.
  for (const char* body : {"[1]", "\"x\"", "null", "1e999999", "{\"etl_id\": [1]}"}) {
    for (const auto& [method, url] : endpoints) {
      web::TestRequestOptions o;
      o.body = body;
      o.content_type = "application/json";
      // The status may be a refusal or a redirect; what counts is that no exception turns into a
      // server error.
      EXPECT_LT(c.open(method, url, o).status(), 500) << method << " " << url << " " << body;
    }
  }
  const std::string huge(300000, 'z');
  for (const auto& [method, url] : endpoints) {
    if (method != "POST") continue;
    // One form carries the fields of all the posting endpoints, each of which picks out its own.
    // The port is no number and the threshold overflows a double, so converting them must fail in
    // a handled way.
    auto r = c.post(url, form({{"etl_id", huge}, {"column", huge}, {"agg_type", "COUNT"}, {"operator", ">"},
                               {"value", "1e999999"}, {"smtp_server", huge}, {"smtp_port", huge},
                               {"from_email", huge + "@x"}, {"from_password", huge}, {"test_email", huge}}));
    EXPECT_LT(r.status(), 500) << url;
  }
  // The one alarm left is the one stored at the start: no delete request named its id, and no
  // create request named a dataset that is on offer.
  EXPECT_EQ((*read_config("alarms.json"))["alarms"].size(), 1u) << "a dataset nobody offers is never stored";
}

}  // namespace
}  // namespace vx::delivery::testing
