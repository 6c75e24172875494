// The session file keeps a frame exactly (every type, missing values, infinities, row labels);
// session ids of any other form name no file; the preview payload fills what JSON cannot show.
#include "datastudio/preview_payload.h"
#include "datastudio/session_file.h"
#include "platform/os/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace vx::datastudio {
namespace {

using frame::Column;
using frame::Frame;
using json::Json;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three rows with default labels 0 to 2, one column per type. Row 0 has no missing value, while
// rows 1 and 2 carry the awkward ones. The tests below address cells by row number, so changing
// the order or a value here breaks their expectations.
Frame every_type() {
  frame::StringArena text;
  // The texts line up with the null kinds given to column "s". "x" sits under the kind nan, so the
  // preview test can show that the kind decides and not the stored text: that cell must come out
  // as "".
  for (const char* s : {"Ayşe", "", "x"}) text.push_back(s);
  return Frame::from_columns({
      {"i", Column::int64({1, -7, std::numeric_limits<std::int64_t>::max()})},
      {"f", Column::float64({kInf, -kInf, kNaN})},
      {"b", Column::boolean({1, 0, 1})},
      {"s", Column::string(std::move(text), {frame::NullKind::present, frame::NullKind::none, frame::NullKind::nan})},
      {"t", Column::datetime({0, frame::kNaT, 1'700'000'000'000'000'000})},
      {"o", Column::object({Json(1), Json(nullptr), Json::array({1, "a"})})},
      {"Müşteri Adı", Column::strings({"a", "b", "c"})},
  });
}

TEST(SessionFile, KeepsEveryTypeMissingValueAndInfinity) {
  test_support::TempDir dir("vx-ds-session");
  const Frame cases[] = {
      every_type(),
      every_type().filter(std::vector<std::uint8_t>{1, 0, 1}),  // labels 0 and 2 kept
      Frame::from_columns({{"only", Column::float64({})}}),      // no rows, columns kept
      Frame(),
  };
  // Every case writes to the same path, so from the second pass on the write has to replace an
  // existing file, and leftovers of a longer frame would show in the comparison.
  for (const Frame& df : cases) {
    const auto path = dir.path / "s.pkl";
    write_session_frame(path, df);
    const Frame back = read_session_frame(path);
    EXPECT_TRUE(back.equals(df)) << df.num_columns() << " columns";
    EXPECT_EQ(back.columns(), df.columns());
    EXPECT_EQ(back.dtypes(), df.dtypes());
    EXPECT_EQ(back.has_default_index(), df.has_default_index());
    // Labels are compared only for frames without the default index, such as the filtered one,
    // whose labels 0 and 2 would otherwise return as 0 and 1.
    if (!df.has_default_index()) {
      EXPECT_TRUE(back.index().equals(df.index()));
    }
    // A finished write must leave nothing under the ".part" name beside the session file.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "s.pkl.part"));
  }
  write_session_frame(dir.path / "s.pkl", every_type());
  // The special values are checked one by one, without relying on equals. NaN is unequal even to
  // itself, so it needs isnan, and the two null kinds of "s" must come back as different kinds.
  const Frame full = read_session_frame(dir.path / "s.pkl");
  EXPECT_EQ(full.column("f").floats()[0], kInf);
  EXPECT_EQ(full.column("f").floats()[1], -kInf);
  EXPECT_TRUE(std::isnan(full.column("f").floats()[2]));
  EXPECT_EQ(full.column("s").null_kind(1), frame::NullKind::none);
  EXPECT_EQ(full.column("s").null_kind(2), frame::NullKind::nan);
}

TEST(SessionFile, ADamagedOrForeignFileIsRefused) {
  test_support::TempDir dir("vx-ds-session");
  const auto path = dir.path / "s.pkl";
  write_session_frame(path, every_type());
  const std::string whole = os::read_file(path);
  // Three kinds of damage: foreign content, a valid beginning cut off at half its length, and an
  // empty file. Each must end in a runtime_error, not in a partly filled frame.
  for (const std::string& damaged : {std::string("not a frame"), whole.substr(0, whole.size() / 2), std::string()}) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_THROW(read_session_frame(path), std::runtime_error);
  }
}

TEST(SessionFile, OnlyIssuedIdsNameAFileInsideTheFolder) {
  test_support::TempDir dir("vx-ds-session");
  const std::string good = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
  EXPECT_TRUE(is_session_id(good));
  // The expected path is built on the canonical folder, because the temporary folder may itself be
  // reached through a symbolic link and the plain path would then differ.
  EXPECT_EQ(session_path(dir.path, good), std::filesystem::weakly_canonical(dir.path) / (good + ".pkl"));
  // The valid form has 36 characters in lower case. The near misses are upper case, 35 and 37
  // characters, and a slash or dot in place of a dash. The last has 36 characters but no dashes,
  // so a length check alone would let it pass.
  for (const std::string bad : {"", "x", "../../../../etc/passwd", "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0",
                                "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f", "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f00",
                                "0f1e2d3c/4b5a-4968-8776-a5b4c3d2e1f0", "0f1e2d3c-4b5a-4968-8776.a5b4c3d2e1f0",
                                "0f1e2d3c4b5a49688776a5b4c3d2e1f0xxxx"}) {
    EXPECT_FALSE(is_session_id(bad)) << bad;
    EXPECT_FALSE(session_path(dir.path, bad)) << bad;
  }
}

TEST(PreviewPayload, FirstRowsWithNumbersAndTextsFilled) {
  const Frame df = every_type();
  const Json rows = _build_preview_payload(df);
  // ASSERT stops the test here on a wrong row count, since the lines below index rows 0 to 2.
  ASSERT_EQ(rows.size(), 3u);
  // Infinity, minus infinity and NaN all have no JSON number, so each becomes 0.
  EXPECT_EQ(rows[0]["f"], 0);
  EXPECT_EQ(rows[1]["f"], 0);
  EXPECT_EQ(rows[2]["f"], 0);
  EXPECT_EQ(rows[0]["i"], 1);
  EXPECT_EQ(rows[0]["b"], true);
  EXPECT_EQ(rows[1]["b"], false);
  EXPECT_EQ(rows[0]["s"], "Ayşe");
  EXPECT_EQ(rows[1]["s"], "");
  EXPECT_EQ(rows[2]["s"], "");
  // Datetimes count from the Unix epoch, so 0 prints as its first second, while kNaT in row 1
  // gives an empty text.
  EXPECT_EQ(rows[0]["t"], "1970-01-01 00:00:00");
  EXPECT_EQ(rows[1]["t"], "");
  EXPECT_EQ(rows[1]["o"], "");
  EXPECT_EQ(rows[2]["o"], Json::array({1, "a"}));
  EXPECT_TRUE(std::isinf(df.column("f").floats()[0])) << "the frame is not changed";

  // 250 rows are cut to 100, 40 rows stay 40, and a frame with a column but no rows gives an empty
  // array, not null.
  std::vector<double> many(250, 1.5);
  const Frame big = Frame::from_columns({{"x", Column::float64(many)}});
  EXPECT_EQ(_build_preview_payload(big).size(), 100u);
  EXPECT_EQ(_build_preview_payload(big.head(40)).size(), 40u);
  EXPECT_EQ(_build_preview_payload(Frame::from_columns({{"x", Column::float64({})}})), Json::array());
  EXPECT_EQ(column_list(df), Json::array({"i", "f", "b", "s", "t", "o", "Müşteri Adı"}));
}

}  // namespace
}  // namespace vx::datastudio
