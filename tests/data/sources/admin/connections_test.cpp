// The stored connections: their cards with lights and stars, the connection test recorded on a
// stored connection (against the real PostgreSQL server), deleting and the default mark.
#include "admin_test_support.h"

#include "data/sources/admin/connection_cards.h"
#include "support/test_services.h"

#include <gmock/gmock.h>

namespace vx::sources::admin::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Covers the stored connections at two levels: the card functions are called directly with a fixed
// clock, while the tests on this fixture post to the /datasource routes and then read the registry
// back. A record normally starts with stored(), whose returned id goes into the next request. The
// outcome is checked both in the JSON answer and in load_db_config() or registry_text(). The raw
// text matters for refusals, where the registry must stay the same to the last character.
class Connections : public AdminTest {};

// The clock is passed in, so the one-hour limit can be tested to the microsecond. At 12:00:00 a
// test from 11:01 is 59 minutes old and green, one from 11:00:00 has reached the hour and is
// yellow, and one microsecond later is green again. A time ahead of the clock counts as fresh. A
// null or unreadable last_test gives red even with a success status, and a pending status gives
// red even one minute after last_test.
TEST(ConnectionCards, LightsFollowTheLastSuccessfulTest) {
  const py::DateTime now = py::make_datetime(2025, 3, 10, 12, 0, 0);
  struct Case {
    Json record;
    const char* light;
  } cases[] = {
      {{{"test_status", "success"}, {"last_test", "2025-03-10T11:01:00"}}, "🟢"},
      {{{"test_status", "success"}, {"last_test", "2025-03-10T11:00:00"}}, "🟡"},  // exactly an hour
      {{{"test_status", "success"}, {"last_test", "2025-03-10T11:00:00.000001"}}, "🟢"},
      {{{"test_status", "success"}, {"last_test", "2025-03-11T09:00:00"}}, "🟢"},  // later than now
      {{{"test_status", "success"}, {"last_test", nullptr}}, "🔴"},
      {{{"test_status", "success"}, {"last_test", "dün"}}, "🔴"},
      {{{"test_status", "pending"}, {"last_test", "2025-03-10T11:59:00"}}, "🔴"},
      {Json::object(), "🔴"},
  };
  // The dumped record is printed on failure, since the loop alone would not tell which case broke.
  for (const Case& c : cases) EXPECT_EQ(status_icon(c.record, now), c.light) << c.record.dump();
}

TEST(ConnectionCards, OneCardLineByLineWithEveryValueEscaped) {
  const py::DateTime now = py::make_datetime(2025, 3, 10, 12, 0, 0);
  // The values carry an apostrophe, angle brackets and an ampersand so that each place in the card
  // shows its escaping. No last_test is needed, as the pending status already gives the red light.
  const Json record = {{"id", "id'1"}, {"name", "Ana <b>"}, {"server", "db&01"}, {"port", "5432"}, {"is_default", true},
                       {"test_status", "pending"}};
  // The onclick arguments are escaped twice, in this order: first for the JavaScript string, then
  // for the HTML attribute. The provider pg\'x becomes pg\\\'x and then pg\\\&#39;x. The
  // data-connection-id attribute is HTML only, so id'1 becomes just id&#39;1 there. Swapping the
  // two passes would let the browser turn &#39; back into a bare quote that ends the script
  // string.
  EXPECT_EQ(connection_card("pg\\'x", record, now),
            "\n            <div class=\"card mb-2 connection-item\" data-connection-id=\"id&#39;1\">"
            "\n                <div class=\"card-body p-3\">"
            "\n                    <div class=\"d-flex justify-content-between align-items-center\">"
            "\n                        <div>"
            "\n                            <strong>🔴 Ana &lt;b&gt;</strong> ★"
            "\n                            <br>"
            "\n                            <small class=\"text-muted\">db&amp;01:5432</small>"
            "\n                        </div>"
            "\n                        <div>"
            "\n                            <button class=\"btn btn-sm btn-outline-primary me-1\" onclick=\"editConnection('pg\\\\\\&#39;x', 'id\\&#39;1')\">"
            "\n                                <i class=\"fas fa-edit\"></i>"
            "\n                            </button>"
            "\n                            <button class=\"btn btn-sm btn-outline-danger\" onclick=\"deleteConnection('pg\\\\\\&#39;x', 'id\\&#39;1')\">"
            "\n                                <i class=\"fas fa-trash\"></i>"
            "\n                            </button>"
            "\n                        </div>"
            "\n                    </div>"
            "\n                </div>"
            "\n            </div>"
            "\n        ");
  // A file source shows its file's own name where a server would stand.
  const std::string file = connection_card(
      "excel", {{"id", "f"}, {"name", "Satış"}, {"server", nullptr}, {"port", nullptr},
                {"database", "/srv/DataSet/uploads/0123456789abcdef0123456789abcdef_Satis_2024.xlsx"}}, now);
  // The directory and the 32 hex digits with their underscore are cut off, while the underscore
  // inside Satis_2024 stays. The null port leaves no colon behind.
  EXPECT_THAT(file, HasSubstr("<small class=\"text-muted\">Satis_2024.xlsx</small>"));
  // Without the default mark the star is missing but the blank before it stays, so the line ends
  // in a space. The list test below relies on the same blank.
  EXPECT_THAT(file, HasSubstr("<strong>🔴 Satış</strong> \n"));
}

// A is stored first and so holds the star without asking for it. A successful test of B must
// change B's light alone and neither move the star nor reorder the cards.
TEST_F(Connections, TheListShowsEveryCardInStoredOrder) {
  const std::string a = stored("postgresql", {{"name", "A"}, {"server", "s1"}, {"port", "1"}});
  const std::string b = stored("postgresql", {{"name", "B"}, {"server", "s2"}, {"port", "2"}});
  stored("postgresql", {{"name", "C"}, {"server", "s3"}, {"port", "3"}});
  ASSERT_TRUE(record_successful_test("postgresql", b).success);
  const std::string html = client().get("/datasource/get_connection_list/postgresql").json()["connections_html"];
  // Positions in the HTML are compared, so the order is checked without fixing the markup between
  // the cards. The star or the bare blank after the name is part of the searched text, which also
  // pins down who is the default.
  EXPECT_LT(html.find(">🔴 A</strong> ★"), html.find(">🟢 B</strong> \n"));
  EXPECT_LT(html.find(">🟢 B</strong> \n"), html.find(">🔴 C</strong> \n"));
  EXPECT_THAT(html, HasSubstr("data-connection-id=\"" + a + "\""));
  // A provider with nothing stored and a name that is no provider get the same answer: status 200
  // and an empty string, not an error.
  for (const char* provider : {"mysql", "nope"}) {
    auto empty = client().get(std::string("/datasource/get_connection_list/") + provider);
    EXPECT_EQ(empty.status(), 200);
    EXPECT_EQ(plain(empty.json()), plain({{"connections_html", ""}}));
  }
}

TEST_F(Connections, DeletingPromotesTheNextDefaultAndTheLastOneLeavesAnEmptyEntry) {
  const std::string first = stored("postgresql", {{"name", "A"}});
  const std::string second = stored("postgresql", {{"name", "B"}});
  // The language is a parameter because the refusals below are asked for in English, while the
  // other calls leave it empty.
  auto del = [](const std::string& provider, const std::string& id, const std::string& lang = "") {
    return client("admin", lang).post("/datasource/delete_connection", form({{"provider", provider}, {"connection_id", id}}));
  };
  auto gone = del("postgresql", first);
  EXPECT_EQ(plain(gone.json()), plain({{"success", true}, {"message", t("db_config.delete_success")}}));
  Json entry = load_db_config()["postgresql"];
  // The default is kept in two places, the entry's default_connection_id and the is_default flag
  // of the record. Both must name B after A is deleted, and B has moved up to index 0.
  EXPECT_EQ(entry["default_connection_id"], second);
  EXPECT_EQ(entry["connections"][0]["is_default"], true);

  // The second case uses an id that exists, but under postgresql. The lookup therefore has to stay
  // within the posted provider, and its message differs from that for an unknown id under a known
  // provider.
  struct Case {
    std::string provider, id, key;
  } refusals[] = {{"postgresql", "nope", "db_config.connection_not_found"},
                  {"mssql", second, "db_config.provider_or_connection_not_found"}};
  for (const Case& c : refusals) {
    const std::string before = registry_text();
    auto r = del(c.provider, c.id, "en");
    // A refusal is still status 200; the success field carries the outcome, so a caller can't go
    // by the status.
    EXPECT_EQ(r.status(), 200);
    EXPECT_EQ(plain(r.json()), plain({{"success", false}, {"message", t(c.key.c_str(), "en")}}));
    EXPECT_EQ(registry_text(), before);
  }
  // B is now both the default and the last record. The provider's entry survives its deletion with
  // an empty array, a zero count, configured set to false and a null default, so no id of a
  // deleted record stays behind.
  EXPECT_EQ(del("postgresql", second).json()["success"], true);
  entry = load_db_config()["postgresql"];
  EXPECT_EQ(entry["connections"], Json::array());
  EXPECT_EQ(entry["total_connections"], 0);
  EXPECT_EQ(entry["configured"], false);
  EXPECT_TRUE(entry["default_connection_id"].is_null());
}

TEST_F(Connections, TheDefaultMarkMovesAndAnUnknownIdChangesNothing) {
  // A's id is not kept: as the first one stored it is the default already, and its flag is checked
  // by position below.
  stored("postgresql", {{"name", "A"}});
  const std::string b = stored("postgresql", {{"name", "B"}});
  auto set = [](const std::string& provider, const std::string& id) {
    return client().post("/datasource/set_default_connection", form({{"provider", provider}, {"connection_id", id}}));
  };
  EXPECT_EQ(plain(set("postgresql", b).json()), plain({{"success", true}, {"message", t("db_config.set_default_success")}}));
  const Json entry = load_db_config()["postgresql"];
  EXPECT_EQ(entry["default_connection_id"], b);
  // Setting B must also clear A's flag, otherwise two records would claim the default. The records
  // keep their places in the array.
  EXPECT_EQ(entry["connections"][0]["is_default"], false);
  EXPECT_EQ(entry["connections"][1]["is_default"], true);
  // Taken after B became the default, so a handler that cleared the old mark before finding the
  // new id would show up as a changed text.
  const std::string before = registry_text();
  EXPECT_EQ(plain(set("postgresql", "nope").json()), plain({{"success", false}, {"message", t("db_config.connection_not_found")}}));
  // B's id is valid under postgresql, yet mysql has no entry, so the provider is what gets
  // reported.
  EXPECT_EQ(plain(set("mysql", b).json()), plain({{"success", false}, {"message", t("db_config.provider_not_found")}}));
  EXPECT_EQ(registry_text(), before);
}

TEST_F(Connections, ATestOfAStoredConnectionUsesItsPasswordAndIsRecorded) {
  const auto pg = vx::testing::test_server("PG");
  // Must stop the test here, because pg is dereferenced from the next line on.
  ASSERT_TRUE(pg.has_value()) << vx::testing::missing_server_message("PG");
  const std::string id = stored("postgresql", {{"name", "Ana"}, {"server", pg->host}, {"port", pg->port},
                                               {"database", pg->database}, {"username", pg->user}, {"password", pg->password}});
  // Posts the stored connection's own values with an empty password, as a form that does not show
  // the password would. The fields sit in a map so that a change replaces its field instead of
  // sending the name twice.
  auto test = [&](std::initializer_list<std::pair<std::string, std::string>> changes) {
    std::map<std::string, std::string> fields = {{"provider", "postgresql"}, {"connection_id", id},   {"name", "Ana"},
                                                 {"server", pg->host},       {"port", pg->port},      {"database", pg->database},
                                                 {"username", pg->user},     {"password", ""},        {"schema", "public"}};
    for (const auto& [k, v] : changes) fields[k] = v;
    return client().post("/datasource/test_connection",
                         form(std::vector<std::pair<std::string, std::string>>(fields.begin(), fields.end())));
  };

  // Another server with an empty password: the stored one is not handed to it, nothing recorded.
  auto elsewhere = test({{"server", "localhost"}});
  EXPECT_EQ(elsewhere.status(), 200);
  EXPECT_EQ(elsewhere.json()["success"], false);
  EXPECT_EQ(load_db_config()["postgresql"]["connections"][0]["test_status"], "pending");

  // With the server unchanged, the empty password stands for the stored one, and this time the
  // result is recorded.
  auto ok = test({});
  ASSERT_EQ(ok.json()["success"], true) << ok.body();
  EXPECT_EQ(ok.json()["message"], "PostgreSQL bağlantısı başarılı!");
  const Json record = load_db_config()["postgresql"]["connections"][0];
  EXPECT_EQ(record["test_status"], "success");
  // Ties the recorded last_test to the local clock: a time written more than an hour behind it, as
  // from another time zone, would give yellow.
  EXPECT_EQ(status_icon(record, py::now_local()), "🟢");
  // Loading gives the password back in plain form, while the registry text must not contain it.
  // Together the two checks show that it is stored in another form and restored on loading.
  EXPECT_EQ(record["password"], pg->password);
  EXPECT_THAT(registry_text(), Not(HasSubstr(pg->password)));

  // A failed test changes nothing; a test of posted values alone writes nothing.
  const std::string before = registry_text();
  // A posted password takes precedence over the stored one, so this attempt fails. The earlier
  // success and its time must survive it.
  EXPECT_EQ(test({{"password", "yanlis"}}).json()["success"], false);
  EXPECT_EQ(registry_text(), before);
  // Without a connection_id there is no record to mark, even though the values equal those of a
  // stored connection.
  auto loose = client().post("/datasource/test_connection",
                             form({{"provider", "postgresql"}, {"server", pg->host}, {"port", pg->port},
                                   {"database", pg->database}, {"username", pg->user}, {"password", pg->password}}));
  EXPECT_EQ(loose.json()["success"], true);
  EXPECT_EQ(registry_text(), before);

  // Provider names are matched with their case, so this spelling is unknown, and the message
  // repeats it as posted.
  auto unknown = client().post("/datasource/test_connection", form({{"provider", "PostgreSQL"}}));
  std::string expected = t("db_config.invalid_provider");
  // The 10 is the length of the placeholder {provider}, braces included.
  expected.replace(expected.find("{provider}"), 10, "PostgreSQL");
  EXPECT_EQ(plain(unknown.json()), plain({{"success", false}, {"message", expected}}));
}

}  // namespace
}  // namespace vx::sources::admin::testing
