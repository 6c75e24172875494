// The subject store, subjects.json of the configuration store: {"subjects": [SubjectRecord...]}.
// The only reader of the file; other areas call these loaders.
#pragma once

#include "platform/json/json.h"

namespace vx::subjects {

// The whole file as it is ({"subjects": []} when it is absent), a new value on every call.
vx::json::Json load_subjects_data();

// The list under "subjects", in stored order; an empty list when the file or the list is absent.
vx::json::Json load_subjects();

}  // namespace vx::subjects
