// Whether the last write of the calling thread failed for want of disk space, or of the data
// store's memory, so that the text answering a failed save or dataset build can name the cause.
// The configuration store and the data store note the outcome of every write; a write that
// succeeds clears it.
#pragma once

#include <exception>
#include <string_view>

namespace vx::foundation {

void note_write_outcome(bool lacked_space);
bool last_write_lacked_space();
// The last write failed because the data store ran out of its memory limit (noted after
// note_write_outcome(false), which clears it).
void note_write_short_of_store_memory();
bool last_write_short_of_store_memory();

// True when the failure says the disk is full: a system error ENOSPC or EDQUOT, or a message
// with the system's text for it ("No space left on device", as the DuckDB engine passes it on).
bool lacks_space(std::exception_ptr failure);
bool lacks_space(std::string_view message);

}  // namespace vx::foundation
