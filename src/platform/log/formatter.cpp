// Turns a record into its line: a %-style format over the record's fields and a strftime date.
#include "platform/log/formatter.h"

#include "platform/log/escape.h"

#include <ctime>
#include <stdexcept>

namespace vx::log {

// Parses the format once into a list of pieces, so that writing a record only walks that list and
// appends to the caller's string. Neighbouring literal characters, with %% reduced to one percent
// sign, gather into a single piece that is stored when a field or the end of the format is
// reached. A malformed or unknown field throws here, before any record is formatted.
Formatter::Formatter(std::string_view format, std::string_view date_format) : date_format_(date_format) {
  std::string literal;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      literal.push_back(format[i]);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      literal.push_back('%');
      ++i;
      continue;
    }
    std::size_t close = format.find(")s", i);
    if (i + 1 >= format.size() || format[i + 1] != '(' || close == std::string_view::npos)
      throw std::invalid_argument("bad log format at position " + std::to_string(i));
    // For "%(name)s" at i = 0, close is 6 and the key is the 4 characters from 2; i then becomes 7
    // and the loop steps past the "s".
    std::string_view key = format.substr(i + 2, close - i - 2);
    Field f;
    if (key == "asctime") f = Field::asctime;
    else if (key == "levelname") f = Field::levelname;
    else if (key == "levelno") f = Field::levelno;
    else if (key == "message") f = Field::message;
    else if (key == "name") f = Field::name;
    else throw std::invalid_argument("unknown log field " + std::string(key));
    if (!literal.empty()) pieces_.push_back({Field::literal, std::move(literal)});
    // A moved-from string has unspecified contents, so it is emptied before the next run.
    literal.clear();
    pieces_.push_back({f, {}});
    i = close + 1;
  }
  if (!literal.empty()) pieces_.push_back({Field::literal, std::move(literal)});
}

// Changes no member, which lets Handler::handle call it from several threads outside its lock.
void Formatter::format(const Record& record, std::string& out) const {
  for (const Piece& p : pieces_) {
    switch (p.field) {
      case Field::literal: out += p.text; break;
      // One record is one line, whatever its text holds.
      case Field::message: append_escaped(record.message, out); break;
      case Field::name: append_escaped(record.name, out); break;
      case Field::levelname: out += level_name(record.level); break;
      case Field::levelno: out += std::to_string(static_cast<int>(record.level)); break;
      case Field::asctime: {
        // Flooring first fixes the rounding, which to_time_t leaves open: 5.9 s gives 5.
        std::time_t t = std::chrono::system_clock::to_time_t(
            std::chrono::floor<std::chrono::seconds>(record.created));
        std::tm tm{};
        localtime_r(&t, &tm);
        char buf[128];
        // strftime returns 0 when the text does not fit, and the date is then left empty.
        std::size_t n = std::strftime(buf, sizeof buf, date_format_.c_str(), &tm);
        out.append(buf, n);
        break;
      }
    }
  }
}

std::string Formatter::format(const Record& record) const {
  std::string out;
  format(record, out);
  return out;
}

}  // namespace vx::log
