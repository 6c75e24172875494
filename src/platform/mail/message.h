// Mail messages in MIME form: a text and/or HTML body in UTF-8 and attachments, put together as
// multipart/mixed or multipart/alternative. Header values never carry CR, LF or NUL: texts
// outside ASCII become RFC 2047 encoded words, addresses holding such characters are refused.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vx::mail {

struct Attachment {
  std::string file_name;  // any UTF-8 text; encoded for the header when not plain ASCII
  std::string content_type = "application/octet-stream";
  std::string data;  // the file's bytes
};

struct Message {
  // The outer container. mixed: the body (text and HTML together as a nested alternative), then
  // the attachments. alternative: the body parts side by side; attachments, when there are any,
  // put it inside a mixed container.
  enum class Container { mixed, alternative };

  std::string from;             // one address, the envelope sender as well
  std::vector<std::string> to;  // addresses, the envelope recipients as well
  std::string subject;
  std::optional<std::string> text;  // text/plain; charset=utf-8
  std::optional<std::string> html;  // text/html; charset=utf-8
  std::vector<Attachment> attachments;
  Container container = Container::mixed;
};

// A message that cannot be written safely (an address with a line break, no recipient).
class MessageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Whether `value` holds CR, LF or NUL: such a text must never become a header value.
bool has_header_break(std::string_view value);

// The header form of a text: unchanged when it is printable ASCII, otherwise RFC 2047 encoded
// words (UTF-8, base64) of at most 75 characters each, split between characters and joined by
// `separator`. CR, LF and NUL become blanks first.
std::string encode_header_text(std::string_view value, std::string_view separator = "\r\n ");

// The bare address of "Name <addr>" or "addr", trimmed.
std::string address_of(std::string_view mailbox);

// The mailboxes of a recipient text that lists several, separated by commas or semicolons, each
// trimmed; empty pieces are left out.
std::vector<std::string> split_mailboxes(std::string_view text);

// The whole message (headers and body) with CRLF line ends, ready for DATA. Throws MessageError
// for a From or To with CR, LF or NUL, or a message without recipients.
std::string build_message(const Message& message);

}  // namespace vx::mail
