// Report documents printed by the real Chromium, read back with poppler's tools.
#include "platform/document/document.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vx::document {
namespace {

browser::Browser& chromium() {
  static browser::Browser b([] {
    browser::BrowserOptions o;
    o.vendor_dir = std::filesystem::path(VX_SOURCE_DIR) / "resources/static/vendor";
    return o;
  }());
  return b;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(Document, TwoPageReport) {
  auto body = std::make_shared<ParagraphStyle>();
  body->font_size = 11;
  body->leading = 14;
  Story story;
  story.push_back(Paragraph{"<b>Intro</b> " + std::string(60, 'x') + " İşlem ğüşöç & <unknown>", body});
  story.push_back(Spacer{1, 12});
  Table t;
  t.col_widths = {100, 200, 100};
  t.repeat_rows = 1;
  t.rows.push_back({std::string("No"), std::string("Name"), std::string("Value")});
  for (int i = 1; i <= 200; ++i)
    t.rows.push_back({std::to_string(i), std::string("Row ") + std::to_string(i), std::to_string(i * 3)});
  t.style = {{"BACKGROUND", 0, 0, -1, 0, "#e2e8f0"}, {"GRID", 0, 0, -1, -1, "#cbd5e0", 0.5},
             {"FONTSIZE", 0, 0, -1, -1, "", 4}, {"LEADING", 0, 0, -1, -1, "", 5},
             {"TOPPADDING", 0, 0, -1, -1, "", 0}, {"BOTTOMPADDING", 0, 0, -1, -1, "", 0}};
  story.push_back(t);
  DocumentOptions o;
  o.header = HeaderBand{};
  o.header->title = "Favorites Report";
  o.footer = Footer{};
  o.footer->text = "ACME A.Ş.";
  const std::string pdf = render_pdf(chromium(), story, o);
  test_support::TempDir dir;
  const std::string file = dir / "doc.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  std::ofstream("/tmp/vx_doc.pdf", std::ios::binary) << pdf;
  std::cout << run("pdfinfo " + file) << run("pdffonts " + file);
}

}  // namespace
}  // namespace vx::document
