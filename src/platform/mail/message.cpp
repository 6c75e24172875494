// The MIME writer.
#include "platform/mail/message.h"

#include "platform/os/random.h"

#include <openssl/evp.h>

#include <ctime>
#include <string>

namespace vx::mail {
namespace {

// Turns a Message into mail text: top headers first, then a body of nested MIME parts, with lines
// ended by CRLF. build_message checks the addresses, writes the headers and appends body_of, which
// picks the nesting and builds it from text_part, attachment_part and multipart. Bodies and
// attachments travel as base64, so their bytes cannot disturb the structure around them. The date,
// the boundaries and the Message-ID are made anew on each call, so building one message twice
// gives different text.
constexpr std::string_view kCrlf = "\r\n";

std::string base64(std::string_view bytes) {
  // Four characters for every three bytes begun: 4 bytes give 8 characters. EVP_EncodeBlock also
  // writes a NUL, which lands on the string's own terminator and is not in the returned count.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Base64 in lines of 76 characters, each ended by CRLF.
std::string base64_lines(std::string_view bytes) {
  const std::string flat = base64(bytes);
  std::string out;
  // Two bytes of CRLF per 76 characters is size / 38, plus 2 for a short last line: 100 characters
  // need 100 + 2 + 2 = 104.
  out.reserve(flat.size() + flat.size() / 38 + 2);
  for (std::size_t i = 0; i < flat.size(); i += 76) {
    out.append(flat, i, 76);
    out.append(kCrlf);
  }
  return out;
}

// Accepts space through tilde; a tab or a DEL fails, an empty value passes.
bool is_plain_ascii(std::string_view value) {
  for (unsigned char c : value)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// A parameter value inside double quotes: plain ASCII as it stands (quote and backslash made
// "_"), anything else as encoded words on one line.
std::string quoted_parameter(std::string_view value) {
  std::string text;
  if (is_plain_ascii(value)) {
    text.assign(value);
    for (char& c : text)
      if (c == '"' || c == '\\') c = '_';
  } else {
    text = encode_header_text(value, " ");
  }
  return "\"" + text + "\"";
}

// A MIME type of token characters only ("type/subtype"); anything else is sent as bytes.
std::string safe_content_type(std::string_view type) {
  const auto slash = type.find('/');
  // Both sides of the slash must be non-empty. Semicolons, spaces and line breaks fail the token
  // test below, so "text/html; charset=x" becomes application/octet-stream and no value can add a
  // parameter or header.
  bool ok = !type.empty() && slash != std::string_view::npos && slash > 0 && slash + 1 < type.size();
  for (unsigned char c : type) {
    const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$&^_.+-/").find(static_cast<char>(c)) != std::string_view::npos;
    if (!token) ok = false;
  }
  return ok ? std::string(type) : std::string("application/octet-stream");
}

// The underscore is not a base64 character, so an encoded line can never match the boundary; the
// random part keeps nested multiparts apart.
std::string new_boundary() { return "=_vx_" + os::random_hex(12); }

std::string text_part(std::string_view subtype, std::string_view body) {
  std::string out;
  out += "Content-Type: text/";
  out += subtype;
  out += "; charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  out += base64_lines(body);
  return out;
}

std::string attachment_part(const Attachment& a) {
  std::string out;
  out += "Content-Type: " + safe_content_type(a.content_type) + "; name=" + quoted_parameter(a.file_name) + "\r\n";
  out += "Content-Disposition: attachment; filename=" + quoted_parameter(a.file_name) + "\r\n";
  out += "Content-Transfer-Encoding: base64\r\n\r\n";
  out += base64_lines(a.data);
  return out;
}

// Each part brings its own headers and must end with CRLF, because the next delimiter is appended
// directly after it and has to start a line.
std::string multipart(std::string_view subtype, const std::vector<std::string>& parts) {
  const std::string boundary = new_boundary();
  std::string out = "Content-Type: multipart/";
  out += subtype;
  out += "; boundary=\"" + boundary + "\"\r\n\r\n";
  for (const std::string& part : parts) {
    out += "--" + boundary + "\r\n";
    out += part;
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

std::string body_of(const Message& m) {
  std::vector<std::string> body;
  // Plain text goes before HTML: in multipart/alternative the later part is the preferred one.
  if (m.text) body.push_back(text_part("plain", *m.text));
  if (m.html) body.push_back(text_part("html", *m.html));
  // Keeps the body list non-empty, which body.front() below relies on.
  if (body.empty()) body.push_back(text_part("plain", ""));

  // This container is sent bare without attachments, and otherwise becomes the first part of a
  // mixed one. The other container is mixed even for a single text, and nests an alternative only
  // when both text and HTML are given.
  if (m.container == Message::Container::alternative) {
    std::string alternative = multipart("alternative", body);
    if (m.attachments.empty()) return alternative;
    std::vector<std::string> parts{std::move(alternative)};
    for (const Attachment& a : m.attachments) parts.push_back(attachment_part(a));
    return multipart("mixed", parts);
  }
  std::vector<std::string> parts;
  if (body.size() > 1)
    parts.push_back(multipart("alternative", body));
  else
    parts.push_back(std::move(body.front()));
  for (const Attachment& a : m.attachments) parts.push_back(attachment_part(a));
  return multipart("mixed", parts);
}

std::string date_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Names come from tables because strftime would take them from the locale, while mail dates need
  // the English ones.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char rest[64];
  std::strftime(rest, sizeof rest, "%Y %H:%M:%S %z", &local);
  return std::string(kDays[local.tm_wday]) + ", " + std::to_string(local.tm_mday) + " " + kMonths[local.tm_mon] +
         " " + rest;
}

std::string message_id(std::string_view from) {
  const std::string address = address_of(from);
  const auto at = address.rfind('@');
  std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
  // The domain is placed between angle brackets in a header, so one that is empty, non-ASCII or
  // holds a delimiter is replaced.
  if (domain.empty() || !is_plain_ascii(domain) || domain.find_first_of("<>\" ") != std::string::npos)
    domain = "localhost";
  return "<" + os::random_hex(16) + "@" + domain + ">";
}

}  // namespace

bool has_header_break(std::string_view value) {
  // The length is given because the set contains a NUL, at which a plain literal would end.
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string encode_header_text(std::string_view value, std::string_view separator) {
  std::string text(value);
  // Breaks become spaces before the ASCII test, so "a\r\nb" goes out unencoded as "a", two spaces
  // and "b".
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  if (is_plain_ascii(text)) return text;
  // 45 bytes give 60 base64 characters: with "=?UTF-8?B?" and "?=" a word stays within 75.
  constexpr std::size_t kMaxBytes = 45;
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // With two-byte characters throughout, byte 45 is a continuation byte, so the first word ends
    // at 44 and the next starts there. The bound pos + 1 makes each round take at least one byte,
    // even from malformed text.
    std::size_t end = std::min(text.size(), pos + kMaxBytes);
    // Never split a UTF-8 sequence: step back over continuation bytes.
    while (end < text.size() && end > pos + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out.append(separator);
    out += "=?UTF-8?B?" + base64(std::string_view(text).substr(pos, end - pos)) + "?=";
    pos = end;
  }
  return out;
}

std::string address_of(std::string_view mailbox) {
  // The last pair of angle brackets wins, which drops a display name before it; without such a
  // pair the whole text is trimmed and returned.
  const auto open = mailbox.rfind('<');
  const auto close = mailbox.rfind('>');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open)
    mailbox = mailbox.substr(open + 1, close - open - 1);
  const auto first = mailbox.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = mailbox.find_last_not_of(" \t");
  return std::string(mailbox.substr(first, last - first + 1));
}

std::vector<std::string> split_mailboxes(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Running i up to size() itself closes the last piece. Blank pieces are skipped: "a; ,b" gives
  // "a" and "b".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',' && text[i] != ';') continue;
    std::string_view piece = text.substr(start, i - start);
    const auto first = piece.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      const auto last = piece.find_last_not_of(" \t");
      out.emplace_back(piece.substr(first, last - first + 1));
    }
    start = i + 1;
  }
  return out;
}

std::string build_message(const Message& m) {
  // Addresses go into the headers unencoded, so a line break in one would begin a header of its
  // own; the checks therefore precede any output.
  if (has_header_break(m.from)) throw MessageError("the sender address holds a line break");
  if (m.to.empty()) throw MessageError("the message has no recipient");
  std::string to;
  for (const std::string& r : m.to) {
    if (has_header_break(r)) throw MessageError("a recipient address holds a line break");
    if (!to.empty()) to += ", ";
    to += r;
  }
  std::string out;
  // Addresses stand as given (checked above); only free text is encoded.
  out += "From: " + m.from + "\r\n";
  out += "To: " + to + "\r\n";
  // The subject needs no such check, since encode_header_text replaces line breaks.
  out += "Subject: " + encode_header_text(m.subject) + "\r\n";
  out += "Date: " + date_now() + "\r\n";
  out += "Message-ID: " + message_id(m.from) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  // Must come last: it starts with the Content-Type header and the blank line that ends the header
  // block.
  out += body_of(m);
  return out;
}

}  // namespace vx::mail
