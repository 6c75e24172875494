// Alarm service: stores, pruning, the alarm check and the alarm mail.
#include "delivery/alerts/service.h"

#include "app/common/counts_text.h"
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "data/store/table_reference.h"
#include "delivery/alarm_email.h"
#include "delivery/smtp_config.h"
#include "platform/mail/message.h"
#include "platform/os/random.h"
#include "platform/py/datetime.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/text/replace.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace vx::alerts {
namespace {

// Keeps alarms and notifications in two JSON documents, and checks the alarms against the datasets
// to produce notifications and mails. init_alert_service has to come first, since loads, saves,
// users, translations and the database are reached through its services. The update functions
// load, change and save one file under a lock, and the notification ones also prune by age and
// per-user cap. check_alarms runs its queries outside those locks, collects what fired and then
// writes it into freshly loaded documents. A failed mail is logged and does not stop the check
// from recording the alarm.
constexpr const char* kAlarmsFile = "alarms.json";
constexpr const char* kNotificationsFile = "notifications.json";
// Measured from `last_triggered`: an alarm that fired is not evaluated again until this much time
// has passed.
constexpr double kQuietSeconds = 86400;

// `lock` guards only the `deps` pointer. The file mutexes are separate, so a change of one file
// does not wait for the other; they are not recursive, so a change callback must not start another
// update of its own file.
struct State {
  std::mutex lock;
  // Replaced as a whole and const inside, so a reader holding the old pointer keeps a consistent
  // set of services.
  std::shared_ptr<const server::AlertServiceDeps> deps;
  std::mutex alarms_file;         // every load-change-save of alarms.json
  std::mutex notifications_file;  // every load-change-save of notifications.json
};

State& state() {
  // Built on first use, and thread-safe as a function-local static, so it does not depend on the
  // order in which other statics start.
  static State s;
  return s;
}

std::shared_ptr<const server::AlertServiceDeps> deps_now() {
  // Held only while the pointer is copied; the services themselves are called without this lock.
  std::lock_guard g(state().lock);
  return state().deps;
}

[[noreturn]] void not_initialized(const char* name) {
  throw std::runtime_error(std::string("alerts.service dependency is not initialized: ") + name);
}

// A copy of the service `name` of the current services; the not-initialized error when it is
// missing.
template <typename Member>
Member dep(Member server::AlertServiceDeps::*member, const char* name) {
  const auto deps = deps_now();
  if (!deps) not_initialized(name);
  Member value = (*deps).*member;
  if (!value) not_initialized(name);
  return value;
}

server::StoreService store_dep() {
  const auto deps = deps_now();
  // The manager is a struct, not a callable, so it counts as missing when there are no services or
  // its `get_connection` is empty.
  if (!deps || !deps->duckdb_manager.get_connection) not_initialized("duckdb_manager");
  return deps->duckdb_manager;
}

void print(const std::string& line) { foundation::print_sink()(line); }

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

const Json* member(const Json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}
Json get(const Json& record, const char* key) {
  const Json* v = member(record, key);
  return v ? *v : Json(nullptr);
}

Json load_document(const char* file, const char* list_key) {
  return dep(&server::AlertServiceDeps::load_config_json, "load_config_json")(file, Json{{list_key, Json::array()}});
}
bool save_document(const char* file, const Json& data) {
  return dep(&server::AlertServiceDeps::save_config_json, "save_config_json")(file, data);
}

// float() of a stored value: numbers and booleans as they are, text as Python reads it.
double float_of(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return py::parse_float(value.get_ref<const std::string&>());
  throw std::invalid_argument("float() argument must be a string or a real number, not '" +
                              std::string(value.is_null() ? "NoneType" : value.type_name()) + "'");
}

// A stored stamp as naive local time; throws for what does not parse or carries an offset.
py::DateTime stamp_of(const Json& value) {
  if (!value.is_string()) throw std::invalid_argument("fromisoformat: argument must be str");
  const py::IsoDateTime parsed = py::datetime_fromisoformat(value.get_ref<const std::string&>());
  // Stamps are compared with local time that has no offset, so one ending in +03:00 is refused and
  // not shifted.
  if (parsed.utc_offset_us) throw std::invalid_argument("can't subtract offset-naive and offset-aware datetimes");
  return parsed.value;
}

// An unknown operator never fires. With current value and threshold both 100, ">=", "<=" and "="
// fire while ">", "<" and "!=" do not. "=" compares doubles exactly, so 0.1 + 0.2 does not equal
// 0.3.
bool fires(double current, const std::string& op, double threshold) {
  if (op == ">") return current > threshold;
  if (op == "<") return current < threshold;
  if (op == ">=") return current >= threshold;
  if (op == "<=") return current <= threshold;
  if (op == "=") return current == threshold;
  if (op == "!=") return current != threshold;
  return false;
}

// Both stay JSON so that a missing table or name remains null: the check skips a dataset without a
// table, and the name is turned into text only for messages.
struct Dataset {
  Json table;
  Json name;
};


// The aggregate's SQL; nullopt when the alarm is skipped. The value comes back as a DOUBLE, so
// that a value that is no number fails the query like a failed conversion.
std::optional<std::string> alarm_query(const Json& alarm, const std::string& table, const Json& column,
                                       const Json& agg) {
  // nullopt skips the alarm silently, while an exception from here is logged by check_alarms.
  // Kinds match in exact upper case, so "max" is skipped.
  if (!agg.is_string()) return std::nullopt;
  const std::string& kind = agg.get_ref<const std::string&>();
  const std::string from = " FROM " + store::quote_identifier(table);
  // A lambda, so the column is demanded only by the kinds that use it; a COUNT alarm works without
  // one.
  auto quoted_column = [&] {
    if (column.is_null()) throw std::invalid_argument("the alarm has no column");
    return store::quote_identifier(text_of(column));
  };
  if (kind == "LATEST") {
    const Json sort = get(alarm, "sort_column");
    // Without a sort column no row can be called the latest.
    if (!py::truthy(sort)) return std::nullopt;
    // The subquery picks the one row with the highest sort value, and the outer select casts its
    // value. For column `price` sorted by `day`, that is the price on the last day.
    return "SELECT CAST(v AS DOUBLE) FROM (SELECT " + quoted_column() + " AS v" + from + " ORDER BY " +
           store::quote_identifier(text_of(sort)) + " DESC LIMIT 1) AS latest";
  }
  // Counts rows, not values: rows where the alarm's column is NULL count too.
  if (kind == "COUNT") return "SELECT CAST(COUNT(*) AS DOUBLE)" + from;
  // `kind` is put into the SQL as it stands, which this comparison allows: it can only be one of
  // these three words. Table and column names go through quote_identifier.
  if (kind == "MAX" || kind == "MIN" || kind == "AVG")
    return "SELECT CAST(" + kind + "(" + quoted_column() + ") AS DOUBLE)" + from;
  return std::nullopt;
}

// The first value of the query's first row; nullopt when there is no row, null for NULL.
std::optional<Json> first_value(sql::duckdb::Connection& conn, const std::string& sql) {
  sql::duckdb::Result result = conn.query(sql);
  auto columns = result.fetch_all();
  // LATEST on an empty table ends here, as it yields no row. MAX, MIN and AVG on an empty table
  // yield one row holding NULL, which the next line turns into null.
  if (columns.empty() || columns[0].size() == 0) return std::nullopt;
  if (columns[0].is_null(0)) return Json(nullptr);
  // `doubles` is the right storage to read because every query of alarm_query casts its result to
  // DOUBLE.
  return Json(columns[0].doubles[0]);
}

}  // namespace

// Ids are collected as text, so the number 5 and the text "5" are one entry; check_alarms looks
// them up by the same text form.
std::set<std::string> dataset_ids(const Json& subjects) {
  std::set<std::string> out;
  if (!subjects.is_array()) return out;
  for (const Json& subject : subjects) {
    const Json* etls = member(subject, "etl");
    if (!etls || !etls->is_array()) continue;
    for (const Json& etl : *etls)
      if (const Json* id = member(etl, "id")) out.insert(text_of(*id));
  }
  return out;
}

void init_alert_service(server::AlertServiceDeps deps) {
  // Built before the lock is taken, so readers wait only for the pointer swap.
  auto fresh = std::make_shared<const server::AlertServiceDeps>(std::move(deps));
  std::lock_guard g(state().lock);
  state().deps = std::move(fresh);
}

Json load_alarms() { return load_document(kAlarmsFile, "alarms"); }
// A load followed by this save is two separate steps, and a change made between them is lost;
// update_alarms keeps both under one lock.
bool save_alarms(const Json& data) { return save_document(kAlarmsFile, data); }
Json load_notifications() { return load_document(kNotificationsFile, "notifications"); }
bool save_notifications(const Json& data) { return save_document(kNotificationsFile, data); }

namespace {

// Whether pruning drops `n` for its age: a readable local stamp strictly before `cutoff`.
bool too_old(const Json& n, const py::DateTime& cutoff) {
  const Json* created = member(n, "created_at");
  // A record without a stamp, like one whose stamp cannot be read, is never too old; only the
  // per-user cap can remove it.
  if (!created || !py::truthy(*created)) return false;
  try {
    return stamp_of(*created) < cutoff;
  } catch (const std::exception&) {
    return false;
  }
}

// The key of pruning's per-user cap: the id's text form, "" for a missing or false id.
std::string cap_key(const Json& n) {
  // The number 7 and the text "7" share one cap, and so do all records without a usable id, under
  // "".
  const Json* user = member(n, "user_id");
  return user && py::truthy(*user) ? text_of(*user) : std::string();
}

py::DateTime retention_cutoff() { return py::add_seconds(py::now_local(), -86400.0 * NOTIFICATION_RETENTION_DAYS); }

}  // namespace

// Replaces only `notifications` and keeps the document's other keys. An empty or null document
// becomes one with an empty list, while a list of the wrong type throws, so an update stops before
// it saves over it.
Json prune_notifications(Json data) {
  Json list = Json::array();
  if (py::truthy(data)) {
    const Json* found = member(data, "notifications");
    if (!found && !data.is_object()) throw std::invalid_argument("the notifications document is not an object");
    if (found && py::truthy(*found)) {
      if (!found->is_array()) throw std::invalid_argument("'notifications' is not a list");
      list = *found;
    }
  }
  const py::DateTime cutoff = retention_cutoff();
  Json kept = Json::array();
  std::size_t foreign = 0;
  for (Json& n : list) {
    // An entry that is no record is nobody's notification: it is left out, not fatal to the list.
    if (!n.is_object()) {
      ++foreign;
      continue;
    }
    if (!too_old(n, cutoff)) kept.push_back(std::move(n));
  }
  if (foreign) print("[WARN] notifications: " + std::to_string(foreign) + " entries that are not records left out");
  // Counted in list order, so the records nearest the front survive. check_alarms puts new ones in
  // front, which makes those the newest: with a cap of 3, a user's five records shrink to the
  // first three.
  std::map<std::string, int> per_user;
  Json out = Json::array();
  for (Json& n : kept)
    if (++per_user[cap_key(n)] <= NOTIFICATION_MAX_PER_USER) out.push_back(std::move(n));
  // A null or an empty list can get this far, and a key can only be set on an object.
  if (data.is_null() || !data.is_object()) data = Json::object();
  data["notifications"] = std::move(out);
  return data;
}

// Gives the count that pruning followed by counting would give, but reads the shared document in
// place, without copying or saving it. The rules here have to stay in step with
// prune_notifications.
int unread_notifications_of(const Json& user_id) {
  const auto load = dep(&server::AlertServiceDeps::load_config_document, "load_config_document");
  const std::shared_ptr<const Json> doc = load(kNotificationsFile, Json{{"notifications", Json::array()}});
  const Json* list = doc ? member(*doc, "notifications") : nullptr;
  if (!list || !list->is_array()) return 0;
  // Only records under the user's own cap key can change the user's count, so only those are
  // aged; the others are skipped unread.
  const std::string key = py::truthy(user_id) ? text_of(user_id) : std::string();
  const py::DateTime cutoff = retention_cutoff();
  int kept = 0, unread = 0;
  for (const Json& n : *list) {
    if (!n.is_object()) continue;  // no record, nobody's notification (pruning leaves it out)
    if (cap_key(n) != key || too_old(n, cutoff)) continue;
    // Read records take up the cap too, so they are counted before the unread test. Past the cap,
    // pruning would drop all further records of this key, so the loop can end.
    if (++kept > NOTIFICATION_MAX_PER_USER) break;
    const Json* owner = member(n, "user_id");
    const Json* read = member(n, "read");
    // The cap goes by text but ownership by JSON value: for user "7", a record of the number 7
    // uses up a place and is not counted as unread.
    if (owner && *owner == user_id && (!read || !py::truthy(*read))) ++unread;
  }
  return unread;
}

namespace {

// One load-change-save of a file: under the lock every process on the folder takes when the
// server provides it (the health-check suites run as other processes), else under `mutex`.
template <typename Change>
auto changed_under_lock(std::mutex& mutex, const char* file, const char* list_key, Change change) {
  const auto deps = deps_now();
  // Used only as a complete set: the lock and the load and save meant to run under it. If one is
  // missing, the plain services and the mutex below take over.
  if (deps && deps->hold_config_file && deps->load_config_json_held && deps->save_config_json_held) {
    // Kept in a named variable so that the turn lasts until `change` has returned or thrown; a
    // temporary would be released at the end of this statement.
    const std::shared_ptr<void> turn = deps->hold_config_file(file);
    // Load and save are passed as callables, so `change` decides whether to save at all.
    return change([&] { return deps->load_config_json_held(file, Json{{list_key, Json::array()}}); },
                  [&](const Json& doc) { return deps->save_config_json_held(file, doc); });
  }
  std::lock_guard g(mutex);
  return change([&] { return load_document(file, list_key); }, [&](const Json& doc) { return save_document(file, doc); });
}

}  // namespace

// Returns whether the save worked. When the load or `change` throws, the save is not reached and
// the stored file stays as it was.
bool update_alarms(const std::function<void(Json&)>& change) {
  return changed_under_lock(state().alarms_file, kAlarmsFile, "alarms", [&](auto load, auto save) {
    Json doc = load();
    change(doc);
    return save(doc);
  });
}

bool update_notifications(const std::function<void(Json&)>& change) {
  // The dereference holds because this lambda always returns true, so the result is never empty.
  return *update_notifications_if([&](Json& doc) {
    change(doc);
    return true;
  });
}

std::optional<bool> update_notifications_if(const std::function<bool(Json&)>& change) {
  return changed_under_lock(state().notifications_file, kNotificationsFile, "notifications",
                            [&](auto load, auto save) -> std::optional<bool> {
                              // Pruned first, so `change` can rely on `notifications` being a list
                              // of objects.
                              Json doc = prune_notifications(load());
                              // Nothing is written in this case, not even the pruned list.
                              if (!change(doc)) return std::nullopt;
                              return save(doc);
                            });
}

namespace {

// The user record of the alarm's owner in `users`; nullptr when there is none.
const Json* owner_record(const Json& users, const Json& alarm) {
  // The returned pointer refers into `users`, so the caller must keep that document alive while it
  // uses the record.
  if (!users.is_object()) return nullptr;
  // Users are stored under a code while alarms name the `id` inside the record, hence the search
  // through all of them. Ids are compared as text, so 7 finds "7".
  const std::string owner = text_of(get(alarm, "user_id"));
  for (const auto& [code, user] : users.items())
    if (member(user, "id") && text_of(user["id"]) == owner) return &user;
  return nullptr;
}

// The language of a user record ("tr" when it names none).
std::string lang_of(const Json* record) {
  const Json lang = record ? get(*record, "lang") : Json();
  return lang.is_null() ? std::string("tr") : text_of(lang);
}

// The owner's address, empty when there is none the mail can go to.
std::string address_of(const Json* record) {
  const Json email = record ? get(*record, "email") : Json();
  // An address holding a line break counts as no address.
  if (!py::truthy(email) || mail::has_header_break(text_of(email))) return "";
  return text_of(email);
}

}  // namespace

bool has_mail_address(const Json& user_id) {
  const Json users = dep(&server::AlertServiceDeps::load_users, "load_users")();
  // Wraps the id in a minimal alarm so that the page uses the same lookup and address rule as
  // send_alarm_email.
  return !address_of(owner_record(users, Json{{"user_id", user_id}})).empty();
}

// Returns without a word when no mail was asked for, the owner is unknown or has no usable
// address. Every exception is caught and logged here, so check_alarms can go on to record the
// alarm.
void send_alarm_email(const Json& alarm, const Json& etl_name, const Json& current_value, double threshold_value) {
  std::string recipient;
  try {
    if (!py::truthy(get(alarm, "send_email"))) return;
    const Json users = dep(&server::AlertServiceDeps::load_users, "load_users")();
    const Json* record = owner_record(users, alarm);
    if (!record) return;
    recipient = address_of(record);
    if (recipient.empty()) return;
    const std::string lang = lang_of(record);
    const foundation::Translator t = dep(&server::AlertServiceDeps::get_translator, "get_translator")(lang);
    const std::string name = text_of(etl_name);
    const std::string html = dep(&server::AlertServiceDeps::create_alarm_email_html, "create_alarm_email_html")(
        alarm, name, current_value, Json(threshold_value), lang);
    const Json config = dep(&server::AlertServiceDeps::load_smtp_config, "load_smtp_config")();
    // A configuration that does not name `test_mode` counts as test mode, so real mail goes out
    // only after it is switched off explicitly.
    const Json test_mode = config.is_object() && config.contains("test_mode") ? config["test_mode"] : Json(true);
    if (py::truthy(test_mode)) {
      print("[INFO] TEST MODE: Alarm mail would be sent to " + recipient);
      return;
    }
    // Tested after test mode, which therefore works without any server configured.
    if (!py::truthy(get(config, "smtp_server"))) {
      print("[WARN] SMTP sunucu ayarları eksik, alarm maili gönderilemedi.");
      return;
    }
    const std::string subject = text::fill_placeholders(text_of(t("alarms.email_subject")), {{"etl_name", name}});
    mail::Message message;
    message.container = mail::Message::Container::alternative;
    message.to = {recipient};
    message.subject = subject;
    message.html = html;
    delivery::send_with_config(config, std::move(message));
    print("[INFO] Alarm e-postası başarıyla gönderildi: " + recipient);
  } catch (...) {
    print("[ERROR] Alarm e-posta gönderme hatası: " + foundation::failure_message(std::current_exception()));
  }
}

// Works in three stages: load everything, evaluate each alarm by itself, then write the results. A
// failure in one alarm is logged and the next one follows; a malformed subjects or alarms list
// throws and ends the run before any query.
void check_alarms() {
  print("[" + py::str(py::now_local()) + "] Checking alarms...");
  const Json alarms_doc = load_alarms();
  // Loaded (and pruned) as the run starts, as a damaged store stops the run before any alarm.
  (void)prune_notifications(load_notifications());
  const Json subjects = dep(&server::AlertServiceDeps::load_subjects, "load_subjects")();
  // Fetched before the loop, so a missing service ends the run and is not logged once per alarm.
  const auto visible_to = dep(&server::AlertServiceDeps::subjects_visible_to_user, "subjects_visible_to_user");

  std::map<std::string, Dataset> etl_map;  // by the stored id's exact JSON form
  if (!subjects.is_array()) throw std::invalid_argument("the subjects are not a list");
  for (const Json& subject : subjects) {
    const Json* etls = member(subject, "etl");
    if (!etls) continue;
    if (!etls->is_array()) throw std::invalid_argument("a subject's 'etl' is not a list");
    for (const Json& etl : *etls) {
      const Json* id = member(etl, "id");
      if (!id) throw std::invalid_argument("a dataset has no 'id'");
      etl_map[id->dump()] = {get(etl, "duckdb_table"), get(etl, "name")};
    }
  }

  // Taken once, so the quiet-period tests, the notification stamps and `last_triggered` of one run
  // all use the same moment.
  const py::DateTime now = py::now_local();
  const std::string now_text = py::isoformat(now);
  // Caches the visible datasets per owner: someone with 20 alarms costs one lookup, not 20.
  std::map<std::string, std::set<std::string>> owner_datasets;  // owner id text -> visible dataset ids
  std::vector<Json> new_notifications;
  std::vector<std::string> fired_ids;
  int triggered_count = 0;

  const Json* alarms = member(alarms_doc, "alarms");
  if (alarms && !alarms->is_array()) throw std::invalid_argument("'alarms' is not a list");
  for (const Json& alarm : alarms ? *alarms : Json::array()) {
    // Made outside the try blocks because both error messages need it.
    const std::string alarm_id_text = text_of(get(alarm, "id"));
    std::string sql;
    Json column, agg, op;
    double threshold = 0;
    std::string dataset_name_text;
    Json dataset_name;
    try {
      const Json last = get(alarm, "last_triggered");
      // An alarm fired 23 hours ago (82800 seconds) is skipped; at exactly 24 hours it is
      // evaluated again. An unreadable stamp throws, so the alarm is logged and left out of this
      // run.
      if (py::truthy(last) && py::seconds_between(stamp_of(last), now) < kQuietSeconds) continue;
      auto found = etl_map.find(get(alarm, "etl_id").dump());
      // Skips an alarm whose dataset is gone or has no table, without a log line.
      if (found == etl_map.end() || !py::truthy(found->second.table)) continue;
      const std::string table = text_of(found->second.table);
      dataset_name = found->second.name;
      column = get(alarm, "column");
      agg = get(alarm, "agg_type");
      op = get(alarm, "operator");
      // An absent `value` counts as 0, but a stored null makes float_of throw and the alarm is
      // logged.
      threshold = float_of(alarm.is_object() && alarm.contains("value") ? alarm["value"] : Json(0));
      const std::optional<std::string> query = alarm_query(alarm, table, column, agg);
      if (!query) continue;
      // The owner must still be allowed to see the dataset.
      const std::string owner = text_of(get(alarm, "user_id"));
      auto seen = owner_datasets.find(owner);
      if (seen == owner_datasets.end())
        seen = owner_datasets.emplace(owner, dataset_ids(visible_to(get(alarm, "user_id")))).first;
      // Checked on each run and before the query, so an alarm stops reading a dataset once its
      // owner loses the right to it.
      if (!seen->second.count(text_of(get(alarm, "etl_id")))) continue;
      sql = *query;
    } catch (...) {
      print("Alarm processing error (ID: " + alarm_id_text + "): " +
            foundation::failure_message(std::current_exception()));
      continue;
    }
    try {
      const std::optional<Json> row = first_value(store_dep().get_connection(), sql);
      if (!row) continue;
      // An aggregate over no values is NULL and counts as 0: a MAX alarm with "< 10" fires on an
      // empty table. A LATEST alarm has no row there and was skipped above.
      const Json current = row->is_null() ? Json(0) : *row;
      const double current_number = current.get<double>();
      if (!op.is_string() || !fires(current_number, op.get_ref<const std::string&>(), threshold)) continue;

      // The numbers in the owner's marks.
      const Json users = dep(&server::AlertServiceDeps::load_users, "load_users")();
      const foundation::Translator owner_t =
          dep(&server::AlertServiceDeps::get_translator, "get_translator")(lang_of(owner_record(users, alarm)));
      const text::NumberMarks marks =
          common::number_marks([&](std::string_view key) { return text_of(owner_t(key)); });
      // Written in the owner's language: the notification keeps the text it was made with.
      const std::string message = text::fill_placeholders(
          text_of(owner_t("alarms.notification_message")),
          {{"etl_name", text_of(dataset_name)},
           {"column", text_of(column)},
           {"agg", text_of(agg)},
           {"value", delivery::alarm_value_text(current_number, agg, marks)},
           {"operator", text_of(op)},
           {"threshold", delivery::alarm_value_text(threshold, Json(), marks)}});
      // `alarm_id` ties the notification to its alarm, so that delete_alarm can remove both.
      new_notifications.push_back(Json{{"id", os::uuid4()},
                                       {"user_id", get(alarm, "user_id")},
                                       {"message", message},
                                       {"created_at", now_text},
                                       {"read", false},
                                       {"alarm_id", get(alarm, "id")}});
      if (py::truthy(get(alarm, "send_email"))) send_alarm_email(alarm, dataset_name, current, threshold);
      // Only the id is kept, in its exact JSON form, because the alarm is looked up again in a
      // fresh load after the loop.
      fired_ids.push_back(get(alarm, "id").dump());
      ++triggered_count;
    } catch (...) {
      print("Alarm check query error (ID: " + alarm_id_text + "): " +
            foundation::failure_message(std::current_exception()));
    }
  }

  // A run in which nothing fired writes neither file.
  if (triggered_count > 0) {
    // Written into fresh loads, so that alarms and notifications changed meanwhile survive.
    const std::set<std::string> fired(fired_ids.begin(), fired_ids.end());
    // An alarm deleted while the queries ran is not in the fresh load and does not come back; an
    // edited one keeps its edits and only gets the stamp.
    update_alarms([&](Json& doc) {
      Json* list = doc.is_object() && doc.contains("alarms") ? &doc["alarms"] : nullptr;
      if (!list || !list->is_array()) return;
      for (Json& alarm : *list)
        if (alarm.is_object() && alarm.contains("id") && fired.count(alarm["id"].dump()))
          alarm["last_triggered"] = now_text;
    });
    update_notifications([&](Json& doc) {
      Json& list = doc["notifications"];
      Json merged = Json::array();
      // Walked backwards so that the last one fired stands first: A then B become B, A, followed
      // by the older entries.
      for (auto it = new_notifications.rbegin(); it != new_notifications.rend(); ++it) merged.push_back(*it);
      for (Json& n : list) merged.push_back(std::move(n));
      list = std::move(merged);
      // The list was pruned before the new entries went in, so the cap has to be applied again.
      // With the new ones in front, it drops a user's older records first. `list` refers into
      // `doc` and must not be used after this line.
      doc = prune_notifications(std::move(doc));
    });
    print("[" + py::str(py::now_local()) + "] " + std::to_string(triggered_count) + " alarms triggered.");
  }
}

}  // namespace vx::alerts
