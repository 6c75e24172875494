// CSV writer (see csv.h). One pass per row over typed columns, appending into one buffer.
#include "platform/frame/csv.h"

#include "platform/frame/text_form.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

namespace vx::frame {

namespace {

// Turns a frame into CSV text by appending to one output string. The header line, if asked for,
// goes first; then the rows are walked, and each cell is handed to a writer built once for its
// column. That writer picks the text by column type and sends strings, objects and the
// missing-value text through the shared quoting step, while numbers, booleans and timestamps go
// out unquoted. Each cell write reports whether it produced any text, so that the end of the row
// can tell a lone empty field from a blank line.
class FieldWriter {
 public:
  FieldWriter(std::string& out, char sep) : out_(out), sep_(sep) {}

  // Appends a text field, quoted when it holds the separator, a quote or a line feed.
  void text(std::string_view s) {
    bool quote = false;
    for (char c : s) {
      if (c == sep_ || c == '"' || c == '\n') {
        quote = true;
        break;
      }
    }
    if (!quote) {
      out_.append(s.data(), s.size());
      return;
    }
    out_.push_back('"');
    for (char c : s) {
      // Quotes inside a quoted field are doubled: say "hi" is written as "say ""hi""".
      if (c == '"') out_.push_back('"');
      out_.push_back(c);
    }
    out_.push_back('"');
  }

 private:
  std::string& out_;
  char sep_;
};

// Writes one column's cell; kept per column so the datetime layout is worked out once.
class CellWriter {
 public:
  CellWriter(const Column& col, const CsvOptions& o) : col_(col), text_(col), opt_(o) {}

  // Returns false when the cell wrote nothing (an empty field).
  bool write(std::string& out, FieldWriter& fw, std::size_t i) {
    switch (col_.type()) {
      case Type::int64: {
        // The longest int64 takes 20 characters (a minus sign and 19 digits), so to_chars cannot
        // run out of room here.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, col_.ints()[i]);
        out.append(buf, static_cast<std::size_t>(r.ptr - buf));
        return true;
      }
      case Type::float64: {
        const double v = col_.floats()[i];
        if (std::isnan(v)) return na(out, fw);
        append_float_repr(out, v);
        return true;
      }
      case Type::boolean:
        out += col_.bools()[i] ? "True" : "False";
        return true;
      case Type::datetime:
      case Type::timedelta:
        if (col_.ints()[i] == kNaT) return na(out, fw);
        text_.append(out, i);
        return true;
      case Type::string: {
        if (col_.is_null(i)) return na(out, fw);
        const std::string_view s = col_.str(i);
        fw.text(s);
        return !s.empty();
      }
      case Type::object: {
        if (col_.is_null(i)) return na(out, fw);
        // The buffer is a member so that its capacity is reused from row to row; it has to be
        // emptied first because the cell's text is appended.
        cell_.clear();
        text_.append(cell_, i);
        fw.text(cell_);
        return !cell_.empty();
      }
    }
    return true;
  }

 private:
  // The missing-value text takes the quoting path too, so one that holds the separator still reads
  // back as one field. An empty one counts as nothing written.
  bool na(std::string&, FieldWriter& fw) {
    fw.text(opt_.na_rep);
    return !opt_.na_rep.empty();
  }
  // Both the column and the options are held by reference, so they must outlive the writer.
  const Column& col_;
  CellText text_;
  const CsvOptions& opt_;
  std::string cell_;
};

}  // namespace

void to_csv(std::string& out, const Frame& df, const CsvOptions& options) {
  FieldWriter fw(out, options.sep);
  const std::size_t m = df.num_columns(), n = df.num_rows();
  // The index counts as a field: a frame with one column and an index has two fields and never
  // needs the quoted empty field.
  const std::size_t fields = m + (options.index ? 1 : 0);
  auto end_row = [&](bool wrote_any) {
    // A line holding one empty field would read back as an empty line.
    if (fields == 1 && !wrote_any) out += "\"\"";
    out += options.line_terminator;
  };
  if (options.header) {
    bool wrote = false;
    bool first = true;
    if (options.index) {
      fw.text(options.index_label);
      wrote |= !options.index_label.empty();
      first = false;
    }
    for (const auto& name : df.columns()) {
      if (!first) out.push_back(options.sep);
      first = false;
      fw.text(name);
      wrote |= !name.empty();
    }
    end_row(wrote);
  }
  // Declared before index_writer, which keeps a reference to it: locals are destroyed in reverse
  // order, so the labels go last.
  Column labels;
  std::unique_ptr<CellWriter> index_writer;
  if (options.index) {
    labels = df.index();
    index_writer = std::make_unique<CellWriter>(labels, options);
  }
  std::vector<CellWriter> writers;
  writers.reserve(m);
  for (std::size_t c = 0; c < m; ++c) writers.emplace_back(df.column_at(c), options);
  // A guess of ten bytes per cell and two per row, to save regrowth; longer rows still fit because
  // the string grows as needed.
  out.reserve(out.size() + n * (m * 10 + 2));
  for (std::size_t r = 0; r < n; ++r) {
    bool wrote = false;
    bool first = true;
    if (index_writer) {
      wrote |= index_writer->write(out, fw, r);
      first = false;
    }
    for (std::size_t c = 0; c < m; ++c) {
      if (!first) out.push_back(options.sep);
      first = false;
      wrote |= writers[c].write(out, fw, r);
    }
    end_row(wrote);
  }
}

std::string to_csv(const Frame& df, const CsvOptions& options) {
  std::string out;
  to_csv(out, df, options);
  return out;
}

}  // namespace vx::frame
