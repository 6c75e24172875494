// XLSX and XLS readers: sheet order, cell kinds, date formats and systems, damaged files.
#include "platform/frame/csv.h"
#include "platform/frame/readers_xlsx_fixture.h"
#include "platform/frame/workbook.h"
#include "platform/frame/xls_reader.h"
#include "platform/frame/xlsx_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vx::frame {
namespace {

namespace fs = std::filesystem;
using testing::write_xlsx;
using testing::XlsxSheet;
using testing::XlsxSpec;

std::string shown(const Frame& df) {
  CsvOptions o;
  o.index = false;
  return to_csv(df, o);
}
std::string dtypes(const Frame& df) {
  std::string out;
  for (auto d : df.dtypes()) out += (out.empty() ? "" : ",") + std::string(d);
  return out;
}

class ReadersXlsx : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("vx_readers_xlsx_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(ReadersXlsx, SheetsInOrderWithEveryCellKind) {
  XlsxSpec spec;
  spec.shared_strings = {"Ad", "Tarih", "Aktif", "Tutar", "Not", "Ayşe", "Mehmet", "Kod"};
  // Header from shared strings; rows: shared and inline strings, built-in and custom date
  // formats, booleans, an error cell, an empty cell, a merged range (value only top-left).
  spec.sheets.push_back({"Satışlar",
                         R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c><c r="E1" t="s"><v>4</v></c><c r="F1"><v>2024</v></c></row>)"
                         R"(<row r="2"><c r="A2" t="s"><v>5</v></c><c r="B2" s="1"><v>45306</v></c><c r="C2" t="b"><v>1</v></c><c r="D2"><v>10</v></c><c r="E2" t="inlineStr"><is><t>ilk</t></is></c><c r="F2"><v>1</v></c></row>)"
                         R"(<row r="3"><c r="A3" t="s"><v>6</v></c><c r="B3" s="2"><v>45306.75</v></c><c r="C3" t="b"><v>0</v></c><c r="D3" s="3"><v>2.5</v></c><c r="E3" t="e"><v>#DIV/0!</v></c><c r="F3"><v>2</v></c></row>)"
                         R"(<row r="4"><c r="A4" t="str"><v>formül</v></c><c r="B4" s="1"/><c r="C4" t="b"><v>1</v></c><c r="D4"><v>3</v></c><c r="F4"><v>3</v></c></row>)",
                         R"(<mergeCells count="1"><mergeCell ref="A2:A3"/></mergeCells>)"});
  spec.sheets.push_back({"Boş", "", ""});
  spec.sheets.push_back({"Kodlar", R"(<row r="1"><c r="A1" t="s"><v>7</v></c><c r="C1" t="inlineStr"><is><r><t>Ek</t></r><r><t>len</t></r></is></c></row><row r="2"><c r="A2"><v>7</v></c><c r="B2"><v>8</v></c></row>)", ""});
  const fs::path file = dir / "book.xlsx";
  write_xlsx(file.string(), spec);

  EXPECT_EQ(xlsx_sheet_names(file), (std::vector<std::string>{"Satışlar", "Boş", "Kodlar"}));
  const auto sheets = read_workbook(file);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].name, "Satışlar");
  EXPECT_EQ(shown(sheets[0].data),
            "Ad,Tarih,Aktif,Tutar,Not,2024\n"
            "Ayşe,2024-01-15 00:00:00,True,10.0,ilk,1\n"
            "Mehmet,2024-01-15 18:00:00,False,2.5,,2\n"
            "formül,,True,3.0,,3\n");
  EXPECT_EQ(dtypes(sheets[0].data), "object,datetime64[ns],bool,float64,object,int64");
  EXPECT_EQ(sheets[1].data.num_columns(), 0u);
  EXPECT_EQ(shown(sheets[2].data), "Kod,Unnamed: 1,Eklen\n7,8,\n");
  EXPECT_EQ(dtypes(sheets[2].data), "int64,int64,float64");
}

TEST_F(ReadersXlsx, DateSystemsAndFormats) {
  // Serial 1 is 1900-01-01 in the 1900 system and 1904-01-02 in the 1904 system.
  for (bool d1904 : {false, true}) {
    XlsxSpec spec;
    spec.date1904 = d1904;
    spec.shared_strings = {"d"};
    spec.sheets.push_back({"S", R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" s="1"><v>1</v></c></row><row r="3"><c r="A3" s="1"><v>61</v></c></row>)", ""});
    const fs::path file = dir / "dates.xlsx";
    fs::remove(file);
    write_xlsx(file.string(), spec);
    const auto sheets = read_xlsx(file);
    EXPECT_EQ(shown(sheets.at(0).data), d1904 ? "d\n1904-01-02\n1904-03-02\n" : "d\n1900-01-01\n1900-03-01\n");
  }
  // Cells of type d carry ISO 8601 texts.
  XlsxSpec iso;
  iso.shared_strings = {"d"};
  iso.sheets.push_back({"S", R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" t="d"><v>2024-02-29T13:45:30.5</v></c></row><row r="3"><c r="A3" t="d"><v>2024-01-02</v></c></row>)", ""});
  const fs::path iso_file = dir / "iso.xlsx";
  write_xlsx(iso_file.string(), iso);
  EXPECT_EQ(shown(read_xlsx(iso_file).at(0).data), "d\n2024-02-29 13:45:30.500\n2024-01-02 00:00:00.000\n");

  struct Fmt {
    const char* code;
    bool date;
  };
  for (const Fmt& f : {Fmt{"yyyy-mm-dd", true}, Fmt{"[$-41F]d mmmm yyyy", true}, Fmt{"h:mm:ss AM/PM", true},
                       Fmt{"[h]:mm", true}, Fmt{"0.00", false}, Fmt{"#,##0 \"days\"", false},
                       Fmt{"[Red]0.0", false}, Fmt{"General", false}, Fmt{"0\\d", false}}) {
    EXPECT_EQ(is_date_format_code(f.code), f.date) << f.code;
  }
}

TEST_F(ReadersXlsx, LegacyWorkbookReadsLikeAModernOne) {
  // Written by make_xls.py with python3-xlwt: text, integers, floats, a date format, booleans.
  // The legacy format's library reports a boolean cell as the integer 1 or 0.
  const fs::path file = fs::path(VX_FIXTURES_DIR) / "platform/frame/readers/small.xls";
  EXPECT_EQ(xls_sheet_names(file), (std::vector<std::string>{"Satışlar", "Boş"}));
  const auto sheets = read_workbook(file);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(shown(sheets[0].data),
            "Bölge,Adet,Tutar,Tarih,Aktif\n"
            "İzmir,3,12.5,2024-01-05,1\n"
            "Muğla,7,0.25,2024-02-29,0\n");
  EXPECT_EQ(dtypes(sheets[0].data), "object,int64,float64,datetime64[ns],int64");
  EXPECT_EQ(sheets[1].data.num_columns(), 0u);
}

// Header names and long whole numbers as in the CSV reader; cells given out of order or twice.
TEST_F(ReadersXlsx, HeaderNamesLongNumbersAndCellOrder) {
  XlsxSpec spec;
  spec.shared_strings = {"a", "a.1", "hesap"};
  spec.sheets.push_back(
      {"S",
       R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>0</v></c><c r="D1" t="s"><v>1</v></c><c r="E1" t="s"><v>0</v></c><c r="F1" t="s"><v>2</v></c></row>)"
       R"(<row r="3"><c r="B3"><v>9</v></c><c r="A3"><v>2</v></c><c r="F3"><v>12</v></c></row>)"
       R"(<row r="2"><c r="A2"><v>5</v></c><c r="A2"><v>1</v></c><c r="F2"><v>99999999999999999999</v></c><c r="B2"><v>8</v></c></row>)",
       ""});
  const fs::path file = dir / "names.xlsx";
  write_xlsx(file.string(), spec);
  const Frame df = read_xlsx(file).at(0).data;
  EXPECT_EQ(df.columns(), (std::vector<std::string>{"a", "a.2", "Unnamed: 2", "a.1", "a.3", "hesap"}));
  EXPECT_EQ(shown(df), "a,a.2,Unnamed: 2,a.1,a.3,hesap\n1,8,,,,99999999999999999999\n2,9,,,,12\n");
  EXPECT_EQ(dtypes(df), "int64,int64,float64,float64,float64,object");
}

// Memory follows the cells given, not the extent of the sheet: a few cells on the last row of
// a wide sheet are refused with a reason, quickly; a stray cell far down a narrow sheet is read.
TEST_F(ReadersXlsx, FarCellsAreBoundedByTheCellsGiven) {
  XlsxSpec wide;
  wide.shared_strings = {"h"};
  std::string last_row = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="1048576">)";
  for (int c = 0; c < 300; ++c) {
    std::string ref;
    for (int n = c + 1; n > 0; n = (n - 1) / 26) ref.insert(ref.begin(), static_cast<char>('A' + (n - 1) % 26));
    last_row += "<c r=\"" + ref + "1048576\"><v>1</v></c>";
  }
  wide.sheets.push_back({"Geniş", last_row + "</row>", ""});
  const fs::path crafted = dir / "crafted.xlsx";
  write_xlsx(crafted.string(), wide);
  EXPECT_LT(fs::file_size(crafted), 8000u);
  try {
    read_xlsx(crafted);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Worksheet 'Geniş': its used range of 1048576 rows and 300 columns holds only 301 cells, beyond what "
              "the reader accepts");
  }

  XlsxSpec narrow;
  narrow.shared_strings = {"n"};
  narrow.sheets.push_back(
      {"S", R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2"><v>1</v></c></row><row r="200000"><c r="A200000"><v>2</v></c></row>)", ""});
  const fs::path stray = dir / "stray.xlsx";
  write_xlsx(stray.string(), narrow);
  const Frame df = read_xlsx(stray).at(0).data;
  ASSERT_EQ(df.num_rows(), 199999u);
  EXPECT_EQ(df.column_at(0).floats().front(), 1.0);
  EXPECT_EQ(df.column_at(0).floats().back(), 2.0);
  EXPECT_EQ(df.column_at(0).null_count(), 199997u);
}

TEST_F(ReadersXlsx, DamagedFilesFailWithAReason) {
  const fs::path not_zip = dir / "x.xlsx";
  std::ofstream(not_zip) << "plain text";
  EXPECT_THROW(read_workbook(not_zip), std::runtime_error);
  const fs::path xls = dir / "x.XLS";
  std::ofstream(xls) << "not a workbook";
  // damaged.xls: small.xls changed by the fuzzer until the legacy format's library freed memory
  // twice and ended the process; now only its reading process ends.
  const fs::path crashing = fs::path(VX_FIXTURES_DIR) / "platform/frame/readers/damaged.xls";
  for (const fs::path& file : {xls, crashing}) {
    SCOPED_TRACE(file.string());
    for (int names_only = 0; names_only < 2; ++names_only) {
      try {
        if (names_only) workbook_sheet_names(file);
        else read_workbook(file);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(".xls workbook"), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace vx::frame

namespace vx::frame {
namespace {

// A shared-string index beyond the list never reads as an empty cell or as another text (an
// index of 2^31 once wrapped to 0), and a missing workbook is named as the other readers name it.
TEST_F(ReadersXlsx, BadSharedStringIndexAndMissingFileFailWithTheirReason) {
  struct Case {
    const char* index;
    const char* message;  // empty: the cell reads as the text
  } cases[] = {
      {"1", ""},
      {"2", "Worksheet 'Veri', cell B3: shared string index 2 is outside the workbook's 2 shared strings"},
      {"2147483648", "cell B3: shared string index 2147483648 is outside"},
      {"4294967296", "cell B3: shared string index 4294967296 is outside"},
      {"-1", "cell B3: shared string index -1 is outside"},
      {"1x", "cell B3: shared string index 1x is outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    XlsxSpec spec;
    spec.shared_strings = {"Ad", "Ayşe"};
    spec.sheets.push_back({"Veri",
                           std::string(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>0</v></c></row>)"
                                       R"(<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="s"><v>1</v></c></row>)"
                                       R"(<row r="3"><c r="A3"><v>2</v></c><c r="B3" t="s"><v>)") +
                               c.index + "</v></c></row>",
                           ""});
    const fs::path file = dir / "shared.xlsx";
    write_xlsx(file.string(), spec);
    if (!*c.message) {
      EXPECT_EQ(shown(read_workbook(file)[0].data), "Ad,Ad.1\n1,Ayşe\n2,Ayşe\n");
      continue;
    }
    try {
      read_workbook(file);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }

  const fs::path missing = dir / "gone.xlsx";
  for (const fs::path& file : {missing, dir / "gone.xls"}) {
    try {
      read_workbook(file);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: '" + file.string() + "'");
    }
  }
}

}  // namespace
}  // namespace vx::frame
