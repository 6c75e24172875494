// libFuzzer target for the XLSX reader's XML handling: a well-formed workbook in which one part
// (chosen by the first byte) is replaced by the fuzzer's bytes.
//
// Not part of the test build. Build and run by hand (clang from Debian), from the repository,
// after building the frame, text, py and json modules in build-<name>:
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc
//     $(pkg-config --cflags minizip) tests/fuzz/<this file> src/platform/frame/*.cpp
//     build-<name>/libvx_platform_{text,py,json}.a
//     $(pkg-config --libs icu-uc icu-i18n libpcre2-8 minizip expat freexl) -o /tmp/<target>
//   /tmp/<target> <corpus dir> -max_total_time=300 -jobs=1
#include "platform/frame/xlsx_reader.h"
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <stdexcept>
#include <unistd.h>
static void add(zipFile z, const char* n, const std::string& d) {
  zipOpenNewFileInZip(z, n, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0);
  zipWriteInFileInZip(z, d.data(), d.size()); zipCloseFileInZip(z);
}
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int which = data[0] % 4;
  std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  std::string parts[4] = {
    "<workbook " + ns + " xmlns:r=\"r\"><workbookPr date1904=\"1\"/><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
    "<sst " + ns + "><si><t>a</t></si><si><r><t>b</t></r></si></sst>",
    "<styleSheet " + ns + "><numFmts><numFmt numFmtId=\"164\" formatCode=\"yy-mm\"/></numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>",
    "<worksheet " + ns + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\" s=\"1\"><v>4500</v></c><c r=\"B2\" t=\"b\"><v>1</v></c></row></sheetData></worksheet>"};
  parts[which] = in;
  static std::string path = "/tmp/vx-fuzz-sheet-" + std::to_string(getpid()) + ".xlsx";
  unlink(path.c_str());
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  add(z, "xl/workbook.xml", parts[0]);
  add(z, "xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
  add(z, "xl/sharedStrings.xml", parts[1]);
  add(z, "xl/styles.xml", parts[2]);
  add(z, "xl/worksheets/sheet1.xml", parts[3]);
  zipClose(z, nullptr);
  try { auto s = vx::frame::read_xlsx(path); (void)s; } catch (const std::exception&) {}
  return 0;
}
