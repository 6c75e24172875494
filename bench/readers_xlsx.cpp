// Reading a generated 200,000-row XLSX workbook (numbers, shared strings, dates, booleans)
// into a frame. The file is written once with minizip, in the layout spreadsheet programs use.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/frame/xlsx_reader.h"

namespace {

constexpr int kRows = 200000;
constexpr int kStrings = 5000;

// Stores one archive entry, deflated at level 1, the fastest. An entry that cannot be opened
// throws with its name. The size goes over as an unsigned int, so one entry must stay below 4 GiB.
void add(zipFile z, const char* name, const std::string& data) {
  if (zipOpenNewFileInZip(z, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1) != ZIP_OK)
    throw std::runtime_error(name);
  zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
  zipCloseFileInZip(z);
}

const std::string& xlsx_file() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "vx_bench_readers_200k.xlsx").string();
    // A workbook left by an earlier run is reused as it is, so a change to the generator or to
    // kRows takes effect only once the file is deleted.
    if (std::filesystem::exists(p)) return p;
    const std::string ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    zipFile z = zipOpen64(p.c_str(), APPEND_STATUS_CREATE);
    add(z, "xl/workbook.xml",
        "<workbook " + ns + R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Veri" sheetId="1" r:id="rId1"/></sheets></workbook>)");
    add(z, "xl/_rels/workbook.xml.rels",
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)");
    // Format 14 is the built-in date format and sits at index 1, so cells with s="1" are dates
    // while their stored value is a plain day number.
    add(z, "xl/styles.xml", "<styleSheet " + ns + R"(><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)");
    std::string sst = "<sst " + ns + ">";
    // Cells refer to shared strings by position: a cell holding 7 means the eighth entry, "müşteri
    // 7".
    for (int i = 0; i < kStrings; ++i) sst += "<si><t>müşteri " + std::to_string(i) + "</t></si>";
    add(z, "xl/sharedStrings.xml", sst + "</sst>");
    // Ten columns: id, two integers, two decimals, two shared texts, a date, a boolean, an
    // inline text; every 100th decimal cell left out.
    std::string sheet = "<worksheet " + ns + "><sheetData><row r=\"1\">";
    const char* heads = "ABCDEFGHIJ";
    for (int c = 0; c < 10; ++c)
      sheet += std::string("<c r=\"") + heads[c] + "1\" t=\"inlineStr\"><is><t>h" + std::to_string(c) + "</t></is></c>";
    sheet += "</row>";
    char buf[512];
    for (int r = 0; r < kRows; ++r) {
      // Sheet rows count from 1 and row 1 holds the heads, so r = 0 lands in row 2 and the last
      // record in row 200001.
      const int n = r + 2;
      std::snprintf(buf, sizeof buf,
                    "<row r=\"%d\"><c r=\"A%d\"><v>%d</v></c><c r=\"B%d\"><v>%d</v></c><c r=\"C%d\"><v>%d</v></c>", n, n,
                    r, n, r % 977, n, r * 3);
      sheet += buf;
      // The cell is absent, not empty: for r = 0 the row goes from C2 straight to E2, and only the
      // cell references show the gap.
      if (r % 100) {
        std::snprintf(buf, sizeof buf, "<c r=\"D%d\"><v>%.4f</v></c>", n, r * 0.37);
        sheet += buf;
      }
      std::snprintf(buf, sizeof buf,
                    "<c r=\"E%d\"><v>%.2f</v></c><c r=\"F%d\" t=\"s\"><v>%d</v></c><c r=\"G%d\" t=\"s\"><v>%d</v></c>"
                    "<c r=\"H%d\" s=\"1\"><v>%d</v></c><c r=\"I%d\" t=\"b\"><v>%d</v></c>"
                    "<c r=\"J%d\" t=\"inlineStr\"><is><t>satır %d</t></is></c></row>",
                    n, r * 1.5, n, r % kStrings, n, (r * 7) % kStrings, n, 40000 + r % 3000, n, r % 2, n, r);
      sheet += buf;
    }
    sheet += "</sheetData></worksheet>";
    add(z, "xl/worksheets/sheet1.xml", sheet);
    // Closing writes the zip's central directory, without which no reader can find the entries.
    zipClose(z, nullptr);
    return p;
  }();
  return path;
}

void BM_FrameReadXlsx(benchmark::State& state) {
  // Fetched before the loop so that generating the workbook is never timed.
  const std::string& path = xlsx_file();
  for (auto _ : state) {
    auto sheets = vx::frame::read_xlsx(path);
    // The head row is not counted as data, so the frame must have exactly kRows rows.
    if (sheets.size() != 1 || sheets[0].data.num_rows() != kRows) throw std::runtime_error("wrong shape");
    benchmark::DoNotOptimize(sheets);
  }
}

}  // namespace

BENCHMARK(BM_FrameReadXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
