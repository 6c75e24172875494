// The coordinate tables of the geo scatter map.
#include "charts/special/geo_coords.h"

#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <unordered_map>

namespace vx::charts::maps {

namespace {

// Answers two questions from fixed tables: where a city or Turkish province lies, and where a
// country's approximate centre is. Constant arrays are loaded on first use into two hash maps that
// never change afterwards, and lookups return a copy of the coordinates or nothing. City names are
// normalised by city_key and tried a second time with Turkish lower-casing, while country codes
// have to match exactly. The two maps are separate, so a city name never matches a country code.
struct Place {
  // Must be stored in the form the lookup produces. City keys are lower-case and trimmed, as
  // city_key returns them, so a row keyed "Paris" could never be found; centroid keys are
  // upper-case alpha-3 codes.
  const char* key;
  // Decimal degrees, latitude first; north and east are positive. New York is 40.7128, -74.0060,
  // and swapping the two numbers would compile without complaint but move the point.
  double lat, lon;
};

// Provincial centres of Türkiye, by the province's name (the capital's where it differs is
// added below).
constexpr Place kProvinces[] = {
    {"adana", 37.0000, 35.3213},      {"adıyaman", 37.7648, 38.2786},   {"afyonkarahisar", 38.7507, 30.5567},
    {"ağrı", 39.7191, 43.0503},       {"amasya", 40.6499, 35.8353},     {"ankara", 39.9334, 32.8597},
    {"antalya", 36.8969, 30.7133},    {"artvin", 41.1828, 41.8183},     {"aydın", 37.8560, 27.8416},
    {"balıkesir", 39.6484, 27.8826},  {"bilecik", 40.1506, 29.9792},    {"bingöl", 38.8847, 40.4939},
    {"bitlis", 38.4006, 42.1095},     {"bolu", 40.7350, 31.6061},       {"burdur", 37.7203, 30.2908},
    {"bursa", 40.1885, 29.0610},      {"çanakkale", 40.1553, 26.4142},  {"çankırı", 40.6013, 33.6134},
    {"çorum", 40.5506, 34.9556},      {"denizli", 37.7765, 29.0864},    {"diyarbakır", 37.9144, 40.2306},
    {"edirne", 41.6818, 26.5623},     {"elazığ", 38.6810, 39.2264},     {"erzincan", 39.7500, 39.5000},
    {"erzurum", 39.9043, 41.2679},    {"eskişehir", 39.7767, 30.5206},  {"gaziantep", 37.0662, 37.3833},
    {"giresun", 40.9128, 38.3895},    {"gümüşhane", 40.4386, 39.5086},  {"hakkari", 37.5744, 43.7408},
    {"hatay", 36.2021, 36.1604},      {"ısparta", 37.7648, 30.5566},    {"mersin", 36.8121, 34.6415},
    {"istanbul", 41.0082, 28.9784},   {"izmir", 38.4237, 27.1428},      {"kars", 40.6013, 43.0975},
    {"kastamonu", 41.3887, 33.7827},  {"kayseri", 38.7312, 35.4787},    {"kırklareli", 41.7333, 27.2167},
    {"kırşehir", 39.1425, 34.1709},   {"kocaeli", 40.7654, 29.9408},    {"konya", 37.8746, 32.4932},
    {"kütahya", 39.4167, 29.9833},    {"malatya", 38.3552, 38.3095},    {"manisa", 38.6191, 27.4289},
    {"kahramanmaraş", 37.5858, 36.9371}, {"mardin", 37.3212, 40.7245},  {"muğla", 37.2153, 28.3636},
    {"muş", 38.9462, 41.7539},        {"nevşehir", 38.6939, 34.6857},   {"niğde", 37.9667, 34.6833},
    {"ordu", 40.9839, 37.8764},       {"rize", 41.0201, 40.5234},       {"sakarya", 40.7569, 30.3783},
    {"samsun", 41.2928, 36.3313},     {"siirt", 37.9333, 41.9500},      {"sinop", 42.0231, 35.1531},
    {"sivas", 39.7477, 37.0179},      {"tekirdağ", 40.9833, 27.5167},   {"tokat", 40.3167, 36.5500},
    {"trabzon", 41.0015, 39.7178},    {"tunceli", 39.1079, 39.5401},    {"şanlıurfa", 37.1591, 38.7969},
    {"uşak", 38.6823, 29.4082},       {"van", 38.4891, 43.4089},        {"yozgat", 39.8181, 34.8147},
    {"zonguldak", 41.4564, 31.7987},  {"aksaray", 38.3687, 34.0370},    {"bayburt", 40.2552, 40.2249},
    {"karaman", 37.1759, 33.2287},    {"kırıkkale", 39.8468, 33.5153},  {"batman", 37.8812, 41.1351},
    {"şırnak", 37.5164, 42.4611},     {"bartın", 41.6344, 32.3375},     {"ardahan", 41.1105, 42.7022},
    {"ığdır", 39.9237, 44.0450},      {"yalova", 40.6500, 29.2667},     {"karabük", 41.2061, 32.6204},
    {"kilis", 36.7184, 37.1212},      {"osmaniye", 37.0742, 36.2478},   {"düzce", 40.8438, 31.1565},
};

// Further names of the same places and large cities abroad.
constexpr Place kOtherPlaces[] = {
    // Second key forms: the default lower-casing of İ keeps a combining dot (U+0307), and a
    // capital I becomes a dotted i.
    {"i̇stanbul", 41.0082, 28.9784}, {"i̇zmir", 38.4237, 27.1428},   {"i̇zmit", 40.7654, 29.9408},
    {"isparta", 37.7648, 30.5566},  {"iğdır", 39.9237, 44.0450},
    // Capitals and other names of province centres, English spellings.
    {"izmit", 40.7654, 29.9408},    {"antakya", 36.2021, 36.1604},  {"adapazarı", 40.7569, 30.3783},
    {"adapazari", 40.7569, 30.3783}, {"afyon", 38.7507, 30.5567},   {"maraş", 37.5858, 36.9371},
    {"urfa", 37.1591, 38.7969},     {"içel", 36.8121, 34.6415},     {"i̇çel", 36.8121, 34.6415},
    {"ankara province", 39.9334, 32.8597}, {"istanbul province", 41.0082, 28.9784},
    {"eskisehir", 39.7767, 30.5206}, {"diyarbakir", 37.9144, 40.2306}, {"sanliurfa", 37.1591, 38.7969},
    {"canakkale", 40.1553, 26.4142}, {"mugla", 37.2153, 28.3636},    {"kutahya", 39.4167, 29.9833},
    {"balikesir", 39.6484, 27.8826}, {"aydin", 37.8560, 27.8416},    {"tekirdag", 40.9833, 27.5167},
    {"corum", 40.5506, 34.9556},    {"elazig", 38.6810, 39.2264},    {"nevsehir", 38.6939, 34.6857},
    {"nigde", 37.9667, 34.6833},    {"kahramanmaras", 37.5858, 36.9371}, {"usak", 38.6823, 29.4082},
    {"duzce", 40.8438, 31.1565},    {"karabuk", 41.2061, 32.6204},   {"kirikkale", 39.8468, 33.5153},
    {"sirnak", 37.5164, 42.4611},   {"bartin", 41.6344, 32.3375},    {"igdir", 39.9237, 44.0450},
    {"agri", 39.7191, 43.0503},     {"adiyaman", 37.7648, 38.2786},  {"mus", 38.9462, 41.7539},
    {"gumushane", 40.4386, 39.5086}, {"bingol", 38.8847, 40.4939},   {"kirklareli", 41.7333, 27.2167},
    {"kirsehir", 39.1425, 34.1709}, {"cankiri", 40.6013, 33.6134},
    // Abroad.
    {"london", 51.5074, -0.1278},   {"paris", 48.8566, 2.3522},      {"berlin", 52.5200, 13.4050},
    {"madrid", 40.4168, -3.7038},   {"rome", 41.9028, 12.4964},      {"roma", 41.9028, 12.4964},
    {"amsterdam", 52.3676, 4.9041}, {"brussels", 50.8503, 4.3517},   {"vienna", 48.2082, 16.3738},
    {"viyana", 48.2082, 16.3738},   {"zurich", 47.3769, 8.5417},     {"munich", 48.1351, 11.5820},
    {"münih", 48.1351, 11.5820},    {"frankfurt", 50.1109, 8.6821},  {"hamburg", 53.5511, 9.9937},
    {"cologne", 50.9375, 6.9603},   {"köln", 50.9375, 6.9603},       {"milan", 45.4642, 9.1900},
    {"milano", 45.4642, 9.1900},    {"barcelona", 41.3874, 2.1686},  {"lisbon", 38.7223, -9.1393},
    {"athens", 37.9838, 23.7275},   {"atina", 37.9838, 23.7275},     {"sofia", 42.6977, 23.3219},
    {"sofya", 42.6977, 23.3219},    {"bucharest", 44.4268, 26.1025}, {"bükreş", 44.4268, 26.1025},
    {"warsaw", 52.2297, 21.0122},   {"varşova", 52.2297, 21.0122},   {"prague", 50.0755, 14.4378},
    {"budapest", 47.4979, 19.0402}, {"belgrade", 44.7866, 20.4489},  {"stockholm", 59.3293, 18.0686},
    {"oslo", 59.9139, 10.7522},     {"copenhagen", 55.6761, 12.5683}, {"helsinki", 60.1699, 24.9384},
    {"dublin", 53.3498, -6.2603},   {"moscow", 55.7558, 37.6173},    {"moskova", 55.7558, 37.6173},
    {"kyiv", 50.4501, 30.5234},     {"kiev", 50.4501, 30.5234},      {"baku", 40.4093, 49.8671},
    {"bakü", 40.4093, 49.8671},     {"tbilisi", 41.7151, 44.8271},   {"tiflis", 41.7151, 44.8271},
    {"new york", 40.7128, -74.0060}, {"los angeles", 34.0522, -118.2437}, {"chicago", 41.8781, -87.6298},
    {"washington", 38.9072, -77.0369}, {"toronto", 43.6532, -79.3832}, {"mexico city", 19.4326, -99.1332},
    {"são paulo", -23.5505, -46.6333}, {"sao paulo", -23.5505, -46.6333}, {"buenos aires", -34.6037, -58.3816},
    {"dubai", 25.2048, 55.2708},    {"riyadh", 24.7136, 46.6753},    {"doha", 25.2854, 51.5310},
    {"tehran", 35.6892, 51.3890},   {"tahran", 35.6892, 51.3890},    {"baghdad", 33.3152, 44.3661},
    {"bağdat", 33.3152, 44.3661},   {"cairo", 30.0444, 31.2357},     {"kahire", 30.0444, 31.2357},
    {"tel aviv", 32.0853, 34.7818}, {"beijing", 39.9042, 116.4074},  {"pekin", 39.9042, 116.4074},
    {"shanghai", 31.2304, 121.4737}, {"şanghay", 31.2304, 121.4737}, {"tokyo", 35.6762, 139.6503},
    {"seoul", 37.5665, 126.9780},   {"seul", 37.5665, 126.9780},     {"delhi", 28.7041, 77.1025},
    {"new delhi", 28.6139, 77.2090}, {"mumbai", 19.0760, 72.8777},   {"singapore", 1.3521, 103.8198},
    {"hong kong", 22.3193, 114.1694}, {"sydney", -33.8688, 151.2093}, {"melbourne", -37.8136, 144.9631},
    {"johannesburg", -26.2041, 28.0473}, {"lagos", 6.5244, 3.3792},  {"nairobi", -1.2921, 36.8219},
};

// Country centroids by alpha-3 code (approximate geographic centres).
constexpr Place kCentroids[] = {
    {"TUR", 39.0, 35.0},   {"DEU", 51.2, 10.4},   {"FRA", 46.6, 2.4},    {"ITA", 42.8, 12.6},
    {"ESP", 40.2, -3.6},   {"NLD", 52.2, 5.5},    {"BEL", 50.6, 4.6},    {"AUT", 47.6, 14.1},
    {"CHE", 46.8, 8.2},    {"POL", 52.1, 19.4},   {"CZE", 49.8, 15.5},   {"HUN", 47.2, 19.4},
    {"ROU", 45.9, 25.0},   {"BGR", 42.7, 25.5},   {"GRC", 39.1, 22.0},   {"PRT", 39.6, -8.0},
    {"SWE", 62.2, 17.6},   {"NOR", 64.5, 11.5},   {"DNK", 56.0, 9.5},    {"FIN", 64.0, 26.0},
    {"IRL", 53.2, -8.1},   {"GBR", 54.0, -2.5},   {"RUS", 61.5, 98.0},   {"UKR", 49.0, 31.4},
    {"BLR", 53.7, 28.0},   {"MDA", 47.2, 28.5},   {"SRB", 44.0, 20.9},   {"HRV", 45.1, 15.2},
    {"SVN", 46.1, 14.8},   {"SVK", 48.7, 19.7},   {"BIH", 44.2, 17.8},   {"MNE", 42.8, 19.3},
    {"MKD", 41.6, 21.7},   {"ALB", 41.1, 20.0},   {"XKX", 42.6, 20.9},   {"LTU", 55.2, 23.9},
    {"LVA", 56.9, 24.6},   {"EST", 58.7, 25.5},   {"USA", 39.8, -98.6},  {"CAN", 56.1, -106.3},
    {"MEX", 23.6, -102.6}, {"BRA", -10.8, -52.9}, {"ARG", -35.4, -65.2}, {"CHL", -35.7, -71.5},
    {"COL", 4.1, -72.9},   {"PER", -9.2, -75.0},  {"VEN", 7.1, -66.2},   {"ECU", -1.4, -78.4},
    {"URY", -32.8, -56.0}, {"PRY", -23.4, -58.4}, {"BOL", -16.7, -64.7}, {"CHN", 35.9, 104.2},
    {"JPN", 36.2, 138.3},  {"KOR", 36.5, 127.9},  {"PRK", 40.3, 127.5},  {"IND", 22.9, 79.6},
    {"PAK", 30.4, 69.3},   {"BGD", 23.7, 90.4},   {"IDN", -2.5, 118.0},  {"MYS", 4.2, 102.0},
    {"THA", 15.9, 101.0},  {"VNM", 16.2, 107.8},  {"PHL", 12.9, 121.8},  {"MMR", 21.9, 96.0},
    {"KHM", 12.6, 105.0},  {"SGP", 1.35, 103.8},  {"TWN", 23.7, 121.0},  {"HKG", 22.3, 114.2},
    {"LKA", 7.9, 80.7},    {"NPL", 28.4, 84.1},   {"AFG", 33.9, 67.7},   {"IRN", 32.4, 53.7},
    {"IRQ", 33.2, 43.7},   {"SYR", 35.0, 38.5},   {"JOR", 31.2, 36.5},   {"LBN", 33.9, 35.9},
    {"ISR", 31.0, 34.9},   {"PSE", 31.9, 35.2},   {"SAU", 23.9, 45.1},   {"ARE", 23.4, 53.8},
    {"QAT", 25.4, 51.2},   {"KWT", 29.3, 47.5},   {"BHR", 26.0, 50.6},   {"OMN", 21.5, 55.9},
    {"YEM", 15.6, 48.5},   {"EGY", 26.8, 30.8},   {"LBY", 26.3, 17.2},   {"TUN", 33.9, 9.5},
    {"DZA", 28.0, 1.7},    {"MAR", 31.8, -7.1},   {"NGA", 9.1, 8.7},     {"ETH", 9.1, 40.5},
    {"KEN", 0.0, 37.9},    {"TZA", -6.4, 34.9},   {"ZAF", -30.6, 22.9},  {"GHA", 7.9, -1.0},
    {"SEN", 14.5, -14.5},  {"CMR", 7.4, 12.4},    {"CIV", 7.5, -5.5},    {"MOZ", -18.7, 35.5},
    {"ZWE", -19.0, 29.2},  {"AGO", -11.2, 17.9},  {"AUS", -25.3, 133.8}, {"NZL", -40.9, 174.9},
    {"AZE", 40.1, 47.6},   {"GEO", 42.3, 43.4},   {"ARM", 40.1, 45.0},   {"KAZ", 48.0, 66.9},
    {"UZB", 41.4, 64.6},   {"TKM", 38.97, 59.6},  {"KGZ", 41.2, 74.8},   {"TJK", 38.9, 71.3},
};

using Table = std::unordered_map<std::string, LatLon>;

// Merges the province list and the additional names into one map, so a caller need not know which
// list holds a place. Spelling variants are separate keys with the same coordinates: "izmit" and
// "kocaeli" both give 40.7654, 29.9408. When coordinates change, each variant's row has to be
// changed too.
const Table& cities() {
  // Filled once, on the first call; concurrent first callers wait until the lambda has returned.
  // The inner t is the map being built, the outer one the const result.
  static const Table t = [] {
    Table t;
    // Provinces go in first, and emplace does not overwrite, so a province would keep its
    // coordinates if the second list repeated its key.
    for (const Place& p : kProvinces) t.emplace(p.key, LatLon{p.lat, p.lon});
    // These rows let some inputs succeed without the Turkish retry: "Isparta" is lower-cased to
    // "isparta", a key found here and not among the provinces, whose spelling is "ısparta".
    for (const Place& p : kOtherPlaces) t.emplace(p.key, LatLon{p.lat, p.lon});
    return t;
  }();
  return t;
}

// Kept apart from the cities because its keys follow another rule: they are codes used as given,
// without lower-casing or trimming. The map is built on the first centroid request, so using only
// city lookups never creates it.
const Table& centroids() {
  static const Table t = [] {
    Table t;
    for (const Place& p : kCentroids) t.emplace(p.key, LatLon{p.lat, p.lon});
    return t;
  }();
  return t;
}

// Shared by both tables. It returns a copy, so the result does not depend on the map, and absence
// is an empty optional instead of a special coordinate: Kenya's centroid has latitude 0.0, so zero
// could not serve as a "not found" mark.
std::optional<LatLon> find(const Table& t, const std::string& key) {
  const auto it = t.find(key);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

// Works on bytes, which is sound for UTF-8 because a complete character's sequence cannot match
// inside another one. Stepping past the inserted text keeps the loop moving even if the
// replacement contained the searched text. That text must not be empty, since an empty match would
// be found again and again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

// Both lookups in city_coords go through this function, so the stored keys depend on its rule.
// Only outer whitespace is removed: " Paris " becomes "paris", but "new  york" with two inner
// spaces keeps both and misses the key "new york".
std::string city_key(std::string_view place) { return vx::py::strip(vx::py::lower(place)); }

// Tries the default lower-casing first and the Turkish one only after a miss. The order matters
// for plain capitals: "BERLIN" is found as "berlin" at once, whereas the Turkish rule would make
// it "berlın". A place missed by both attempts gives an empty optional.
std::optional<LatLon> city_coords(std::string_view place) {
  // "İzmir" already succeeds here, because its lower-cased form with the combining dot is one of
  // the stored keys. "İZMİR" does not: it gets a combining dot on both letters, and no key has
  // that form.
  if (auto hit = find(cities(), city_key(place))) return hit;
  std::string turkish(place);  // "ELAZIĞ", "İZMİR": the Turkish lower-case forms
  // "İZMİR" becomes "iZMiR" here, and city_key then makes it "izmir", a province key.
  replace_all(turkish, "İ", "i");
  // "ELAZIĞ" becomes "ELAZıĞ" and then "elazığ". The first attempt had produced "elaziğ", which is
  // not a key. Lower-case letters are untouched, so "Elazığ" does not need this step.
  replace_all(turkish, "I", "ı");
  return find(cities(), city_key(turkish));
}

// No trimming or case change takes place: "TUR" gives 39.0, 35.0, while "tur" or a country name
// gives nothing. Names therefore have to be turned into alpha-3 codes before the call.
std::optional<LatLon> country_centroid(std::string_view iso3) { return find(centroids(), std::string(iso3)); }

// Counts distinct keys, not places: "rome" and "roma" count as two, and a key repeated in the
// arrays would count once. The first call builds the map if no lookup has done so yet.
std::size_t city_table_size() { return cities().size(); }
std::size_t centroid_table_size() { return centroids().size(); }

}  // namespace vx::charts::maps
