// Whole-file JSON reads.
#include "app/foundation/json_file.h"

#include "platform/os/files.h"

namespace vx::foundation {

// The reader refuses invalid UTF-8 and a byte-order mark with the decoder's own reason.
json::Json read_json_file(const std::string& path) { return json::loads(os::read_file(path)); }

}  // namespace vx::foundation
