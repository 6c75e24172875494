// Country identifiers, the geo look of maps and the built-in coordinate tables.
#include "charts/special/country_codes.h"
#include "charts/special/geo_coords.h"

#include <gtest/gtest.h>

namespace vx::charts::maps {
namespace {

// The sizes are pinned, so adding or removing a country means changing these numbers as well.
// There are more accepted names than countries because one country may have several, such as
// 'Turkey' and 'Türkiye'.
TEST(CountryCodes, TablesHoldEveryCountryOnce) {
  EXPECT_EQ(_ISO3_TO_NAME().size(), 110u);
  EXPECT_EQ(_ISO2_TO_ISO3().size(), 110u);
  EXPECT_EQ(_COUNTRY_TO_ISO3().size(), 215u);
  for (const auto& [iso2, iso3] : _ISO2_TO_ISO3()) EXPECT_TRUE(_ISO3_TO_NAME().contains(iso3)) << iso2;
  // Ties three tables together for each named code: its display name, in lower case, must lead
  // back to the same code, and a centroid must exist. A missing name makes at() throw, which also
  // fails the test.
  for (const auto& [iso3, name] : _ISO3_TO_NAME()) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(_COUNTRY_TO_ISO3().at(lower), iso3) << "display name is an accepted name: " << name;
    EXPECT_TRUE(country_centroid(iso3)) << "every named country has a centroid: " << iso3;
  }
  // Deliberate gaps: 'UK' is no key among the two-letter codes, and XKX has a centroid without a
  // display name, so a centroid does not imply a name.
  EXPECT_FALSE(_ISO2_TO_ISO3().contains("UK"));
  EXPECT_FALSE(_ISO3_TO_NAME().contains("XKX"));
  EXPECT_TRUE(country_centroid("XKX"));
  EXPECT_TRUE(country_centroid("HKG"));
}

// Shape is tested before names. Three capitals pass as a code unlooked, so 'ABD' stays while 'abd'
// is found as a name and gives USA. Two capitals are looked up as a two-letter code and stay if
// unknown, so 'UK' stays while 'uk' gives GBR. Other text is looked up as a name; without a match
// it comes back trimmed, as 'Nowhere Land' does.
TEST(CountryCodes, ToIso3) {
  // Input and output are Json, not strings, because a number or a null must come back unchanged.
  const struct {
    Json in;
    Json out;
  } cases[] = {
      {" Türkiye ", "TUR"},
      {"TÜRKIYE", "TUR"},
      {"TÜRKİYE", "TUR"},  // dotted capital İ: found through the Turkish lower-casing
      {"türkiye", "TUR"},
      {"TUR", "TUR"},
      {"XYZ", "XYZ"},
      {"tur", "tur"},
      {"DE", "DEU"},
      {"TR", "TUR"},
      {"UK", "UK"},
      {"uk", "GBR"},
      {"Uk", "GBR"},
      {"HK", "HK"},
      {"HONG KONG", "HKG"},
      {"Hong Kong", "HKG"},
      {"ABD", "ABD"},
      {"UAE", "UAE"},
      {"abd", "USA"},
      {"uae", "ARE"},
      {"ÇİN", "ÇİN"},  // three upper-case characters pass as a code
      {"Çin", "CHN"},
      {"Côte d'Ivoire", "Côte d'Ivoire"},
      {"COTE D'IVOIRE", "CIV"},
      {"Kosova", "XKX"},
      {"KOSOVO", "XKX"},
      {"IRAK", "IRQ"},    // I read as the dotless ı
      {"İSRAİL", "ISR"},  // İ read as i
      {"Almanya", "DEU"},
      {"Nowhere Land ", "Nowhere Land"},
      {"", ""},
      {"   ", ""},
      {"A1", "A1"},
      {"12", "12"},
      {12, 12},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(_to_iso3(c.in), c.out) << c.in.dump();
}

// The figure starts with opposite values for showframe and resolution, which shows that existing
// geo settings are overwritten. The margin lies outside the geo block and has to survive.
TEST(CountryCodes, GeoStyleHoldsTheEighteenSettings) {
  vx::figure::Figure fig;
  fig.update_layout({{"geo", {{"showframe", true}, {"resolution", 110}}}, {"margin", {{"t", 3}}}});
  _apply_map_geo_style(fig);
  const Json expected = Json::parse(R"({"showframe":false,"resolution":50,"projection":{"type":"natural earth"},
    "showland":true,"landcolor":"#c8d89a","showcoastlines":true,"coastlinecolor":"#7a8c5a","coastlinewidth":0.7,
    "showcountries":true,"countrycolor":"#8b7d5a","countrywidth":0.6,"showocean":true,"oceancolor":"#4a9fcc",
    "showlakes":true,"lakecolor":"#5aaed4","showrivers":false,"showsubunits":false,"bgcolor":"#4a9fcc"})");
  EXPECT_EQ(fig.layout()["geo"], expected);
  EXPECT_EQ(fig.layout()["margin"]["t"], 3) << "other layout settings stay";
  // A second call must leave the same block, so styling a map twice does no harm.
  _apply_map_geo_style(fig);
  EXPECT_EQ(fig.layout()["geo"], expected);
}

// Plain and dotted spellings must reach the same row. The key of 'İSTANBUL' has an i with a
// combining dot, whereas 'istanbul' has a plain one, yet both are found.
TEST(GeoCoords, CitiesOfTurkeyInEveryKeyForm) {
  const struct {
    const char* place;
    double lat;
  } cases[] = {
      {"İstanbul", 41.0082}, {"istanbul", 41.0082}, {"  ISTANBUL ", 41.0082}, {"İSTANBUL", 41.0082},
      {"İzmir", 38.4237},    {"Izmir", 38.4237},    {"Ankara", 39.9334},      {"ELAZIĞ", 38.6810},
      {"Iğdır", 39.9237},    {"Şanlıurfa", 37.1591}, {"Isparta", 37.7648},    {"Düzce", 40.8438},
  };
  for (const auto& c : cases) {
    const auto at = city_coords(c.place);
    // Stops the test before an empty result is dereferenced in the next check.
    ASSERT_TRUE(at) << c.place;
    EXPECT_DOUBLE_EQ(at->first, c.lat) << c.place;
  }
  EXPECT_FALSE(city_coords("Atlantis"));
  EXPECT_EQ(city_key("  İSTANBUL "), "i̇stanbul");
  // A lower bound rather than an exact size, so more cities can be added without touching this
  // test.
  EXPECT_GE(city_table_size(), 81u);
}

}  // namespace
}  // namespace vx::charts::maps
