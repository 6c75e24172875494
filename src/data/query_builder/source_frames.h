// Rows of an outside source read into data frames, with the column types a frame built from
// the driver's values would get, and the frames turned into the query service's answers.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"
#include "platform/sql/client.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vx::query_builder {

// Collects fetched rows column by column. Per column: integers give int64 (float64 once a
// value is missing), reals and decimals float64, booleans bool (object with missing values),
// texts string, dates and timestamps datetime64[ns], times "HH:MM:SS[.ffffff]" texts, binary
// values base64 texts; a column of missing values only, or of mixed kinds, is object.
class FrameBuilder final : public vx::sql::client::RowSink {
 public:
  explicit FrameBuilder(std::vector<std::string> names);
  ~FrameBuilder() override;

  void cell(std::size_t column, const vx::sql::client::Cell& value) override;
  // Makes room in every column for `rows` rows (a hint: more rows still fit).
  void reserve(std::size_t rows);
  std::size_t rows() const noexcept;
  // The frame of the rows collected since the last take; the builder starts over empty.
  vx::frame::Frame take();

 private:
  struct ColumnState;
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<ColumnState>> columns_;
};

// Reads up to `max_rows` rows of the connection's current result into one frame (fetching in
// batches of `batch` rows); `more` tells whether rows were left unread.
vx::frame::Frame read_frame(vx::sql::client::Connection& conn, std::size_t max_rows, bool* more = nullptr,
                            std::size_t batch = 50000);

// One record per row, keys in column order; date-times in the HTTP date form of the web
// answers. Missing values are null, or with `fill_missing` 0 in numeric columns (int64,
// float64, bool) and "" in every other column.
vx::json::Json frame_records(const vx::frame::Frame& df, bool fill_missing);

// Standard base64 (with padding) of raw bytes.
std::string base64_text(std::string_view bytes);

}  // namespace vx::query_builder
