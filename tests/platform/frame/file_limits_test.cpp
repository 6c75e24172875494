// Bounds on data files: zip bombs and over-wide CSV headers are refused before their contents
// are read, and a workbook head reads no further than its rows.
#include "platform/frame/file_limits.h"
#include "platform/frame/readers_xlsx_fixture.h"
#include "platform/frame/workbook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vx::frame {
namespace {

namespace fs = std::filesystem;
using testing::write_xlsx;
using testing::XlsxSheet;
using testing::XlsxSpec;

// The directory name includes the process id, so test processes running at the same time do not
// delete each other's files. It is created before each test and removed with its contents
// afterwards.
class FileLimits : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("vx_file_limits_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // Row 1 is the header "n" and the data starts in row 2, so the cell in row r holds r - 1: with
  // rows = 3, cells A2 to A4 hold 1, 2 and 3. Both sheets get the same rows.
  fs::path workbook(const std::string& name, int rows) {
    XlsxSpec spec;
    std::string data = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>n</t></is></c></row>)";
    for (int r = 2; r <= rows + 1; ++r)
      data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r - 1) +
              "</v></c></row>";
    spec.sheets.push_back(XlsxSheet{"Sayfa1", data, ""});
    spec.sheets.push_back(XlsxSheet{"Sayfa2", data, ""});
    const fs::path p = dir / name;
    write_xlsx(p.string(), spec);
    return p;
  }
};

TEST_F(FileLimits, WorkbooksThatInflateTooFarAreRefusedNamingTheFile) {
  const fs::path plain = workbook("plain.xlsx", 3);
  EXPECT_NO_THROW(check_zip_inflation(plain));
  EXPECT_EQ(read_workbook(plain).size(), 2u);

  // 80 MiB of zeros pack into well under 1 MiB: past 100 times its packed size.
  const fs::path bomb = workbook("bomb.xlsx", 3);
  testing::add_zero_entry(bomb.string(), "xl/media/pad.bin", std::uint64_t(80) << 20);
  // The unary plus turns each lambda into a plain function pointer. Without it the three would
  // have different types and the list could not be deduced.
  for (auto read : {+[](const fs::path& p) { check_zip_inflation(p); }, +[](const fs::path& p) { read_workbook(p); },
                    +[](const fs::path& p) { read_workbook_head(p, 5); }}) {
    // The error is caught by hand because its kind, file and text are examined. An exception of
    // another type is not caught here and fails the test.
    try {
      read(bomb);
      ADD_FAILURE() << "the bomb was read";
    } catch (const FileLimitError& e) {
      EXPECT_EQ(e.kind(), FileLimitError::Kind::inflation);
      // The error gives the bare file name, without the temporary directory.
      EXPECT_EQ(e.file(), "bomb.xlsx");
      EXPECT_NE(std::string(e.what()).find("bomb.xlsx"), std::string::npos) << e.what();
    }
  }
  // Under the floor a high ratio alone does not refuse (a small file does no harm).
  const fs::path small = workbook("small.xlsx", 3);
  testing::add_zero_entry(small.string(), "xl/media/pad.bin", std::uint64_t(8) << 20);
  EXPECT_NO_THROW(check_zip_inflation(small));
  // Not a zip archive: left to the reader.
  std::ofstream(dir / "text.xlsx") << "plain text";
  EXPECT_NO_THROW(check_zip_inflation(dir / "text.xlsx"));
}

// The row count excludes the header: 5 gives five data rows and 0 gives a frame with none. The
// full read at the end shows that the sheet really had 1000 to stop short of.
TEST_F(FileLimits, WorkbookHeadReadsTheHeaderAndItsRowsOfTheFirstSheet) {
  const fs::path p = workbook("rows.xlsx", 1000);
  const Frame head = read_workbook_head(p, 5);
  ASSERT_EQ(head.columns(), std::vector<std::string>{"n"});
  EXPECT_EQ(head.num_rows(), 5u);
  EXPECT_EQ(read_workbook_head(p, 0).num_rows(), 0u);
  EXPECT_EQ(read_workbook(p).front().data.num_rows(), 1000u);
}

TEST_F(FileLimits, CsvHeadersWiderThanTheLimitAreRefused) {
  // Builds names joined by the delimiter with no line end: three fields and a comma give
  // "c0,c1,c2".
  auto header = [](std::size_t fields, char delimiter) {
    std::string h = "c0";
    // The brackets matter: the name must become a std::string first, since a char added to a
    // literal would be pointer arithmetic.
    for (std::size_t i = 1; i < fields; ++i) h += delimiter + ("c" + std::to_string(i));
    return h;
  };
  struct Case {
    const char* name;
    std::string text;
    bool refused;
  };
  // The limit itself is allowed and one more column is refused. The semicolon case has no line
  // end, so a header that stops at the end of the file must be counted as well.
  const Case cases[] = {
      {"at the limit", header(kMaxCsvColumns, ',') + "\n1,2\n", false},
      {"one past it", header(kMaxCsvColumns + 1, ',') + "\n", true},
      {"semicolons", header(kMaxCsvColumns + 1, ';'), true},
      {"tabs", header(kMaxCsvColumns + 1, '\t') + "\r\n", true},
      // Delimiters inside quotes and in later rows do not count.
      {"quoted", "\"" + header(kMaxCsvColumns + 1, ',') + "\",b\n", false},
      {"later rows", "a,b\n" + header(kMaxCsvColumns + 1, ',') + "\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir / "wide.csv";
    // The temporary stream is closed at the end of this statement, so the check reads a complete
    // file. Binary mode keeps "\r\n" as written, and opening again drops the previous case's text.
    std::ofstream(p, std::ios::binary) << c.text;
    if (c.refused) {
      try {
        check_csv_width(p);
        ADD_FAILURE() << "not refused";
      } catch (const FileLimitError& e) {
        EXPECT_EQ(e.kind(), FileLimitError::Kind::columns);
        EXPECT_EQ(e.file(), "wide.csv");
      }
    } else {
      EXPECT_NO_THROW(check_csv_width(p));
    }
  }
}

}  // namespace
}  // namespace vx::frame
