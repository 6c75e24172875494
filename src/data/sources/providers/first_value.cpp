// Reading the version row of the connection tests.
#include "data/sources/providers/first_value.h"

#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/text/utf8.h"

#include <stdexcept>

namespace vx::sources::providers {
namespace {

class FirstCell final : public sql::client::RowSink {
 public:
  void cell(std::size_t column, const sql::client::Cell& v) override {
    if (column != 0) return;
    using sql::client::CellKind;
    switch (v.kind) {
      case CellKind::null: value.reset(); break;
      case CellKind::boolean: value = v.i ? "True" : "False"; break;
      case CellKind::int64: value = py::str_int(v.i); break;
      case CellKind::float64: value = py::float_str(v.d); break;
      default: value = std::string(v.bytes); break;
    }
  }
  std::optional<std::string> value;
};

}  // namespace

FirstValue first_value(sql::client::Connection& connection, std::string_view sql) {
  connection.execute(sql);
  FirstCell sink;
  FirstValue out;
  out.has_row = connection.fetch_many(1, sink) == 1;
  out.text = std::move(sink.value);
  return out;
}

const std::string& reported_version(const FirstValue& value) {
  if (!value.has_row || !value.text) throw std::runtime_error("the server reported no version");
  return *value.text;
}

std::string cut_version(std::string_view text, std::size_t n) {
  return std::string(text::utf8_truncate(text, n)) + "...";
}

}  // namespace vx::sources::providers
