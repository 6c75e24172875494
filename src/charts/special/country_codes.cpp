// Country identifier tables, their lookup and the fixed geo look of the map charts.
#include "charts/special/country_codes.h"

#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <initializer_list>
#include <vector>

namespace vx::charts::maps {

namespace {

// Turns country names and two-letter codes into alpha-3 codes, gives those codes English names,
// and sets the map appearance. One row list feeds three hash indexes, built together on first use
// and constant afterwards. A value passes through to_iso3_text, which tries code shapes first and
// then up to three spellings in the name index; the resulting code can go to display_name. Unknown
// input comes back as text instead of an error, so a returned value is not proof of a known
// country. The geo styling is independent of the tables.
struct CountryRow {
  // Key of the name index and target of the other two. Lookups are case-sensitive, so it has to be
  // upper case.
  const char* iso3;
  const char* iso2;  // "" when the code has no alpha-2 entry
  const char* name;  // "" when the code has no display name
  std::initializer_list<const char*> names;
};

// One row per alpha-3 code: its alpha-2 code, English display name and accepted names.
const std::vector<CountryRow>& rows() {
  static const std::vector<CountryRow> r = {
    {"TUR", "TR", "Turkey", {"türkiye", "turkey"}},
    {"DEU", "DE", "Germany", {"almanya", "germany"}},
    {"FRA", "FR", "France", {"fransa", "france"}},
    {"ITA", "IT", "Italy", {"italya", "italy"}},
    {"ESP", "ES", "Spain", {"ispanya", "spain"}},
    {"NLD", "NL", "Netherlands", {"hollanda", "netherlands", "the netherlands"}},
    {"BEL", "BE", "Belgium", {"belçika", "belgium"}},
    {"AUT", "AT", "Austria", {"avusturya", "austria"}},
    {"CHE", "CH", "Switzerland", {"isviçre", "switzerland"}},
    {"POL", "PL", "Poland", {"polonya", "poland"}},
    {"CZE", "CZ", "Czech Republic", {"çek cumhuriyeti", "czech republic", "czechia"}},
    {"HUN", "HU", "Hungary", {"macaristan", "hungary"}},
    {"ROU", "RO", "Romania", {"romanya", "romania"}},
    {"BGR", "BG", "Bulgaria", {"bulgaristan", "bulgaria"}},
    {"GRC", "GR", "Greece", {"yunanistan", "greece"}},
    {"PRT", "PT", "Portugal", {"portekiz", "portugal"}},
    {"SWE", "SE", "Sweden", {"sweden", "isveç"}},
    {"NOR", "NO", "Norway", {"norveç", "norway"}},
    {"DNK", "DK", "Denmark", {"danimarka", "denmark"}},
    {"FIN", "FI", "Finland", {"finlandiya", "finland"}},
    {"IRL", "IE", "Ireland", {"ireland", "irlanda"}},
    {"GBR", "GB", "United Kingdom", {"birleşik krallık", "united kingdom", "uk", "great britain"}},
    {"RUS", "RU", "Russia", {"rusya", "russia"}},
    {"UKR", "UA", "Ukraine", {"ukrayna", "ukraine"}},
    {"BLR", "BY", "Belarus", {"beyaz rusya", "belarus"}},
    {"MDA", "MD", "Moldova", {"moldova"}},
    {"SRB", "RS", "Serbia", {"sırbistan", "serbia"}},
    {"HRV", "HR", "Croatia", {"hırvatistan", "croatia"}},
    {"SVN", "SI", "Slovenia", {"slovenya", "slovenia"}},
    {"SVK", "SK", "Slovakia", {"slovakya", "slovakia"}},
    {"BIH", "BA", "Bosnia and Herzegovina", {"bosna hersek", "bosnia and herzegovina"}},
    {"MNE", "ME", "Montenegro", {"karadağ", "montenegro"}},
    {"MKD", "MK", "North Macedonia", {"makedonya", "north macedonia"}},
    {"ALB", "AL", "Albania", {"arnavutluk", "albania"}},
    {"XKX", "", "", {"kosova", "kosovo"}},
    {"LTU", "LT", "Lithuania", {"litvanya", "lithuania"}},
    {"LVA", "LV", "Latvia", {"letonya", "latvia"}},
    {"EST", "EE", "Estonia", {"estonya", "estonia"}},
    {"USA", "US", "United States", {"abd", "united states", "usa", "america"}},
    {"CAN", "CA", "Canada", {"kanada", "canada"}},
    {"MEX", "MX", "Mexico", {"meksika", "mexico"}},
    {"BRA", "BR", "Brazil", {"brezilya", "brazil"}},
    {"ARG", "AR", "Argentina", {"arjantin", "argentina"}},
    {"CHL", "CL", "Chile", {"şili", "chile"}},
    {"COL", "CO", "Colombia", {"kolombiya", "colombia"}},
    {"PER", "PE", "Peru", {"peru"}},
    {"VEN", "VE", "Venezuela", {"venezuela"}},
    {"ECU", "EC", "Ecuador", {"ekvador", "ecuador"}},
    {"URY", "UY", "Uruguay", {"uruguay"}},
    {"PRY", "PY", "Paraguay", {"paraguay"}},
    {"BOL", "BO", "Bolivia", {"bolivia"}},
    {"CHN", "CN", "China", {"çin", "china"}},
    {"JPN", "JP", "Japan", {"japonya", "japan"}},
    {"KOR", "KR", "South Korea", {"güney kore", "south korea", "korea"}},
    {"PRK", "KP", "North Korea", {"kuzey kore", "north korea"}},
    {"IND", "IN", "India", {"hindistan", "india"}},
    {"PAK", "PK", "Pakistan", {"pakistan"}},
    {"BGD", "BD", "Bangladesh", {"bangladeş", "bangladesh"}},
    {"IDN", "ID", "Indonesia", {"endonezya", "indonesia"}},
    {"MYS", "MY", "Malaysia", {"malezya", "malaysia"}},
    {"THA", "TH", "Thailand", {"tayland", "thailand"}},
    {"VNM", "VN", "Vietnam", {"vietnam"}},
    {"PHL", "PH", "Philippines", {"filipinler", "philippines"}},
    {"MMR", "MM", "Myanmar", {"myanmar"}},
    {"KHM", "KH", "Cambodia", {"kamboçya", "cambodia"}},
    {"SGP", "SG", "Singapore", {"singapur", "singapore"}},
    {"TWN", "TW", "Taiwan", {"tayvan", "taiwan"}},
    {"HKG", "", "", {"hong kong"}},
    {"LKA", "LK", "Sri Lanka", {"srı lanka", "sri lanka"}},
    {"NPL", "NP", "Nepal", {"nepal"}},
    {"AFG", "AF", "Afghanistan", {"afganistan", "afghanistan"}},
    {"IRN", "IR", "Iran", {"iran"}},
    {"IRQ", "IQ", "Iraq", {"ırak", "iraq"}},
    {"SYR", "SY", "Syria", {"suriye", "syria"}},
    {"JOR", "JO", "Jordan", {"ürdün", "jordan"}},
    {"LBN", "LB", "Lebanon", {"lübnan", "lebanon"}},
    {"ISR", "IL", "Israel", {"israil", "israel"}},
    {"PSE", "PS", "Palestine", {"filistin", "palestine"}},
    {"SAU", "SA", "Saudi Arabia", {"suudi arabistan", "saudi arabia"}},
    {"ARE", "AE", "United Arab Emirates", {"birleşik arap emirlikleri", "united arab emirates", "uae"}},
    {"QAT", "QA", "Qatar", {"katar", "qatar"}},
    {"KWT", "KW", "Kuwait", {"kuveyt", "kuwait"}},
    {"BHR", "BH", "Bahrain", {"bahreyn", "bahrain"}},
    {"OMN", "OM", "Oman", {"umman", "oman"}},
    {"YEM", "YE", "Yemen", {"yemen"}},
    {"EGY", "EG", "Egypt", {"mısır", "egypt"}},
    {"LBY", "LY", "Libya", {"libya"}},
    {"TUN", "TN", "Tunisia", {"tunus", "tunisia"}},
    {"DZA", "DZ", "Algeria", {"cezayir", "algeria"}},
    {"MAR", "MA", "Morocco", {"fas", "morocco"}},
    {"NGA", "NG", "Nigeria", {"nijerya", "nigeria"}},
    {"ETH", "ET", "Ethiopia", {"etiyopya", "ethiopia"}},
    {"KEN", "KE", "Kenya", {"kenya"}},
    {"TZA", "TZ", "Tanzania", {"tanzanya", "tanzania"}},
    {"ZAF", "ZA", "South Africa", {"güney afrika", "south africa"}},
    {"GHA", "GH", "Ghana", {"gana", "ghana"}},
    {"SEN", "SN", "Senegal", {"senegal"}},
    {"CMR", "CM", "Cameroon", {"kamerun", "cameroon"}},
    {"CIV", "CI", "Ivory Coast", {"fildişi sahili", "ivory coast", "cote d'ivoire"}},
    {"MOZ", "MZ", "Mozambique", {"mozambik", "mozambique"}},
    {"ZWE", "ZW", "Zimbabwe", {"zimbabwe"}},
    {"AGO", "AO", "Angola", {"angola"}},
    {"AUS", "AU", "Australia", {"avustralya", "australia"}},
    {"NZL", "NZ", "New Zealand", {"yeni zelanda", "new zealand"}},
    {"AZE", "AZ", "Azerbaijan", {"azerbaycan", "azerbaijan"}},
    {"GEO", "GE", "Georgia", {"gürcistan", "georgia"}},
    {"ARM", "AM", "Armenia", {"ermenistan", "armenia"}},
    {"KAZ", "KZ", "Kazakhstan", {"kazakistan", "kazakhstan"}},
    {"UZB", "UZ", "Uzbekistan", {"özbekistan", "uzbekistan"}},
    {"TKM", "TM", "Turkmenistan", {"türkmenistan", "turkmenistan"}},
    {"KGZ", "KG", "Kyrgyzstan", {"kırgızistan", "kyrgyzstan"}},
    {"TJK", "TJ", "Tajikistan", {"tacikistan", "tajikistan"}},
  };
  return r;
}

// Three views of the same rows. Deriving them from one list keeps them in step: a country added
// there reaches the indexes without further edits.
struct Tables {
  std::unordered_map<std::string, std::string> iso3_to_name, iso2_to_iso3, country_to_iso3;
};

const Tables& tables() {
  // The lambda runs once, on the first call, and the language makes concurrent first callers wait
  // for it. The maps are const afterwards, so references and pointers into them stay valid until
  // static destruction.
  static const Tables t = [] {
    Tables t;
    for (const CountryRow& row : rows()) {
      // Tests the first character, so a row without a display name adds no entry and display_name
      // falls back to the code.
      if (*row.name) t.iso3_to_name.emplace(row.iso3, row.name);
      if (*row.iso2) t.iso2_to_iso3.emplace(row.iso2, row.iso3);
      // Each accepted name becomes its own key: "almanya" and "germany" both lead to "DEU".
      // emplace keeps an existing entry, so if two rows shared a name the earlier row would win.
      for (const char* n : row.names) t.country_to_iso3.emplace(n, row.iso3);
    }
    return t;
  }();
  return t;
}

// Replaces whole byte sequences, which suits UTF-8 even when lengths differ, as with the two-byte
// İ and the one-byte i. The search continues after the inserted text, so a replacement is never
// scanned again. The text searched for must not be empty, or the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Expects a key that is already lower-cased. The pointer leads into the static table, so callers
// may hold it but do not own it; a miss gives nullptr.
const std::string* find_name(const std::string& key) {
  const auto& names = tables().country_to_iso3;
  const auto it = names.find(key);
  return it == names.end() ? nullptr : &it->second;
}

}  // namespace

const std::unordered_map<std::string, std::string>& _ISO3_TO_NAME() { return tables().iso3_to_name; }
const std::unordered_map<std::string, std::string>& _ISO2_TO_ISO3() { return tables().iso2_to_iso3; }
const std::unordered_map<std::string, std::string>& _COUNTRY_TO_ISO3() { return tables().country_to_iso3; }

std::string to_iso3_text(std::string_view val) {
  const std::string s = vx::py::strip(val);
  // Counts characters, not bytes: "çin" has three characters but four bytes in UTF-8, so a byte
  // length would misjudge the code shapes below.
  const std::size_t n = vx::py::len_code_points(s);
  // Returned without a table check: "DEU" passes unchanged, and so does a three-letter code that
  // has no row.
  if (n == 3 && vx::py::isupper(s)) return s;
  // "DE" becomes "DEU", while an unlisted "ZZ" stays "ZZ" and never reaches the name lookup.
  // Lower-case "de" does not enter here; it is tried as a name, misses, and comes back as "de".
  if (n == 2 && vx::py::isupper(s)) {
    const auto it = _ISO2_TO_ISO3().find(s);
    return it == _ISO2_TO_ISO3().end() ? s : it->second;
  }
  // Default lower-casing comes first because it serves English spellings: "INDIA" gives "india",
  // which the Turkish rule would turn into "ındıa".
  if (const std::string* hit = find_name(vx::py::lower(s))) return *hit;
  // Turkish lower-casing: the dotted capital İ is i and the plain capital I the dotless ı ...
  std::string turkish = s;
  // Has to happen before lower-casing, which would turn İ into an i with a combining dot and miss
  // the key. "TÜRKİYE" becomes "TÜRKiYE" and then "türkiye".
  replace_all(turkish, "İ", "i");
  std::string dotless = turkish;
  // "IRAK" becomes "ıRAK" and then "ırak", which is the stored key; the first attempt looked for
  // "irak" and missed.
  replace_all(dotless, "I", "ı");
  if (const std::string* hit = find_name(vx::py::lower(dotless))) return *hit;
  // ... and names typed with a plain I for the dotted one ("IRAN" beside "İran").
  if (const std::string* hit = find_name(vx::py::lower(turkish))) return *hit;
  // The trimmed text keeps its original case, so an unknown name can still be shown as it was
  // entered.
  return s;
}

Json _to_iso3(const Json& val) {
  // Only truly empty text stops here. Text made of blanks goes on, is trimmed, and comes back as
  // empty text.
  if (!val.is_string() || val.get_ref<const std::string&>().empty()) return val;
  return to_iso3_text(val.get_ref<const std::string&>());
}

std::string display_name(std::string_view iso3) {
  // The map is keyed by std::string, so the view is copied for the lookup. Case matters: "DEU"
  // gives "Germany", "deu" gives "deu".
  const auto it = _ISO3_TO_NAME().find(std::string(iso3));
  return it == _ISO3_TO_NAME().end() ? std::string(iso3) : it->second;
}

void _apply_map_geo_style(vx::figure::Figure& fig) {
  Json geo = Json::object();
  geo["showframe"] = false;
  // Plotly offers 110 and 50 for its base map; 50 is the more detailed one.
  geo["resolution"] = 50;
  geo["projection"] = {{"type", "natural earth"}};
  geo["showland"] = true;
  geo["landcolor"] = "#c8d89a";
  geo["showcoastlines"] = true;
  geo["coastlinecolor"] = "#7a8c5a";
  geo["coastlinewidth"] = 0.7;
  geo["showcountries"] = true;
  geo["countrycolor"] = "#8b7d5a";
  geo["countrywidth"] = 0.6;
  geo["showocean"] = true;
  geo["oceancolor"] = "#4a9fcc";
  geo["showlakes"] = true;
  geo["lakecolor"] = "#5aaed4";
  geo["showrivers"] = false;
  geo["showsubunits"] = false;
  // Same colour as the ocean, so the area around the curved projection blends with the sea while
  // the frame is off.
  geo["bgcolor"] = "#4a9fcc";
  // Everything is nested under one "geo" key, and geo is moved from here, so settings have to be
  // added above this line.
  fig.update_layout({{"geo", std::move(geo)}});
}

}  // namespace vx::charts::maps
