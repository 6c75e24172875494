// The calling thread's last write outcome.
#include "app/foundation/write_failure.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vx::foundation {
namespace {

// Two flags per thread, so an outcome noted on one thread is not visible from another.
// note_write_outcome sets the first and clears the second, so a memory shortage has to be noted
// after it or it is lost.
thread_local bool lacked_space = false;
thread_local bool short_of_store_memory = false;

}  // namespace

void note_write_outcome(bool lacked) {
  lacked_space = lacked;
  short_of_store_memory = false;
}

bool last_write_lacked_space() { return lacked_space; }

void note_write_short_of_store_memory() { short_of_store_memory = true; }

bool last_write_short_of_store_memory() { return short_of_store_memory; }

bool lacks_space(std::string_view message) {
  return message.find(std::strerror(ENOSPC)) != std::string_view::npos ||
         message.find(std::strerror(EDQUOT)) != std::string_view::npos;
}

bool lacks_space(std::exception_ptr failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const std::system_error& e) {
    // std::errc has no name for EDQUOT, hence the raw value; the text is searched as well for
    // errors that carry another code.
    return e.code() == std::errc::no_space_on_device || e.code().value() == EDQUOT || lacks_space(e.what());
  } catch (const std::exception& e) {
    return lacks_space(e.what());
  } catch (...) {
  }
  return false;
}

}  // namespace vx::foundation
