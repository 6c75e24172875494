// Turns a record into its line: a %-style format over the record's fields and a strftime date.
#pragma once

#include "platform/log/record.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::log {

// The application's line: "[2024-05-06 13:04:05] [INFO] text".
inline constexpr std::string_view kLineFormat = "[%(asctime)s] [%(levelname)s] %(message)s";
inline constexpr std::string_view kDateFormat = "%Y-%m-%d %H:%M:%S";

class Formatter {
 public:
  // `format` may use %(asctime)s, %(levelname)s, %(levelno)s, %(message)s, %(name)s and %%;
  // asctime is the local time of the record written with `date_format`. Throws
  // std::invalid_argument for any other field.
  explicit Formatter(std::string_view format = kLineFormat, std::string_view date_format = kDateFormat);

  // Appends the line (without a line break) to `out`; control characters of the message and
  // the logger's name are escaped (escape.h), so the line never breaks.
  void format(const Record& record, std::string& out) const;
  std::string format(const Record& record) const;

 private:
  enum class Field { literal, asctime, levelname, levelno, message, name };
  struct Piece {
    Field field;
    std::string text;
  };
  std::vector<Piece> pieces_;
  std::string date_format_;
};

}  // namespace vx::log
