// The XLSX reader: workbook.xml for the sheet order and date system, its relationships for
// the sheet parts, sharedStrings.xml, styles.xml for date formats, then each sheet's XML
// streamed from the archive straight into a SheetBuilder.
#include "platform/frame/xlsx_reader.h"

#include "platform/frame/civil_time.h"
#include "platform/frame/file_limits.h"
#include "platform/py/errors.h"

#include <expat.h>
#include <unzip.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace vx::frame {

namespace {

struct ZipCloser {
  void operator()(void* z) const noexcept { unzClose(static_cast<unzFile>(z)); }
};
using Zip = std::unique_ptr<void, ZipCloser>;

Zip open_zip(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw std::runtime_error(py::errno_message(ENOENT, path.string()));
  unzFile z = unzOpen64(path.string().c_str());
  if (!z) throw std::runtime_error("File is not a zip file");
  return Zip(z);
}

// Element name without its namespace prefix.
std::string_view local_name(const XML_Char* name) noexcept {
  std::string_view s(name);
  const std::size_t colon = s.rfind(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

const char* attr(const XML_Char** atts, std::string_view key) noexcept {
  for (std::size_t i = 0; atts[i]; i += 2)
    if (local_name(atts[i]) == key) return atts[i + 1];
  return nullptr;
}
// An attribute with its exact (prefixed) name, for r:id.
const char* attr_exact_suffix(const XML_Char** atts, std::string_view suffix) noexcept {
  for (std::size_t i = 0; atts[i]; i += 2) {
    std::string_view k(atts[i]);
    if (k.size() >= suffix.size() && k.substr(k.size() - suffix.size()) == suffix && k != "id") return atts[i + 1];
  }
  return nullptr;
}

// Streams one archive entry through an expat parser set up by the caller. Returns false when
// the entry is absent.
bool parse_entry(unzFile z, const std::string& name, XML_Parser parser) {
  if (unzLocateFile(z, name.c_str(), 0) != UNZ_OK) return false;
  if (unzOpenCurrentFile(z) != UNZ_OK) throw std::runtime_error("Bad zip entry: " + name);
  struct Closer {
    unzFile z;
    ~Closer() { unzCloseCurrentFile(z); }
  } closer{z};
  constexpr int kChunk = 1 << 18;
  for (;;) {
    void* buf = XML_GetBuffer(parser, kChunk);
    if (!buf) throw std::runtime_error("out of memory while reading " + name);
    const int n = unzReadCurrentFile(z, buf, kChunk);
    if (n < 0) throw std::runtime_error("Bad zip entry: " + name);
    if (XML_ParseBuffer(parser, n, n == 0) == XML_STATUS_ERROR) {
      if (XML_GetErrorCode(parser) == XML_ERROR_ABORTED) return true;
      throw std::runtime_error("XML error in " + name + ": " + XML_ErrorString(XML_GetErrorCode(parser)));
    }
    if (n == 0) break;
  }
  return true;
}

struct Parser {
  XML_Parser p;
  Parser() : p(XML_ParserCreate("UTF-8")) {
    if (!p) throw std::runtime_error("out of memory");
  }
  ~Parser() { XML_ParserFree(p); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
};

struct WorkbookInfo {
  struct Sheet {
    std::string name;
    std::string rel_id;
  };
  std::vector<Sheet> sheets;
  bool date1904 = false;
};

WorkbookInfo read_workbook_xml(unzFile z) {
  WorkbookInfo info;
  Parser parser;
  XML_SetUserData(parser.p, &info);
  XML_SetStartElementHandler(parser.p, [](void* ud, const XML_Char* name, const XML_Char** atts) {
    auto& wb = *static_cast<WorkbookInfo*>(ud);
    const std::string_view n = local_name(name);
    if (n == "sheet") {
      const char* nm = attr(atts, "name");
      const char* id = attr_exact_suffix(atts, ":id");
      wb.sheets.push_back({nm ? nm : "", id ? id : ""});
    } else if (n == "workbookPr") {
      const char* d = attr(atts, "date1904");
      wb.date1904 = d && (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0);
    }
  });
  if (!parse_entry(z, "xl/workbook.xml", parser.p))
    throw std::runtime_error("There is no item named 'xl/workbook.xml' in the archive");
  return info;
}

std::unordered_map<std::string, std::string> read_relationships(unzFile z) {
  struct State {
    std::unordered_map<std::string, std::string> targets;
  } st;
  Parser parser;
  XML_SetUserData(parser.p, &st);
  XML_SetStartElementHandler(parser.p, [](void* ud, const XML_Char* name, const XML_Char** atts) {
    if (local_name(name) != "Relationship") return;
    const char* id = attr(atts, "Id");
    const char* target = attr(atts, "Target");
    const char* type = attr(atts, "Type");
    if (!id || !target) return;
    if (type && !std::string_view(type).ends_with("/worksheet")) return;
    std::string t = target;
    if (t.starts_with("/")) t = t.substr(1);
    else t = "xl/" + t;
    static_cast<State*>(ud)->targets[id] = std::move(t);
  });
  parse_entry(z, "xl/_rels/workbook.xml.rels", parser.p);
  return std::move(st.targets);
}

std::vector<std::string> read_shared_strings(unzFile z) {
  struct State {
    std::vector<std::string> strings;
    std::string cur;
    int in_t = 0;
    int in_rph = 0;
  } st;
  Parser parser;
  XML_SetUserData(parser.p, &st);
  XML_SetElementHandler(
      parser.p,
      [](void* ud, const XML_Char* name, const XML_Char**) {
        auto& s = *static_cast<State*>(ud);
        const std::string_view n = local_name(name);
        if (n == "si") s.cur.clear();
        else if (n == "t") ++s.in_t;
        else if (n == "rPh") ++s.in_rph;
      },
      [](void* ud, const XML_Char* name) {
        auto& s = *static_cast<State*>(ud);
        const std::string_view n = local_name(name);
        if (n == "si") s.strings.push_back(std::move(s.cur)), s.cur.clear();
        else if (n == "t") --s.in_t;
        else if (n == "rPh") --s.in_rph;
      });
  XML_SetCharacterDataHandler(parser.p, [](void* ud, const XML_Char* text, int len) {
    auto& s = *static_cast<State*>(ud);
    if (s.in_t > 0 && s.in_rph == 0) s.cur.append(text, static_cast<std::size_t>(len));
  });
  parse_entry(z, "xl/sharedStrings.xml", parser.p);
  return std::move(st.strings);
}

// Date flag per cell style index.
std::vector<std::uint8_t> read_date_styles(unzFile z) {
  struct State {
    std::unordered_map<int, bool> custom;  // numFmtId -> date
    std::vector<int> xf_formats;
    int in_cellxfs = 0;
  } st;
  Parser parser;
  XML_SetUserData(parser.p, &st);
  XML_SetElementHandler(
      parser.p,
      [](void* ud, const XML_Char* name, const XML_Char** atts) {
        auto& s = *static_cast<State*>(ud);
        const std::string_view n = local_name(name);
        if (n == "numFmt") {
          const char* id = attr(atts, "numFmtId");
          const char* code = attr(atts, "formatCode");
          if (id && code) s.custom[std::atoi(id)] = is_date_format_code(code);
        } else if (n == "cellXfs") {
          ++s.in_cellxfs;
        } else if (n == "xf" && s.in_cellxfs > 0) {
          const char* id = attr(atts, "numFmtId");
          s.xf_formats.push_back(id ? std::atoi(id) : 0);
        }
      },
      [](void* ud, const XML_Char* name) {
        auto& s = *static_cast<State*>(ud);
        if (local_name(name) == "cellXfs") --s.in_cellxfs;
      });
  parse_entry(z, "xl/styles.xml", parser.p);
  std::vector<std::uint8_t> out(st.xf_formats.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int id = st.xf_formats[i];
    auto it = st.custom.find(id);
    out[i] = it != st.custom.end() ? it->second : is_builtin_date_format(id);
  }
  return out;
}

// Column index (from 0) of a cell reference such as "AB12"; -1 when it has no letters.
// "B7" for row 6 and column 1 (both from 0).
std::string cell_reference(std::size_t row, std::size_t col) {
  std::string letters;
  for (std::size_t c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
}

long column_of(const char* ref) noexcept {
  long col = 0;
  bool any = false;
  for (; *ref; ++ref) {
    char c = *ref;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + (c - 'A' + 1);
    if (col > 16384) return -1;
    any = true;
  }
  return any ? col - 1 : -1;
}

struct SheetState {
  SheetBuilder* builder = nullptr;
  const std::vector<std::string>* shared = nullptr;
  std::string sheet;
  XML_Parser parser = nullptr;
  std::string error;          // why the sheet could not be read; the parser was stopped
  const std::vector<std::uint8_t>* date_styles = nullptr;
  bool date1904 = false;
  std::size_t row = 0;        // current row, from 0
  std::size_t next_row = 0;   // row used when a row element has no r
  std::size_t col = 0;        // current cell's column
  std::size_t next_col = 0;
  char type = 'n';            // n, s, b, e, i(nlineStr), t(str), d
  bool is_date = false;
  bool in_cell = false;
  int in_value = 0;           // inside v, or t of an inline string
  int in_is = 0;
  std::string value;
  // Rows from this one on are not read: the parse stops at the first of them.
  std::size_t row_limit = static_cast<std::size_t>(-1);
};

// "YYYY-MM-DD" with an optional "THH:MM[:SS[.fraction]]", as cells of type d hold them.
bool parse_iso_datetime(std::string_view v, std::int64_t& out) noexcept {
  auto num = [&](std::size_t pos, std::size_t len, std::int64_t& n) {
    if (pos + len > v.size()) return false;
    n = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (v[i] < '0' || v[i] > '9') return false;
      n = n * 10 + (v[i] - '0');
    }
    return true;
  };
  std::int64_t y, mo, d, h = 0, mi = 0, se = 0, frac = 0;
  if (!num(0, 4, y) || v.size() < 10 || v[4] != '-' || !num(5, 2, mo) || v[7] != '-' || !num(8, 2, d)) return false;
  std::size_t p = 10;
  if (p < v.size()) {
    if (v[p] != 'T' && v[p] != ' ') return false;
    if (!num(p + 1, 2, h) || p + 3 >= v.size() || v[p + 3] != ':' || !num(p + 4, 2, mi)) return false;
    p += 6;
    if (p < v.size() && v[p] == ':') {
      if (!num(p + 1, 2, se)) return false;
      p += 3;
      if (p < v.size() && v[p] == '.') {
        std::int64_t scale = 100000000;
        for (++p; p < v.size() && v[p] >= '0' && v[p] <= '9'; ++p, scale /= 10) frac += (v[p] - '0') * scale;
      }
    }
    if (p < v.size() && v[p] == 'Z') ++p;
    if (p != v.size()) return false;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > civil::days_in_month(y, static_cast<unsigned>(mo)) || h > 23 || mi > 59 ||
      se > 59)
    return false;
  return civil::to_ns(y, static_cast<unsigned>(mo), static_cast<unsigned>(d), h, mi, se, frac, out);
}

// Digits (with a sign) that leave the signed 64-bit range: written by programs that store
// identity or account numbers as numbers; a double would lose their last digits.
bool is_long_whole_number(std::string_view v) noexcept {
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  std::string_view digits = v;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.size() < 19 || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  if (v.front() == '+') v.remove_prefix(1);
  std::int64_t x;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  return ec == std::errc::result_out_of_range;
}

void sheet_start(void* ud, const XML_Char* name, const XML_Char** atts) {
  auto& s = *static_cast<SheetState*>(ud);
  const std::string_view n = local_name(name);
  if (n == "c") {
    s.in_cell = true;
    s.value.clear();
    const char* r = attr(atts, "r");
    const long c = r ? column_of(r) : -1;
    s.col = c >= 0 ? static_cast<std::size_t>(c) : s.next_col;
    s.next_col = s.col + 1;
    const char* t = attr(atts, "t");
    s.type = 'n';
    if (t) {
      const std::string_view tv(t);
      if (tv == "s") s.type = 's';
      else if (tv == "b") s.type = 'b';
      else if (tv == "e") s.type = 'e';
      else if (tv == "inlineStr") s.type = 'i';
      else if (tv == "str") s.type = 't';
      else if (tv == "d") s.type = 'd';
    }
    const char* st = attr(atts, "s");
    const long style = st ? std::atol(st) : 0;
    s.is_date = style >= 0 && static_cast<std::size_t>(style) < s.date_styles->size() &&
                (*s.date_styles)[static_cast<std::size_t>(style)];
  } else if (n == "v" && s.in_cell) {
    ++s.in_value;
  } else if (n == "is" && s.in_cell) {
    ++s.in_is;
  } else if (n == "t" && s.in_is > 0) {
    ++s.in_value;
  } else if (n == "row") {
    const char* r = attr(atts, "r");
    const long rv = r ? std::atol(r) : 0;
    s.row = rv > 0 ? static_cast<std::size_t>(rv - 1) : s.next_row;
    if (s.row > (1u << 21)) s.row = s.next_row;  // beyond Excel's sheet size: damaged
    s.next_row = s.row + 1;
    if (s.row >= s.row_limit) XML_StopParser(s.parser, XML_FALSE);
    s.next_col = 0;
  }
}

void sheet_end(void* ud, const XML_Char* name) {
  auto& s = *static_cast<SheetState*>(ud);
  if (!s.error.empty()) return;  // stopped: the first fault is the one reported
  const std::string_view n = local_name(name);
  if (n == "v" || (n == "t" && s.in_is > 0)) {
    if (s.in_value > 0) --s.in_value;
    return;
  }
  if (n == "is") {
    if (s.in_is > 0) --s.in_is;
    return;
  }
  if (n != "c" || !s.in_cell) return;
  s.in_cell = false;
  SheetCell cell;
  const std::string& v = s.value;
  switch (s.type) {
    case 's': {
      if (v.empty()) break;
      std::uint64_t index = 0;
      const char* end = v.data() + v.size();
      auto [ptr, ec] = std::from_chars(v.data(), end, index);
      if (ec != std::errc() || ptr != end || index >= s.shared->size()) {
        // A damaged workbook: the cell would silently read as empty or as another text.
        s.error = "Worksheet '" + s.sheet + "', cell " + cell_reference(s.row, s.col) + ": shared string index " + v +
                  " is outside the workbook's " + std::to_string(s.shared->size()) + " shared strings";
        XML_StopParser(s.parser, XML_FALSE);
        return;
      }
      cell.kind = SheetCell::text;
      cell.text_id = static_cast<std::uint32_t>(index);
      break;
    }
    case 'i':
    case 't':
      if (v.empty()) break;
      cell.kind = SheetCell::text;
      cell.text_id = s.builder->add_text(v);
      break;
    case 'b':
      if (v.empty()) break;
      cell.kind = SheetCell::boolean;
      cell.num = (v == "1" || v == "true") ? 1 : 0;
      break;
    case 'e':
      cell.kind = SheetCell::error;
      break;
    case 'd': {
      if (v.empty()) break;
      std::int64_t ns = 0;
      if (parse_iso_datetime(v, ns)) {
        cell.kind = SheetCell::datetime;
        cell.ns = ns;
      } else {
        cell.kind = SheetCell::text;
        cell.text_id = s.builder->add_text(v);
      }
      break;
    }
    default: {
      if (v.empty()) break;
      double d = 0;
      const char* b = v.data();
      while (*b == ' ') ++b;
      auto [ptr, ec] = std::from_chars(b, v.data() + v.size(), d);
      if (ec != std::errc() || ptr == b) {
        cell.kind = SheetCell::text;
        cell.text_id = s.builder->add_text(v);
        break;
      }
      if (s.is_date) {
        cell.kind = SheetCell::datetime;
        cell.ns = excel_serial_to_ns(d, s.date1904);
      } else if (std::string_view t(b, static_cast<std::size_t>(v.data() + v.size() - b)); is_long_whole_number(t)) {
        while (t.back() == ' ') t.remove_suffix(1);
        cell.kind = SheetCell::big_integer;
        cell.text_id = s.builder->add_text(std::string(t));
      } else {
        cell.kind = SheetCell::number;
        cell.num = d;
      }
    }
  }
  s.builder->set(s.row, s.col, cell);
}

void sheet_text(void* ud, const XML_Char* text, int len) {
  auto& s = *static_cast<SheetState*>(ud);
  if (s.in_cell && s.in_value > 0) s.value.append(text, static_cast<std::size_t>(len));
}

}  // namespace

bool is_builtin_date_format(int id) noexcept {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool is_date_format_code(std::string_view code) noexcept {
  bool in_quote = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (in_quote) {
      if (c == '"') in_quote = false;
      continue;
    }
    if (c == '"') { in_quote = true; continue; }
    if (c == '\\' || c == '_' || c == '*') { ++i; continue; }
    if (c == '[') {
      // [h], [mm], [ss]: elapsed time; anything else (colours, conditions, locales) is skipped.
      const std::size_t close = code.find(']', i);
      if (close == std::string_view::npos) return false;
      const std::string_view inner = code.substr(i + 1, close - i - 1);
      if (!inner.empty() && inner.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
      i = close;
      continue;
    }
    switch (c) {
      case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y': case 'h': case 'H': case 's': case 'S':
        return true;
      case 'G': case 'g':
        if (code.substr(i, 7) == "General" || code.substr(i, 7) == "general") { i += 6; continue; }
        return false;
      default: break;
    }
  }
  return false;
}

std::vector<std::string> xlsx_sheet_names(const std::filesystem::path& path) {
  Zip z = open_zip(path);
  std::vector<std::string> names;
  for (auto& s : read_workbook_xml(static_cast<unzFile>(z.get())).sheets) names.push_back(std::move(s.name));
  return names;
}

std::vector<Worksheet> read_xlsx(const std::filesystem::path& path) { return read_xlsx_sheets(path, -1, -1); }

Frame read_xlsx_head(const std::filesystem::path& path, std::size_t rows) {
  std::vector<Worksheet> sheets = read_xlsx_sheets(path, 1, rows + 1);  // the header row and `rows` rows
  return sheets.empty() ? Frame() : std::move(sheets.front().data);
}

std::vector<Worksheet> read_xlsx_sheets(const std::filesystem::path& path, std::size_t max_sheets, std::size_t max_rows) {
  check_zip_inflation(path);
  Zip zip = open_zip(path);
  unzFile z = static_cast<unzFile>(zip.get());
  const WorkbookInfo info = read_workbook_xml(z);
  const auto rels = read_relationships(z);
  const std::vector<std::string> shared = read_shared_strings(z);
  const std::vector<std::uint8_t> date_styles = read_date_styles(z);
  std::vector<Worksheet> out;
  for (const auto& sheet : info.sheets) {
    if (out.size() >= max_sheets) break;
    auto it = rels.find(sheet.rel_id);
    if (it == rels.end()) continue;  // a chart sheet or dialog sheet: no cells
    SheetBuilder builder(&shared);
    SheetState st;
    st.builder = &builder;
    st.shared = &shared;
    st.sheet = sheet.name;
    st.date_styles = &date_styles;
    st.date1904 = info.date1904;
    st.row_limit = max_rows;
    Parser parser;
    XML_SetUserData(parser.p, &st);
    XML_SetElementHandler(parser.p, sheet_start, sheet_end);
    XML_SetCharacterDataHandler(parser.p, sheet_text);
    st.parser = parser.p;
    if (!parse_entry(z, it->second, parser.p))
      throw std::runtime_error("There is no item named '" + it->second + "' in the archive");
    if (!st.error.empty()) throw std::runtime_error(st.error);
    out.push_back({sheet.name, builder.finish(sheet.name)});
  }
  return out;
}

}  // namespace vx::frame
