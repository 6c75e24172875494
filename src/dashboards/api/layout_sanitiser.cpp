// The layout sanitiser.
#include "dashboards/api/layout_sanitiser.h"

#include "dashboards/api/widget_values.h"
#include "platform/os/files.h"
#include "platform/os/random.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/web/browser_host.h"
#include "platform/web/context.h"
#include "platform/web/request.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <vector>

namespace vx::dashboards {
namespace {

// Rebuilds a dashboard layout widget by widget and judges the picture addresses in it.
// _sanitize_layout copies each object, settles its type, id and grid box, hands it to the rule for
// its type, then applies the chart and dataset checks; a rule returning false drops the widget.
// Picture addresses come last, over the whole result: the host and port of an absolute one are
// compared with this machine and the server's own addresses. Those come from the environment and
// the current request, so the verdict on one layout can differ between requests.
std::string new_widget_id() { return "widget_" + vx::os::uuid4_hex().substr(0, 12); }

bool has(const Json& widget, const char* key) { return !is_empty(member(widget, key)); }

// The order decides when several attributes are present: a widget with both data-chart-id and
// data-grid-columns becomes a Chart. HTML is what remains when no attribute fits.
std::string inferred_type(const Json& widget) {
  if (has(widget, "data-chart-id")) return "Chart";
  if (has(widget, "data-slideshow-charts")) return "Slideshow";
  if (has(widget, "data-filter-config") || has(widget, "data-filter-column")) return "Filter";
  if (has(widget, "data-grid-columns")) return "Grid";
  if (has(widget, "data-pivot-rows") || has(widget, "data-pivot-cols")) return "Pivot";
  return "HTML";
}

// Whether a dataset reference passes the check (an empty one, or no check, always does).
bool dataset_passes(const Json* etl_id, const DatasetCheck& readable_dataset) {
  return !readable_dataset || is_empty(etl_id) || readable_dataset(text_form(*etl_id));
}

// The usual spelling of a known widget type written in any letter case; other types as written.
std::string canonical_type(std::string type) {
  const std::string lowered = vx::py::lower(type);
  // "HTML" is not in this list, so a type written "html" stays as it is.
  for (const char* known : {"Chart", "Slideshow", "Filter", "Grid", "Pivot"})
    if (lowered == vx::py::lower(known)) return known;
  return type;
}

// The dereference holds because a fallback is always passed: _normalize_mode then returns a valid
// mode or that fallback, never nullopt. An unknown mode such as "zoom" is therefore stored as the
// fallback.
void normalise_mode_of(Json& widget, const char* key, const char* fallback) {
  widget[key] = *_normalize_mode(member(widget, key), std::string(fallback));
}

// False when the widget names no chart of the catalog and goes.
bool chart_rule(Json& widget, const Json& catalog) {
  const std::string chart_id = trimmed_member(widget, "data-chart-id");
  if (chart_id.empty()) return false;
  auto entry = catalog.find(chart_id);
  if (entry == catalog.end()) return false;
  widget["data-chart-id"] = chart_id;
  const Json* etl_id = member(*entry, "etl_id");
  // The catalog's dataset replaces the one the widget gave, so the dataset check at the end of
  // _sanitize_layout tests the chart's own dataset. When the catalog has none, the widget's value
  // stays and is tested instead.
  if (!is_empty(etl_id)) widget["data-etl-id"] = text_form(*etl_id);
  normalise_mode_of(widget, "data-interaction-mode", "highlight");

  const Json* flag_value = member(widget, "data-chart-is-hierarchy");
  const bool flag = vx::py::lower(flag_value ? text_form(*flag_value) : std::string("false")) == "true";
  // The levels are the ones the widget was given: a chart's recommended hierarchy is never filled
  // in, so the drill path (and the level the report prints) is only what the user set.
  Json levels = _parse_hierarchy_levels(member(widget, "data-chart-hierarchy"));
  // Both parts must hold. A "true" flag without usable levels is stored as "false" and "[]", and
  // levels without the flag are discarded, so the two attributes cannot disagree.
  const bool hierarchy = flag && !levels.empty();
  widget["data-chart-is-hierarchy"] = hierarchy ? "true" : "false";
  widget["data-chart-hierarchy"] = hierarchy ? attribute_json(levels) : std::string("[]");
  return true;
}

// Keeps the slides whose reference is in the catalog and whose dataset passes, and returns false
// when none is left. A chart listed twice stays twice; only the dataset ids are reduced to
// distinct ones.
bool slideshow_rule(Json& widget, const Json& catalog, const DatasetCheck& readable_dataset) {
  Json kept = Json::array();
  std::vector<std::string> etl_ids;
  for (const Json& entry : _parse_json_array(member(widget, "data-slideshow-charts"))) {
    std::string reference = trimmed_text(&entry);
    if (reference.empty()) continue;
    auto found = catalog.find(reference);
    if (found == catalog.end() || !dataset_passes(member(*found, "etl_id"), readable_dataset)) continue;
    const Json* etl_id = member(*found, "etl_id");
    if (etl_id && !etl_id->is_null()) {
      std::string text = text_form(*etl_id);
      if (std::find(etl_ids.begin(), etl_ids.end(), text) == etl_ids.end()) etl_ids.push_back(std::move(text));
    }
    kept.push_back(std::move(reference));
  }
  if (kept.empty()) return false;
  widget["data-slideshow-charts"] = attribute_json(kept);
  widget["data-slide-index"] = std::to_string(std::max<std::int64_t>(0, _to_int(member(widget, "data-slide-index"), 0)));
  // A single dataset can stand for the whole slideshow. With slides on "3" and "5" the list has
  // two entries, and the data-etl-id the widget came with is left alone.
  if (etl_ids.size() == 1) widget["data-etl-id"] = etl_ids.front();
  normalise_mode_of(widget, "data-interaction-mode", "highlight");
  return true;
}

// Gaps are filled with defaults: a column "region" with nothing else gets the label "region", the
// type "string" and the operation "value".
Json filter_entry(std::string column, const Json* label, const Json* type, const Json* operation) {
  Json entry = Json::object();
  entry["column"] = column;
  entry["label"] = is_empty(label) ? column : text_form(*label);
  entry["type"] = is_empty(type) ? std::string("string") : text_form(*type);
  entry["operation"] = is_empty(operation) ? std::string("value") : text_form(*operation);
  return entry;
}

void filter_rule(Json& widget) {
  normalise_mode_of(widget, "data-filter-mode", "filter");
  Json fields = Json::array();
  for (const Json& field : _parse_json_array(member(widget, "data-filter-config"))) {
    if (!field.is_object()) continue;
    std::string column = trimmed_member(field, "column");
    if (column.empty()) continue;
    fields.push_back(filter_entry(std::move(column), member(field, "label"), member(field, "type"), member(field, "operation")));
  }
  // The single-column attributes are read only when the list gave no usable field, so a valid
  // data-filter-config wins. That form has no label, so the column name serves as one.
  if (fields.empty()) {
    std::string column = trimmed_member(widget, "data-filter-column");
    if (!column.empty())
      fields.push_back(filter_entry(column, nullptr, member(widget, "data-filter-type"), member(widget, "data-filter-op")));
  }
  // Written even when no field was found; a Filter widget is not dropped for lacking columns.
  widget["data-filter-config"] = attribute_json(fields);
}

constexpr std::string_view kImageUrl = "data-image-url";
constexpr std::string_view kAssetsPrefix = "/dashboard_assets/";

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes outside ASCII can be where char is signed.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The path of an own picture: segments that are neither empty nor "." nor "..", no escaped dot,
// slash or backslash (a browser would resolve them out of the folder).
bool stays_in_assets(std::string_view path) {
  // The query and fragment are no part of the path, so "a.png?v=../1" is judged as "a.png".
  path = path.substr(0, path.find_first_of("?#"));
  const std::string lowered = lower_ascii(path);
  for (const char* escaped : {"%2e", "%2f", "%5c"})
    if (lowered.find(escaped) != std::string::npos) return false;
  if (path.empty()) return false;
  // Each round checks one segment, and the one without a following slash ends the walk. "a/b.png"
  // passes; "a/../b.png" stops at ".."; "a//b.png" and "a/" fail on an empty segment.
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// A host and port as a browser reaches them: the host as the browser reads it (browser_host)
// without final dots, the port as written without leading zeros, or the scheme's default.
struct Reached {
  std::string host;
  std::string port;
};

// A loopback or unspecified IPv4 address (127.0.0.0/8, 0.0.0.0/8).
bool reaches_this_machine(std::uint32_t v) { return (v >> 24) == 127 || (v >> 24) == 0; }

// The host and port of an authority (host, host:port, [v6], [v6]:port); none when a browser
// would not read it.
std::optional<Reached> reached_of(std::string_view authority, std::string_view default_port) {
  Reached out;
  std::string_view host = authority, port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets stay part of the host, since is_this_machine knows an IPv6 address by them.
    // "[::1]:8080" splits into "[::1]" and "8080".
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  std::optional<std::string> name = web::browser_host(host);
  // An empty port passes the digit test, so "example.org:" is accepted and takes the scheme's
  // default below.
  if (!name || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // Final dots lead where the name without them does ("127.0.0.1..", "localhost.").
  if (name->ends_with('.')) {
    std::string_view bare = *name;
    while (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
    // The name is read again without its dots, because what is left may now be a numeric address.
    name = web::browser_host(bare);
    if (!name) return std::nullopt;
  }
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  out.host = std::move(*name);
  // Stripping zeros leaves at least one digit: "0080" compares as "80" and "000" as "0". Ports are
  // compared as text, so both sides need this form.
  out.port = port.empty() ? std::string(default_port) : std::string(port);
  return out;
}

// Whether a host reached as `host` is this machine whatever its port.
bool is_this_machine(const std::string& host) {
  // The leading dot in the suffix keeps a name such as "notlocalhost" from matching.
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  if (host.size() > 2 && host.front() == '[') {
    in6_addr a6{};
    if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&a6) || IN6_IS_ADDR_UNSPECIFIED(&a6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a6) || IN6_IS_ADDR_V4COMPAT(&a6)) {
      const std::uint32_t v4 = (std::uint32_t(a6.s6_addr[12]) << 24) | (std::uint32_t(a6.s6_addr[13]) << 16) |
                               (std::uint32_t(a6.s6_addr[14]) << 8) | std::uint32_t(a6.s6_addr[15]);
      return reaches_this_machine(v4);
    }
    return false;
  }
  in_addr a4{};
  // inet_pton writes network byte order, while reaches_this_machine looks at the top byte of a
  // host-order number, hence ntohl. A host name does not parse and gives false.
  return ::inet_pton(AF_INET, host.c_str(), &a4) == 1 && reaches_this_machine(ntohl(a4.s_addr));
}

// Why a picture's authority may not stand: none for an outside host; a host the browser would
// not read is no outside address.
PictureRefusal refusal_of_authority(std::string_view authority, std::string_view scheme, const std::vector<std::string>& own) {
  const std::string_view default_port = scheme == "https://" ? "443" : "80";
  const std::optional<Reached> picture = reached_of(authority, default_port);
  if (!picture) return PictureRefusal::not_outside;
  // This comes before the own addresses, so "localhost" is refused on any port even when `own` is
  // empty.
  if (is_this_machine(picture->host)) return PictureRefusal::names_this_server;
  for (const std::string& address : own) {
    // An own address without a port is reached on either default port.
    const bool portless = address.find(']') == std::string::npos ? address.find(':') == std::string::npos
                                                                 : address.back() == ']';
    // The own address gets the picture's default port and the same reading, so the two compare in
    // one form. One that cannot be read is skipped.
    const std::optional<Reached> server = reached_of(address, default_port);
    if (!server || server->host != picture->host) continue;
    // With the own address "example.org:5000", a picture on that host is refused only on port
    // 5000. With plain "example.org" it is refused on 80 and 443, while 8080 counts as another
    // server.
    if (portless ? picture->port == "80" || picture->port == "443" : server->port == picture->port)
      return PictureRefusal::names_this_server;
  }
  return PictureRefusal::none;
}

}  // namespace

std::vector<std::string> own_server_addresses() {
  std::vector<std::string> out;
  auto add = [&](std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // Blank pieces add no entry. The text is copied because the views point into strings that do
    // not outlive this function.
    if (!text.empty()) out.emplace_back(text);
  };
  if (const std::optional<std::string> base_url = vx::os::getenv("VEXORANT_BASE_URL")) {
    const std::string_view url = *base_url;
    const std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) {
      std::string_view rest = url.substr(scheme + 3);
      add(rest.substr(0, rest.find_first_of("/?#")));
    }
  }
  if (web::has_request_context()) {
    const web::Request& request = web::current_request();
    add(request.header("Host"));
    const std::string forwarded = request.header("X-Forwarded-Host");
    // The header may hold a comma-separated list: "a.example, b.example:8443" adds both hosts, the
    // space being trimmed by `add`.
    for (std::size_t start = 0; start <= forwarded.size();) {
      const std::size_t comma = forwarded.find(',', start);
      add(std::string_view(forwarded).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

PictureRefusal picture_address_refusal(std::string_view address, const std::vector<std::string>& own) {
  while (!address.empty() && std::isspace(static_cast<unsigned char>(address.front()))) address.remove_prefix(1);
  while (!address.empty() && std::isspace(static_cast<unsigned char>(address.back()))) address.remove_suffix(1);
  if (address.empty()) return PictureRefusal::none;
  // Browsers remove tabs and newlines from an address and read a backslash as a slash, so with
  // these characters it could lead elsewhere than its text says.
  for (unsigned char c : address)
    if (c < 0x21 || c == 0x7f || c == '\\') return PictureRefusal::not_outside;
  const std::string lowered = lower_ascii(address.substr(0, 8));
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (!lowered.starts_with(scheme)) continue;
    const std::string_view rest = address.substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // A host, without credentials written into the address, that is not the server itself.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return PictureRefusal::not_outside;
    return refusal_of_authority(authority, scheme, own);
  }
  if (address.starts_with(kAssetsPrefix) && stays_in_assets(address.substr(kAssetsPrefix.size()))) return PictureRefusal::none;
  return PictureRefusal::not_outside;
}

bool picture_address_allowed(std::string_view address, const std::vector<std::string>& own) {
  return picture_address_refusal(address, own) == PictureRefusal::none;
}

// Returns the text as the widget holds it, untrimmed, and stops at the first refusal.
std::optional<std::string> refused_picture_address(const Json& layout) {
  if (!layout.is_array()) return std::nullopt;
  const std::vector<std::string> own = own_server_addresses();
  for (const Json& widget : layout) {
    const Json* address = member(widget, std::string(kImageUrl).c_str());
    if (is_empty(address)) continue;
    const std::string text = text_form(*address);
    if (!picture_address_allowed(text, own)) return text;
  }
  return std::nullopt;
}

void clear_refused_picture_addresses(Json& layout) {
  if (!layout.is_array()) return;
  const std::vector<std::string> own = own_server_addresses();
  for (Json& widget : layout) {
    if (!widget.is_object()) continue;
    auto it = widget.find(std::string(kImageUrl));
    if (it == widget.end() || is_empty(*it)) continue;
    // Only the attribute's value is emptied; the widget and the key stay.
    if (!picture_address_allowed(text_form(*it), own)) *it = "";
  }
}

// " Filter " gives "filter". With no fallback, an empty value gives "none" but "zoom" gives
// nullopt, so callers can tell a blank mode from an unknown one. The fallback itself is returned
// unchecked.
std::optional<std::string> _normalize_mode(const Json* value, const std::optional<std::string>& fallback) {
  std::string text;
  if (!is_empty(value)) text = text_form(*value);
  else text = fallback.value_or("none");
  text = vx::py::lower(vx::py::strip(text));
  for (std::string_view mode : VALID_INTERACTION_MODES)
    if (text == mode) return text;
  return fallback;
}

std::string attribute_json(const Json& value) {
  vx::json::DumpOptions options;
  options.ensure_ascii = false;
  return vx::json::dumps(value, options);
}

Json _sanitize_layout(const Json& layout, const Json& chart_catalog, const DatasetCheck& readable_dataset) {
  Json result = Json::array();
  if (!layout.is_array()) return result;
  std::set<std::string> taken;
  for (const Json& element : layout) {
    if (!element.is_object()) continue;
    Json widget = element;

    std::string type = canonical_type(trimmed_member(widget, "data-widget-type"));
    // A written type wins over the attributes; inference serves only widgets without one. The type
    // must be settled first because it selects the rule below.
    if (type.empty()) type = inferred_type(widget);
    widget["data-widget-type"] = type;

    std::string id = trimmed_member(widget, "id");
    // The first widget with an id keeps it and a later one with the same id gets a new one. An id
    // stays taken even if its widget is dropped further down.
    if (id.empty() || taken.count(id)) id = new_widget_id();
    taken.insert(id);
    widget["id"] = id;

    // The lower bounds apply after conversion: an x of -3 becomes 0 and a w of 0 becomes 1.
    widget["x"] = std::max<std::int64_t>(0, _to_int(member(widget, "x"), 0));
    widget["y"] = std::max<std::int64_t>(0, _to_int(member(widget, "y"), 0));
    widget["w"] = std::max<std::int64_t>(1, _to_int(member(widget, "w"), 4));
    widget["h"] = std::max<std::int64_t>(1, _to_int(member(widget, "h"), 3));

    if (type == "Chart") {
      if (!chart_rule(widget, chart_catalog)) continue;
    } else if (type == "Slideshow") {
      if (!slideshow_rule(widget, chart_catalog, readable_dataset)) continue;
    } else if (type == "Filter") {
      filter_rule(widget);
    } else if (type == "Grid" || type == "Pivot") {
      normalise_mode_of(widget, "data-interaction-mode", "highlight");
      if (type == "Grid" && trimmed_member(widget, "data-grid-sync-column") == "*") widget["data-grid-sync-column"] = "";
    }
    // Whatever its type, a widget stands only on charts and datasets its saver may read.
    if (type != "Chart" && type != "Slideshow") {
      const std::string chart_id = trimmed_member(widget, "data-chart-id");
      // This test must come before chart_catalog[chart_id], which needs the key to exist in a
      // const object. Chart and Slideshow widgets have already been matched with the catalog by
      // their rules.
      if (!chart_id.empty() && !chart_catalog.contains(chart_id)) continue;
      if (!chart_id.empty() && !dataset_passes(member(chart_catalog[chart_id], "etl_id"), readable_dataset)) continue;
    }
    // Runs after the rules because they may have replaced data-etl-id with the catalog's. A widget
    // without a dataset passes.
    if (!dataset_passes(member(widget, "data-etl-id"), readable_dataset)) continue;
    result.push_back(std::move(widget));
  }
  // One pass over the finished list gathers the server's addresses once per layout rather than
  // once per widget.
  clear_refused_picture_addresses(result);
  return result;
}

Json _sanitize_layout(const Json* layout, const Json& chart_catalog, const DatasetCheck& readable_dataset) {
  return layout ? _sanitize_layout(*layout, chart_catalog, readable_dataset) : Json::array();
}

// The result has the shape _normalize_interaction_matrix takes as `widget_ids`. Uniqueness is the
// sanitiser's work: on a raw layout, repeated ids would appear repeatedly.
Json layout_widget_ids(const Json& layout) {
  Json ids = Json::array();
  if (!layout.is_array()) return ids;
  for (const Json& widget : layout) {
    const Json* id = member(widget, "id");
    if (!is_empty(id)) ids.push_back(text_form(*id));
  }
  return ids;
}

}  // namespace vx::dashboards
