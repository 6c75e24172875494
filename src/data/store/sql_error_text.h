// The analytical engine's failures as their readers read them: what went wrong and what it
// names (the column, the function, the value) in the reader's language, never the engine's
// own English text (which goes to the log).
#pragma once

#include "app/foundation/translator.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::store {

// The message for the engine's failure `engine_message` of the statement `sql` ("Binder Error:
// No function matches ... 'sum(VARCHAR)'" over "SELECT SUM(tutar) ..." reads: the function
// "sum" cannot be applied to the column "tutar", which holds text). None when
// `engine_message` is not one of the engine's failures ("<Kind> Error: ..."), so that messages
// already written for people pass on as they are.
std::optional<std::string> readable_sql_error(std::string_view engine_message, std::string_view sql,
                                              const foundation::Translator& t);

}  // namespace vx::store
