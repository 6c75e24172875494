// Dates and times inside texts people read, in the reader's date form (the language files'
// "common.date_format": "%d.%m.%Y" in Turkish, "%d/%m/%Y" in English), a time as hours and
// minutes after it: "31.12.2026 12:24", "31/12/2026 12:24". Stored stamps keep their ISO form.
#pragma once

#include "platform/json/json.h"
#include "platform/py/datetime.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace vx::common {

// The date form of the language of `translate` (a dotted key -> its text); a language file
// without one gives the Turkish form.
template <class Translate>
std::string date_form(const Translate& translate) {
  std::string form(translate("common.date_format"));
  return form.find('%') == std::string::npos ? std::string("%d.%m.%Y") : form;
}

// `when` as its date and time of day in the reader's form.
template <class Translate>
std::string date_time_text(const py::DateTime& when, const Translate& translate) {
  return py::strftime(when, date_form(translate) + " %H:%M");
}

// A stored stamp ("2026-12-31T12:44:47.123456") as date_time_text; anything that does not read
// as one is shown as it stands.
template <class Translate>
std::string stamp_text(const json::Json& stamp, const Translate& translate) {
  if (!stamp.is_string()) return stamp.is_null() ? std::string() : stamp.dump();
  const std::string& text = stamp.get_ref<const std::string&>();
  try {
    return date_time_text(py::datetime_fromisoformat(text).value, translate);
  } catch (const std::exception&) {
    return text;
  }
}

}  // namespace vx::common
