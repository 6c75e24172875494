// The option parser.
#include "platform/cli/options.h"

#include <cctype>
#include <charconv>
#include <set>
#include <stdexcept>

namespace vx::cli {

namespace {

// Carries the text of a bad line from any step of parse to the catch at its end; it does not leave
// parse.
struct LineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Lets parse tell a negative value from an option. "-5", "-.5" and "-1." pass; "-", "-1e3" and
// "-1.2.3" do not.
bool looks_negative_number(const std::string& s) {
  if (s.size() < 2 || s[0] != '-') return false;
  bool digit = false, dot = false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(s[i]))) {
      digit = true;
    } else if (s[i] == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digit;
}

// Trims white space, then demands that the whole rest is one number: " +7 " gives 7, while "7x",
// an empty text, a lone sign and a number beyond 64 bits give nullopt.
std::optional<std::int64_t> read_integer(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t start = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (start == s.size()) return std::nullopt;
  std::int64_t v = 0;
  // from_chars takes a leading minus but refuses a plus, so the plus is stepped over.
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  auto [p, ec] = std::from_chars(first, s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Makes the placeholder for a value: "subject-id" becomes "SUBJECT_ID".
std::string metavar(const Option& o) {
  std::string m;
  for (char c : o.name) m.push_back(c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return m;
}

}  // namespace

std::optional<std::string> Values::text(const std::string& name) const {
  auto it = texts.find(name);
  return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<std::int64_t> Values::integer(const std::string& name) const {
  auto it = integers.find(name);
  return it == integers.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

// A name that was never stored reads as false.
bool Values::flag(const std::string& name) const {
  auto it = flags.find(name);
  return it != flags.end() && it->second;
}

OptionParser::OptionParser(std::string program, std::string description)
    : program_(std::move(program)), description_(std::move(description)) {}

// The order of the calls is the order in the usage, the help and the list of missing options.
// Returns the parser so that calls can be chained.
OptionParser& OptionParser::add(Option option) {
  options_.push_back(std::move(option));
  return *this;
}

std::string OptionParser::usage() const {
  std::string u = "usage: " + program_ + " [-h]";
  for (const auto& o : options_) {
    std::string part = "--" + o.name;
    if (o.kind != OptionKind::Flag) part += " " + metavar(o);
    u += " " + (o.required ? part : "[" + part + "]");
  }
  return u + "\n";
}

std::string OptionParser::help() const {
  std::string h = usage();
  if (!description_.empty()) h += "\n" + description_ + "\n";
  h += "\noptions:\n  -h, --help            show this help message and exit\n";
  for (const auto& o : options_) {
    std::string left = "  --" + o.name + (o.kind == OptionKind::Flag ? "" : " " + metavar(o));
    // Help texts start at column 24. "  --subject-id SUBJECT_ID" has 25 characters, so its help
    // goes on a line of its own, indented by 24 spaces.
    if (left.size() < 24) left.resize(24, ' ');
    else left += "\n" + std::string(24, ' ');
    h += left + o.help + "\n";
  }
  return h;
}

// Reads the line from left to right. A bad value or an ambiguous name ends it at once, while
// unrecognised arguments are collected and reported last, after missing required options. When an
// option is repeated, the last value wins.
ParseResult OptionParser::parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) const {
  ParseResult result;
  auto store = [&](const Option& o, const std::string& value) {
    if (o.kind == OptionKind::Integer) {
      auto v = read_integer(value);
      if (!v) throw LineError("argument --" + o.name + ": invalid int value: '" + value + "'");
      result.values.integers[o.name] = *v;
    } else {
      result.values.texts[o.name] = value;
    }
  };
  try {
    std::set<std::string> seen;
    std::vector<std::string> unrecognised;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      // Acts as soon as it is reached, so required options may be missing and unrecognised
      // arguments before it go unreported.
      if (arg == "-h" || arg == "--help") {
        out << help();
        result.exit_status = 0;
        return result;
      }
      if (arg.rfind("--", 0) != 0 || arg == "--") {
        unrecognised.push_back(arg);
        continue;
      }
      // Only the first "=" splits: "--a=b=c" is option "a" with the value "b=c".
      const auto eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const Option* match = nullptr;
      std::vector<const Option*> candidates;
      for (const auto& o : options_) {
        // An exact name beats prefixes: with options "in" and "input", "--in" is not ambiguous.
        if (o.name == name) {
          match = &o;
          break;
        }
        if (!name.empty() && o.name.rfind(name, 0) == 0) candidates.push_back(&o);
      }
      if (!match && candidates.size() == 1) match = candidates.front();
      if (!match && candidates.size() > 1) {
        std::string list;
        for (const auto* c : candidates) list += (list.empty() ? "--" : ", --") + c->name;
        throw LineError("ambiguous option: --" + name + " could match " + list);
      }
      if (!match) {
        unrecognised.push_back(arg);
        continue;
      }
      // Stores the full name, not the typed prefix, because the checks for required options and
      // defaults look it up by that.
      seen.insert(match->name);
      if (match->kind == OptionKind::Flag) {
        if (eq != std::string::npos) throw LineError("argument --" + match->name + ": ignored explicit argument '" + arg.substr(eq + 1) + "'");
        result.values.flags[match->name] = true;
        continue;
      }
      if (eq != std::string::npos) {
        store(*match, arg.substr(eq + 1));
        continue;
      }
      // A following argument that begins with "-" is taken for an option unless it is a negative
      // number. Other such texts can still be given as "--name=-x".
      if (i + 1 >= args.size() || (args[i + 1].rfind("-", 0) == 0 && !looks_negative_number(args[i + 1])))
        throw LineError("argument --" + match->name + ": expected one argument");
      store(*match, args[++i]);
    }
    std::string missing;
    for (const auto& o : options_) {
      if (o.required && !seen.count(o.name)) missing += (missing.empty() ? "--" : ", --") + o.name;
    }
    if (!missing.empty()) throw LineError("the following arguments are required: " + missing);
    if (!unrecognised.empty()) {
      std::string list;
      for (const auto& u : unrecognised) list += (list.empty() ? "" : " ") + u;
      throw LineError("unrecognized arguments: " + list);
    }
    for (const auto& o : options_) {
      if (o.kind == OptionKind::Flag) {
        // try_emplace leaves a flag that was given at true and adds the others as false.
        result.values.flags.try_emplace(o.name, false);
      } else if (!seen.count(o.name) && o.default_value) {
        // Defaults go through store like typed values, so an integer default that cannot be read
        // is reported as a bad line too.
        store(o, *o.default_value);
      }
    }
  } catch (const LineError& e) {
    err << usage() << program_ << ": error: " << e.what() << "\n";
    result.exit_status = 2;
    // Drops what was read before the error, so no half-filled values go out with status 2.
    result.values = {};
  }
  return result;
}

}  // namespace vx::cli
