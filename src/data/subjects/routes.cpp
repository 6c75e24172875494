// The subject administration page and its four form actions.
#include "data/subjects/routes.h"

#include "app/common/request_helpers.h"
#include "data/subjects/periods.h"
#include "data/subjects/subject_admin.h"
#include "data/subjects/subject_store.h"
#include "platform/json/json.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

#include <algorithm>
#include <vector>

namespace vx::subjects {
namespace {

using common::answer;

// The sort key of a subject: its numeric `order`, with true and false read as 1 and 0. A missing
// order, a null or a text such as "5" gives 999.0, so such a subject comes after those with orders
// below 999.
double order_of(const Json& subject) {
  if (!subject.is_object()) return 999.0;
  auto order = subject.find("order");
  if (order == subject.end()) return 999.0;
  if (order->is_number()) return order->get<double>();
  if (order->is_boolean()) return order->get<bool>() ? 1.0 : 0.0;
  return 999.0;
}

// Takes the list by value so that the subjects can be moved out and back without copying them. The
// sort is stable: subjects with equal keys, including those that share the 999.0 default, keep
// their stored order.
Json by_order(Json subjects) {
  std::vector<Json> list(std::make_move_iterator(subjects.begin()), std::make_move_iterator(subjects.end()));
  std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) { return order_of(a) < order_of(b); });
  Json out = Json::array();
  for (Json& s : list) out.push_back(std::move(s));
  return out;
}

// The answer of a change: its success text, the not-found text for an unknown id, the
// save-failure text (status 500) when the file was not written.
web::Response outcome_answer(WriteOutcome outcome, const std::string& success_message) {
  // Only a failed write reaches the last return and its status 500. An unknown id is answered with
  // success false and the default status of `answer`.
  switch (outcome) {
    case WriteOutcome::saved: return answer(true, success_message);
    case WriteOutcome::not_found: return answer(false, common::tr("manage_subjects.msg_not_found"));
    case WriteOutcome::failed: break;
  }
  return answer(false, common::tr("common.save_failed"), 500);
}

// The posted subject id; absent reads like a value that is no whole number.
std::string posted_subject_id(const web::MultiDict& form) { return form.get("subject_id"); }

// Runs a change of the subject named by the form; a subject id that names no subject and is no
// whole number is the poster's bad input.
template <class Change>
SubjectChange named_change(Change change) {
  // Neither handler returns a value, so this function relies on refuse_not_a_number leaving by an
  // exception. Both errors end in the same refusal naming "subject_id"; any other exception passes
  // through to the caller.
  try {
    return change();
  } catch (const py::ValueError&) {
    common::refuse_not_a_number("subject_id");
  } catch (const py::OverflowError&) {
    common::refuse_not_a_number("subject_id");
  }
}

web::Response manage_subjects(web::Request&) {
  return web::html(web::render_template("manage_subjects.html", {{"subjects", by_order(load_subjects())}}));
}

// The texts a subject stores, within their bounds.
void check_subject_texts(const web::MultiDict& form) {
  common::check_fields(form, {common::name_field("name"), common::description_field("description")});
}

web::Response add_subject_action(web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  // Called for its check alone: the result is dropped and add_subject gets the posted text of
  // "order" through get_opt. Both checks stand before the change, so a form refused here leaves
  // the stored subjects as they were.
  common::whole_number_field(form, "order");
  check_subject_texts(form);
  // No named_change here, unlike the three other actions: the form names no existing subject, so
  // there is no id to refuse.
  const SubjectChange change =
      add_subject(common::field_or_null(form, "name"), common::field_or_null(form, "description"), form.get_opt("order"));
  return outcome_answer(change.outcome, common::tr("manage_subjects.subject_added"));
}

web::Response update_subject_action(web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  common::whole_number_field(form, "order");
  check_subject_texts(form);
  // The cards are parsed only to learn whether the text is JSON. The parsed value is thrown away
  // and edit_subject receives the posted text itself; a blank field skips the check.
  if (const std::optional<std::string> cards = common::filled(form, "statistical_cards")) {
    try {
      (void)json::loads(*cards);
    } catch (const std::exception&) {
      common::refuse_bad_input(common::tr("limits.body_not_object"));
    }
  }
  // The lambda captures `form` by reference, which holds because named_change runs it before
  // returning.
  const SubjectChange change = named_change([&] {
    return edit_subject(posted_subject_id(form), common::field_or_null(form, "name"),
                        common::field_or_null(form, "description"), form.get_opt("order"),
                        form.get_opt("statistical_cards"));
  });
  return outcome_answer(change.outcome, common::tr("manage_subjects.subject_updated"));
}

web::Response delete_subject_action(web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  // The id is not checked beforehand; remove_subject's own errors about it become the refusal in
  // named_change.
  return outcome_answer(named_change([&] { return remove_subject(posted_subject_id(form)); }).outcome,
                        common::tr("manage_subjects.subject_deleted"));
}

web::Response toggle_subject_action(web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  const SubjectChange change = named_change([&] { return toggle_subject_enabled(posted_subject_id(form)); });
  // The flag is read from the subject the toggle returned, so the text tells the new state. For an
  // outcome other than saved the chosen text is not used by outcome_answer.
  const bool enabled = change.subject.is_object() && change.subject.value("enabled", false) == true;
  return outcome_answer(change.outcome, common::tr(enabled ? "manage_subjects.subject_activated" : "manage_subjects.subject_deactivated"));
}

}  // namespace

void register_subjects_routes(const users::ProvideHandler& provide) {
  provide("manage_subjects", users::admin_page(), manage_subjects);
  // One access rule is shared by the four form actions, so a change to it affects them all.
  const users::Access action = users::admin_api(users::to_sign_in(), users::json_refusal_key("manage_charts.msg_unauthorized"));
  provide("add_subject", action, add_subject_action);
  provide("update_subject", action, update_subject_action);
  provide("delete_subject", action, delete_subject_action);
  provide("toggle_subject", action, toggle_subject_action);
  provide("api_get_periods", users::signed_in_api(users::api_signed_out()),
          [](web::Request& r) {
            // The URL argument may be held as a text or as another JSON value such as a number;
            // both are handed on as text, 7 becoming "7".
            const Json& id = r.view_args["subject_id"];
            return api_get_periods(id.is_string() ? id.get<std::string>() : py::str(id));
          });
}

}  // namespace vx::subjects
