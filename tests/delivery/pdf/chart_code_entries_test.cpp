// The two chart code entries every dependency bundle carries are the real cleaner and axis
// reader: the same answers as calling them directly.
#include "delivery/pdf/pdf_exports.h"

#include <gtest/gtest.h>

namespace vx::delivery::pdf {
namespace {

TEST(PdfExportDeps, ChartCodeEntriesAreTheRealFunctions) {
  const PdfExportDeps deps;
  const auto& clean = _require_dep(&deps, &PdfExportDeps::clean_plotly_code, "clean_plotly_code");
  const auto& axis = _require_dep(&deps, &PdfExportDeps::_extract_axis_from_code, "_extract_axis_from_code");
  const std::string model = "import plotly\nfig = go.Figure()\nfig.add_trace(go.Bar(x=df_agg['Bölge'], y=df_agg['Satış']\nfig.show()";
  EXPECT_EQ(clean(model), charts::code::clean_plotly_code(model));
  EXPECT_EQ(clean(model), "fig.add_trace(go.Bar(x=data['Bölge'], y=data['Satış']))");
  const std::string code = "x_col = data['Bölge']\nfig = chart(agg, x=x_col, y='Satış')";
  for (const char* a : {"x", "y", " Y ", "z"}) EXPECT_EQ(axis(code, a), charts::code::_extract_axis_from_code(code, a)) << a;
  EXPECT_EQ(axis(code, "x"), "Bölge");
  EXPECT_EQ(axis(code, "y"), "Satış");
}

}  // namespace
}  // namespace vx::delivery::pdf
