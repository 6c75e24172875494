// Writes small XLSX files for the reader tests: the XML parts are given as text, zipped with
// minizip, in the layout spreadsheet programs write.
#pragma once

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vx::frame::testing {

struct XlsxSheet {
  std::string name;
  std::string sheet_data;  // the inner XML of <sheetData>
  std::string extra;       // XML after </sheetData> (mergeCells ...)
};

struct XlsxSpec {
  std::vector<XlsxSheet> sheets;
  std::vector<std::string> shared_strings;
  // The inner XML of <styleSheet>; by default style 1 is a built-in date (14), style 2 a
  // custom date-time format, style 3 a plain number with decimals.
  std::string styles =
      R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="dd/mm/yyyy\ hh:mm"/></numFmts>)"
      R"(<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="4"/></cellXfs>)";
  bool date1904 = false;
};

inline void add_entry(zipFile z, const std::string& name, const std::string& data) {
  if (zipOpenNewFileInZip(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6) != ZIP_OK)
    throw std::runtime_error("zip entry " + name);
  zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
  zipCloseFileInZip(z);
}

// Adds an entry of `bytes` zero bytes to the archive at `path`, written a chunk at a time and
// packed at the fastest level: a workbook that inflates far beyond its size.
inline void add_zero_entry(const std::string& path, const std::string& name, std::uint64_t bytes) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_ADDINZIP);
  if (!z) throw std::runtime_error("cannot open " + path);
  if (zipOpenNewFileInZip64(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1) != ZIP_OK)
    throw std::runtime_error("cannot add " + name);
  const std::string chunk(1 << 20, '\0');
  for (std::uint64_t left = bytes; left > 0;) {
    const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(left, chunk.size()));
    zipWriteInFileInZip(z, chunk.data(), n);
    left -= n;
  }
  zipCloseFileInZip(z);
  zipClose(z, nullptr);
}

inline std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

inline void write_xlsx(const std::string& path, const XlsxSpec& spec) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!z) throw std::runtime_error("cannot create " + path);
  const std::string ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  const std::string rns = R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
  std::string wb = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook " + ns + " " + rns + ">";
  wb += spec.date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>";
  wb += "<sheets>";
  std::string rels = R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 0; i < spec.sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    wb += "<sheet name=\"" + xml_escape(spec.sheets[i].name) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet" +
            n + ".xml\"/>";
    add_entry(z, "xl/worksheets/sheet" + n + ".xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet " + ns + " " + rns + "><sheetData>" +
                  spec.sheets[i].sheet_data + "</sheetData>" + spec.sheets[i].extra + "</worksheet>");
  }
  rels += "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>";
  rels += "</Relationships>";
  wb += "</sheets></workbook>";
  add_entry(z, "xl/workbook.xml", wb);
  add_entry(z, "xl/_rels/workbook.xml.rels", rels);
  add_entry(z, "xl/styles.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet " + ns + ">" + spec.styles + "</styleSheet>");
  std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst " + ns + ">";
  for (const auto& s : spec.shared_strings) sst += "<si><t xml:space=\"preserve\">" + xml_escape(s) + "</t></si>";
  add_entry(z, "xl/sharedStrings.xml", sst + "</sst>");
  zipClose(z, nullptr);
}

}  // namespace vx::frame::testing
