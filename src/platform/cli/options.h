// The command-line option parser of the health-check suites: long options with a text or an
// integer value ("--name value" or "--name=value"), flags, required options and defaults.
// An option may be shortened to any prefix that names only one option; a value may begin with
// "-" when it is a number (--subject-id -99901). A bad line prints the usage and
// "<program>: error: <what>" on standard error and gives status 2; -h or --help prints the usage
// with every option on standard output and gives status 0.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vx::cli {

enum class OptionKind { Text, Integer, Flag };

struct Option {
  std::string name;  // without the leading "--"
  OptionKind kind = OptionKind::Text;
  bool required = false;
  std::optional<std::string> default_value;  // text form; for an integer read like a given value
  std::string help;
};

// The options' values after a good line: every option with a value or a default, and every flag.
struct Values {
  std::map<std::string, std::string> texts;
  std::map<std::string, std::int64_t> integers;
  std::map<std::string, bool> flags;

  std::optional<std::string> text(const std::string& name) const;
  std::optional<std::int64_t> integer(const std::string& name) const;
  bool flag(const std::string& name) const;
};

struct ParseResult {
  std::optional<int> exit_status;  // set when the program is to end now (2: bad line, 0: help)
  Values values;
};

class OptionParser {
 public:
  OptionParser(std::string program, std::string description);
  OptionParser& add(Option option);

  // `args` are the arguments after the program name.
  ParseResult parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) const;

  std::string usage() const;
  std::string help() const;

 private:
  std::string program_;
  std::string description_;
  std::vector<Option> options_;
};

}  // namespace vx::cli
