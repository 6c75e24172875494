// subjects.json through the configuration store.
#include "data/subjects/subject_store.h"

#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "platform/json/members.h"
#include "platform/py/str.h"


namespace vx::subjects {
namespace {

// The default handed to every load and update here, so a fresh document already has the shape that
// the functions below expect.
Json empty_file() { return Json{{"subjects", Json::array()}}; }

// Thrown inside a change to leave the file as it is.
struct NothingToWrite {};
// A file that is no object, or whose subject list is no list, is never replaced by a fresh one.
struct NotAList {};

using vx::json::member;

}  // namespace

// Ids are compared as texts, so 3 and "3" are the same id. Lookups that compare the values
// themselves tell these two apart.
bool same_id(const Json& a, const Json& b) { return py::str(a) == py::str(b); }

// The whole document as it was loaded, with no check of its shape; load_subjects_document is the
// one that guards against a missing list.
Json load_subjects_data() { return foundation::load_config_json(kSubjectsFile, empty_file()); }

// Never returns null: a document that is no object, or holds no list, gives the shared empty list.
// Callers can therefore dereference and loop without a check.
std::shared_ptr<const Json> load_subjects_document() {
  static const auto no_list = std::make_shared<const Json>(Json::array());
  std::shared_ptr<const Json> data = foundation::load_config_document(kSubjectsFile, empty_file());
  if (!data || !data->is_object()) return no_list;
  auto list = data->find("subjects");
  if (list == data->end() || !list->is_array()) return no_list;
  // This form of shared_ptr shares ownership of the whole document while pointing at the list
  // inside it, so the list is not copied and cannot outlive its owner.
  return std::shared_ptr<const Json>(data, &*list);  // the list, keeping its document alive
}

// A full copy that the caller may change freely. The lookups below use the shared document instead
// and so avoid copying every subject.
Json load_subjects() { return *load_subjects_document(); }

// Through the load-change-save cycle: the load notices a damaged file, which is then kept.
bool save_subjects_data(const Json& data) {
  // Replaces the entire document, other top-level keys included, whatever shape `data` has.
  // save_subjects replaces only the list and keeps the rest.
  return foundation::update_config_json(kSubjectsFile, [&](Json& stored) { stored = data; }, empty_file());
}

bool save_subjects(const Json& subjects) {
  return update_subjects([&](Json& list) {
           // A value that is no list is stored as an empty list.
           list = subjects.is_array() ? subjects : Json::array();
           return true;
         }) == WriteOutcome::saved;
}

// The common road for changes to the list. `change` edits it in place and returns true to have it
// saved. False gives `not_found`, while a document without a usable list or an unsuccessful save
// gives `failed`. Other exceptions from `change` are not caught here.
WriteOutcome update_subjects(const std::function<bool(Json& subjects)>& change) {
  bool saved = false;
  try {
    saved = foundation::update_config_json(
        kSubjectsFile,
        [&](Json& data) {
          if (!data.is_object()) throw NotAList{};
          auto list = data.find("subjects");
          // A document without the key is treated as having no subjects; the list is created so
          // that a first subject can be added. A key that holds something else is refused on the
          // next line.
          if (list == data.end()) list = data.emplace("subjects", Json::array()).first;
          if (!list->is_array()) throw NotAList{};
          // The callback has no return value to refuse the save with, so it throws. Whatever
          // `change` had already done to the list is dropped.
          if (!change(*list)) throw NothingToWrite{};
        },
        empty_file());
  } catch (const NothingToWrite&) {
    return WriteOutcome::not_found;
  } catch (const NotAList&) {
    foundation::print_sink()(std::string("Error saving ") + kSubjectsFile +
                             ": the file holds no subject list; it was not replaced");
    return WriteOutcome::failed;
  }
  return saved ? WriteOutcome::saved : WriteOutcome::failed;
}

// Changes only the first subject with this id; `not_found` when there is none, in which case
// `change` is not called.
WriteOutcome update_subject(const Json& subject_id, const std::function<void(Json& subject)>& change) {
  return update_subjects([&](Json& subjects) {
    for (Json& subject : subjects) {
      const Json* id = member(subject, "id");
      if (id && same_id(*id, subject_id)) {
        change(subject);
        return true;
      }
    }
    return false;
  });
}

WriteOutcome update_dataset(const Json& etl_id, const std::function<void(Json& etl, Json& subject)>& change) {
  return update_subjects([&](Json& subjects) {
    for (Json& subject : subjects) {
      if (!subject.is_object()) continue;
      auto etls = subject.find("etl");
      if (etls == subject.end() || !etls->is_array()) continue;
      for (Json& etl : *etls) {
        const Json* id = member(etl, "id");
        if (id && same_id(*id, etl_id)) {
          // Both references point into the list being saved. The loops end right after the call,
          // so `change` may add or remove datasets of the subject without disturbing them, but
          // `etl` must not be used once that list has been altered.
          change(etl, subject);
          return true;
        }
      }
    }
    return false;
  });
}

std::optional<Json> find_subject(const Json& subject_id) {
  const std::shared_ptr<const Json> subjects = load_subjects_document();
  for (const Json& subject : *subjects) {
    const Json* id = member(subject, "id");
    // Returned as a copy, so it stays valid after the shared document is released.
    if (id && same_id(*id, subject_id)) return subject;
  }
  return std::nullopt;
}

std::optional<DatasetRecord> find_dataset(const Json& etl_id) {
  // Held in a local so that the document stays alive during the whole search.
  const std::shared_ptr<const Json> subjects = load_subjects_document();
  return find_dataset_in(*subjects, etl_id);
}

// Takes the list by value so that the match can be moved out of it instead of copied; a caller
// that no longer needs its list can move it in.
std::optional<Json> find_subject_in(Json subjects, const Json& subject_id) {
  for (Json& subject : subjects) {
    const Json* id = member(subject, "id");
    if (id && same_id(*id, subject_id)) return std::move(subject);
  }
  return std::nullopt;
}

std::optional<DatasetRecord> find_dataset_in(const Json& subjects, const Json& etl_id) {
  for (const Json& subject : subjects) {
    const Json* etls = member(subject, "etl");
    if (!etls || !etls->is_array()) continue;
    for (const Json& etl : *etls) {
      const Json* id = member(etl, "id");
      // The first match in file order wins, and it comes together with the subject that holds it.
      if (id && same_id(*id, etl_id)) return DatasetRecord{subject, etl};
    }
  }
  return std::nullopt;
}

Json get_subject_etls(const Json& subject_id) {
  Json out = Json::array();
  const std::shared_ptr<const Json> subjects = load_subjects_document();
  for (const Json& subject : *subjects) {
    const Json* id = member(subject, "id");
    if (!id || !same_id(*id, subject_id)) continue;
    const Json* etls = member(subject, "etl");
    // A subject without `etl` does not end the search, so a later one with the same id may still
    // answer. One that has the key ends it, even when the value is no list.
    if (!etls) continue;
    if (etls->is_array())
      for (const Json& etl : *etls) {
        // `value()` below throws on anything but an object, so other entries are passed over.
        if (!etl.is_object()) continue;
        const Json* table = member(etl, "duckdb_table");
        const Json* rows = member(etl, "row_count");
        // Missing fields become null, except the row count, which becomes 0: {"id": 4, "name":
        // "Sales"} gives a null table and 0 rows.
        out.push_back({{"id", etl.value("id", Json())},
                       {"name", etl.value("name", Json())},
                       {"duckdb_table", table ? *table : Json()},
                       {"row_count", rows ? *rows : Json(0)}});
      }
    break;
  }
  // An unknown subject and a subject without datasets both give an empty list.
  return out;
}

}  // namespace vx::subjects
