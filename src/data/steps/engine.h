// The transformation step engine: a dataset's ordered step list ("calc", "filter", "sort",
// "drop", "plugin", "python", "dsl") applied to a data frame. Labels are normalised first (spaces,
// hyphens and full stops become underscores, then full lower case) and the steps' column names
// rewritten to match; each step runs inside one guard that words its failure
// "İşlem hatası (<type>): <message>". The caller's frame and steps are never changed.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace vx::steps {

using vx::json::Json;

// A failed step; the caught failure is attached as the nested exception. `step_type` and
// `cause` are the two parts of the wording, for a page that words them in its own language.
class StepError : public std::runtime_error {
 public:
  StepError(std::string type, std::string failure)
      : std::runtime_error("İşlem hatası (" + type + "): " + failure), step_type(std::move(type)), cause(std::move(failure)) {}
  std::string step_type;
  std::string cause;
};

// Whether a step failed because the script of a "dsl" step does not parse: a fault of the
// request (its line and cause are in what()), not of the data or the server.
bool script_does_not_parse(const StepError& e);

// The frame with every step applied, in list order. Throws the StepError of the first failing
// step; a step without "type", params that are not a mapping and a `steps` value that is not a
// list fail unworded. An interpreter exit raised by a "python" step passes through unwrapped
// (pybridge::InterpreterExit).
frame::Frame process_steps(const frame::Frame& source_df, const Json& steps);

// One step on `df` (labels already normalised).
frame::Frame apply_transformation(frame::Frame df, const Json& step);

// The label of `df` that `col_name` designates: itself when a label equals it, else the first
// label equal to it in full lower case, else `col_name` (its text form) unchanged.
std::string get_real_column_name(const frame::Frame& df, const Json& col_name);

// The label normalisation: " ", "-", "." become "_", then the Unicode full lower-case mapping.
std::string normalize_label(std::string_view label);

// The formula rewrite: every occurrence of a source label (longest first, letter case ignored
// by the simple mapping, "ı" matching "i") replaced by its normalised label; labels already
// normalised are skipped.
std::string rewrite_formula(std::string_view formula,
                            const std::vector<std::pair<std::string, std::string>>& col_map);

}  // namespace vx::steps
