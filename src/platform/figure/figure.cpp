// The figure object: traces, layout, template, and the update operations of chart code.
#include "platform/figure/figure.h"

#include "platform/figure/colorscales.h"
#include "platform/json/json.h"

#include <cmath>
#include <string>

namespace vx::figure {
namespace {

// Accepts the bare axis name or one with a number that does not start with zero: "xaxis" and
// "xaxis2" pass, "xaxis0", "xaxis02" and "xaxis2b" do not. The size test in the last line also
// guards the read of key[5].
bool is_axis_key(std::string_view key, char letter) noexcept {
  if (key.size() < 5 || key[0] != letter || key.substr(1, 4) != "axis") return false;
  for (char c : key.substr(5)) {
    if (c < '0' || c > '9') return false;
  }
  return key.size() == 5 || key[5] != '0';
}

// Gives the type that the value checks are told about, falling back to "scatter" when the trace
// names none or names it with something other than a string.
std::string trace_type_of(const Json& trace) {
  auto it = trace.find("type");
  if (it != trace.end() && it->is_string()) return it->get<std::string>();
  return "scatter";
}

// Checks every leaf of a trace patch at its dotted path.
void check_trace_patch(const Json& patch, std::string& path, std::string_view trace_type) {
  // All levels share one path buffer: each key is appended, then cut off again at `mark`. For
  // {"marker": {"color": "red"}} the check sees "marker.color". Lists count as leaves and are
  // checked whole; an empty object has no leaf and so nothing to check.
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    const std::size_t mark = path.size();
    if (!path.empty()) path.push_back('.');
    path += it.key();
    if (it->is_object()) {
      check_trace_patch(*it, path, trace_type);
    } else {
      check_trace_value(path, *it, trace_type);
    }
    path.resize(mark);
  }
}

// Entry point of the recursion: it refuses anything but an object, since the walk needs keys, and
// starts with an empty path.
void check_trace_patch(const Json& patch, std::string_view trace_type) {
  if (!patch.is_object()) throw ValueError("a trace update must be an object");
  std::string path;
  check_trace_patch(patch, path, trace_type);
}

// An axis patch with its tick angle checked and normalised.
Json checked_axis_patch(const Json& patch, std::string_view axis_name) {
  // A patch that is no object, or has no tick angle, is handed back as it is. Otherwise only the
  // copy is changed, so the caller's patch stays intact.
  if (!patch.is_object()) return patch;
  auto it = patch.find("tickangle");
  if (it == patch.end()) return patch;
  Json copy = patch;
  copy["tickangle"] = checked_axis_value("tickangle", *it, axis_name);
  return copy;
}

// A copy without the nulls of its objects (a null in an update means "unset").
Json without_nulls(const Json& value) {
  // Only objects are cleaned. A list is kept whole, because a null in it is a missing data point
  // whose position counts.
  if (!value.is_object()) return value;
  Json out = Json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!it->is_null()) out[it.key()] = without_nulls(*it);
  }
  return out;
}

// Turns a position name into the annotation's x, y, their references and its anchors. `value` is
// the line's data coordinate; the other coordinate is a fraction of the axis domain. An anchor
// names the side of the text that touches the point, so it is often the opposite of the side where
// the text appears.
Json parse_position(std::string_view position, bool horizontal, double value) {
  // Caption placement relative to the line: for a horizontal line the caption moves along x
  // (left end, middle, right end), for a vertical one along y (bottom, middle, top).
  std::string_view vertical_part, horizontal_part;
  if (position == "top right" || position == "top left" || position == "bottom right" ||
      position == "bottom left") {
    // A two-word name splits at its blank into a vertical and a horizontal part; a one-word name
    // leaves the other part empty, which the branches below test for.
    const std::size_t blank = position.find(' ');
    vertical_part = position.substr(0, blank);
    horizontal_part = position.substr(blank + 1);
  } else if (position == "top" || position == "bottom") {
    vertical_part = position;
  } else if (position == "left" || position == "right") {
    horizontal_part = position;
  } else {
    throw ValueError("Invalid annotation position '" + std::string(position) + "'");
  }
  Json a = Json::object();
  if (horizontal) {
    // Along the line: x in the x domain; above or below it: yanchor.
    const double x = horizontal_part == "left" ? 0.0 : horizontal_part == "right" ? 1.0 : 0.5;
    a["x"] = x;
    a["xref"] = "x domain";
    a["y"] = value;
    a["yref"] = "y";
    // Only "left" and "right" get here. For "left" x is 0 and the text's right edge is anchored
    // there, so the caption lies outside the plotting area.
    if (vertical_part.empty()) {
      a["xanchor"] = horizontal_part == "left" ? "right" : "left";  // beside the end, outward
      a["yanchor"] = "middle";
    } else {
      // "top right" gives x = 1 with xanchor "right" and yanchor "bottom": the text ends at the
      // right end of the line and stands on it. "top" alone centres it at x = 0.5.
      a["xanchor"] = horizontal_part.empty() ? "center" : std::string(horizontal_part);
      a["yanchor"] = vertical_part == "top" ? "bottom" : "top";
    }
  } else {
    const double y = vertical_part == "bottom" ? 0.0 : vertical_part == "top" ? 1.0 : 0.5;
    a["x"] = value;
    a["xref"] = "x";
    a["y"] = y;
    a["yref"] = "y domain";
    if (horizontal_part.empty()) {
      a["xanchor"] = "center";
      a["yanchor"] = vertical_part == "top" ? "bottom" : "top";  // beyond the end, outward
    } else {
      // "top right" gives y = 1 with xanchor "left" and yanchor "top": the text starts at the line
      // and hangs down from its upper end. "right" alone puts it halfway up, at y = 0.5.
      a["xanchor"] = horizontal_part == "right" ? "left" : "right";
      a["yanchor"] = vertical_part.empty() ? "middle" : vertical_part == "top" ? "top" : "bottom";
    }
  }
  return a;
}

// Needs annotation_text to be set, which add_hline and add_vline test first. The caller's own
// attributes are merged last, so they can override the computed placement, and a null among them
// removes a key.
Json spanning_annotation(const SpanningLine& options, bool horizontal, double value) {
  Json placed = parse_position(options.annotation_position, horizontal, value);
  Json a = Json::object();
  a["text"] = *options.annotation_text;
  for (auto it = placed.begin(); it != placed.end(); ++it) a[it.key()] = *it;
  a["showarrow"] = false;
  deep_update(a, options.annotation);
  return a;
}

void append_to(Json& layout, const char* key, Json item) {
  // Indexing creates the key with a null when it is absent; that, or any other value that is not a
  // list, is then replaced by an empty list.
  Json& list = layout[key];
  if (!list.is_array()) list = Json::array();
  list.push_back(std::move(item));
}

// template_value returns a reference, so the case of no template needs an object that outlives the
// call.
const Json kNull;

}  // namespace

// Merging {"font": {"size": 12, "color": null}} into {"font": {"size": 10, "color": "red"}} leaves
// {"font": {"size": 12}}. A patch that is not an object replaces the target outright, and a target
// that is not an object is emptied before keys are merged into it.
void deep_update(Json& target, const Json& patch) {
  if (!patch.is_object()) {
    target = patch;
    return;
  }
  if (!target.is_object()) target = Json::object();
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    if (it->is_null()) {
      target.erase(it.key());
      continue;
    }
    auto found = target.find(it.key());
    if (found != target.end() && found->is_object() && it->is_object()) {
      deep_update(*found, *it);
    } else {
      // A value with no object to merge into is stored whole, so its nested nulls have to be taken
      // out here; otherwise they would stay in the figure as values instead of meaning "unset".
      target[it.key()] = without_nulls(*it);
    }
  }
}

// Keys that only the trace has are ignored, so {"type": "bar"} matches every bar trace. Lists and
// plain values must be equal as a whole.
bool matches_selector(const Json& trace, const Json& selector) {
  if (!selector.is_object()) return trace == selector;
  for (auto it = selector.begin(); it != selector.end(); ++it) {
    auto found = trace.find(it.key());
    if (found == trace.end()) {
      // A trace without a type is a scatter trace.
      if (it.key() == "type" && *it == "scatter" && trace.is_object()) continue;
      return false;
    }
    if (it->is_object() ? !found->is_object() || !matches_selector(*found, *it) : *found != *it) return false;
  }
  return true;
}

// Stops at the first hit. Only floating-point numbers can be non-finite, so all other plain values
// end the search at once.
bool has_non_finite(const Json& value) noexcept {
  switch (value.type()) {
    case Json::value_t::number_float:
      return !std::isfinite(value.get<double>());
    case Json::value_t::array:
    case Json::value_t::object:
      for (const Json& v : value) {
        if (has_non_finite(v)) return true;
      }
      return false;
    default:
      return false;
  }
}

namespace {

Json replaced_copy(const Json& value) {
  Json out = value;
  // A lambda cannot name itself, so it receives itself as the first argument in order to recurse.
  auto fix = [](auto& self, Json& v) -> void {
    if (v.is_number_float()) {
      if (!std::isfinite(v.get<double>())) v = nullptr;
    } else if (v.is_structured()) {
      for (Json& child : v) self(self, child);
    }
  };
  fix(fix, out);
  return out;
}

}  // namespace

Json finite_or_null(const Json& value) {
  // The search comes first so that the walk that rewrites numbers runs only for values that need
  // it.
  if (!has_non_finite(value)) return value;
  return replaced_copy(value);
}

// The template is held in one of three states: registered_ set together with its name, custom_ set
// with an empty name, or neither. registered_ is a plain pointer that the figure does not own, so
// the registered template must outlive the figure.
Figure::Figure() : template_name_(kDefaultTemplate), registered_(&template_or_default(kDefaultTemplate)) {}

// Builds on a default figure, so a layout without a "template" key keeps the default template,
// while a null there leaves the figure with none. Apart from the added "type", traces and layout
// are taken over as given, without the value checks and scale expansion of the update operations.
Figure Figure::from_dict(const Json& fig) {
  if (!fig.is_object()) throw ValueError("a figure must be an object with \"data\" and \"layout\"");
  Figure f;
  auto data = fig.find("data");
  if (data != fig.end() && !data->is_null()) {
    if (!data->is_array()) throw ValueError("the \"data\" of a figure must be a list of traces");
    for (const Json& t : *data) {
      if (!t.is_object()) throw ValueError("every trace of a figure must be an object");
      Json trace = t;
      if (!trace.contains("type")) trace["type"] = "scatter";
      f.data_.push_back(std::move(trace));
    }
  }
  auto layout = fig.find("layout");
  if (layout != fig.end() && !layout->is_null()) {
    if (!layout->is_object()) throw ValueError("the \"layout\" of a figure must be an object");
    f.layout_ = *layout;
    auto tmpl = f.layout_.find("template");
    if (tmpl != f.layout_.end()) {
      // The value is moved out before the key is erased, because erasing invalidates the iterator.
      // The layout must not keep the key: the template is held beside it and added again on
      // writing.
      Json value = std::move(*tmpl);
      f.layout_.erase("template");
      f.template_name_.clear();
      f.registered_ = nullptr;
      if (value.is_string()) {
        f.set_template(value);
      } else if (value.is_object()) {
        for (const std::string& name : template_names()) {
          const Template* t = find_template(name);
          // A written figure carries its template as a full object. Recognising a registered one
          // by its value gives the figure its name back and lets to_json use the text kept with
          // that template.
          if (t->value == value) {
            f.template_name_ = name;
            f.registered_ = t;
            break;
          }
        }
        if (!f.registered_) f.custom_ = std::make_shared<const Json>(std::move(value));
      }
    }
  }
  return f;
}

const Json& Figure::template_value() const {
  if (registered_) return registered_->value;
  if (custom_) return *custom_;
  return kNull;
}

// Each branch sets the name, registered_ and custom_ together, so that they cannot contradict each
// other.
void Figure::set_template(const Json& value) {
  if (value.is_null()) {
    template_name_.clear();
    registered_ = nullptr;
    custom_.reset();
  } else if (value.is_string()) {
    // A name nobody registered would leave the figure without its look: use the default.
    const Template& t = template_or_default(value.get_ref<const std::string&>());
    template_name_ = t.name;
    registered_ = &t;
    custom_.reset();
  } else if (value.is_object()) {
    // Merges into a copy, since the current template may be a registered one that other figures
    // use. With no template in place the merge starts from an empty object.
    Json merged = template_value().is_object() ? template_value() : Json::object();
    deep_update(merged, value);
    template_name_.clear();
    registered_ = nullptr;
    // A new object is made instead of changing the old one, which copies of this figure may share
    // through the pointer.
    custom_ = std::make_shared<const Json>(std::move(merged));
  } else {
    throw ValueError("Invalid value " + vx::json::dumps(value) + " received for the 'template' property of layout");
  }
}

Figure& Figure::add_trace(Json trace) {
  if (!trace.is_object()) throw ValueError("a trace must be an object");
  if (!trace.contains("type")) trace["type"] = "scatter";
  // The type is filled in first because the checks take it from the trace. Everything that can
  // refuse the trace runs before the append, so a failure leaves the figure as it was.
  check_trace_patch(trace, trace_type_of(trace));
  expand_colorscales(trace);
  data_.push_back(std::move(trace));
  return *this;
}

Figure& Figure::update_layout(const Json& patch) {
  if (!patch.is_object()) throw ValueError("a layout update must be an object");
  // Check everything first, so that a refused value changes nothing.
  Json checked = Json::object();
  bool has_template = false;
  Json tmpl;
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    const std::string& key = it.key();
    if (key == "template") {
      has_template = true;
      tmpl = *it;
      // A template that is a number, a boolean or a list is passed on at once only to raise the
      // error, before anything has been changed.
      if (!tmpl.is_null() && !tmpl.is_string() && !tmpl.is_object()) set_template(tmpl);  // throws
    } else if (is_axis_key(key, 'x') || is_axis_key(key, 'y')) {
      checked[key] = checked_axis_patch(*it, key);
    } else {
      checked[key] = *it;
    }
  }
  // Waits until the loop is done, because an axis key later in the patch may still be refused. The
  // template is not put into `checked`, so it does not end up in the layout.
  if (has_template) set_template(tmpl);
  deep_update(layout_, checked);
  return *this;
}

Figure& Figure::update_traces(const Json& patch, const Json& selector) {
  const bool all = selector.is_null() || (selector.is_object() && selector.empty());
  bool checked = false;
  for (Json& trace : data_) {
    if (!all && !matches_selector(trace, selector)) continue;
    // The patch is checked once, under the type of the first trace that matches, and so before any
    // trace is changed.
    if (!checked) {
      check_trace_patch(patch, trace_type_of(trace));
      checked = true;
    }
    deep_update(trace, patch);
    // Runs on the merged trace, because a scale name that came with the patch has to be written as
    // its stops.
    expand_colorscales(trace);
  }
  // With no matching trace the patch is still checked, under the general word "trace", so a bad
  // value is refused whatever the selector finds.
  if (!checked) check_trace_patch(patch, "trace");
  return *this;
}

// Walks the path one key at a time: for "marker.line.width" it steps into "marker", then "line",
// and sets "width" there. The index is checked by at(), which throws std::out_of_range, and the
// value is checked before the walk begins.
void Figure::set_trace_property(std::size_t i, std::string_view path, Json value) {
  Json& trace = data_.at(i);
  check_trace_value(path, value, trace_type_of(trace));
  Json* node = &trace;
  std::string_view rest = path;
  while (true) {
    const std::size_t dot = rest.find('.');
    const std::string key(rest.substr(0, dot));
    if (dot == std::string_view::npos) {
      if (value.is_null()) {
        node->erase(key);
      } else {
        (*node)[key] = std::move(value);
        // `node` is the object holding the last key, so a name just stored under "colorscale" is
        // found directly and becomes its stops.
        expand_colorscales(*node);
      }
      return;
    }
    auto found = node->find(key);
    if (found == node->end() || found->is_null()) {
      // Removing something below a missing object is already done; going on would leave empty
      // objects behind.
      if (value.is_null()) return;
      // An object made here is empty, so every further step creates as well. The error below can
      // therefore only occur before the first change, which keeps a refused trace unchanged.
      node = &((*node)[key] = Json::object());
    } else if (found->is_object()) {
      node = &*found;
    } else {
      throw ValueError("the '" + key + "' property of " + trace_type_of(trace) + " is not an object");
    }
    rest.remove_prefix(dot + 1);
  }
}

Figure& Figure::update_xaxes(const Json& patch) {
  bool any = false;
  for (auto it = layout_.begin(); it != layout_.end(); ++it) {
    if (is_axis_key(it.key(), 'x')) any = true;
  }
  // Checked before "xaxis" is created, so a refused tick angle does not leave an empty axis in the
  // layout.
  const Json checked = checked_axis_patch(patch, "xaxis");
  if (!any) layout_["xaxis"] = Json::object();
  for (auto it = layout_.begin(); it != layout_.end(); ++it) {
    if (is_axis_key(it.key(), 'x')) deep_update(*it, checked);
  }
  return *this;
}

Figure& Figure::update_yaxes(const Json& patch) {
  bool any = false;
  for (auto it = layout_.begin(); it != layout_.end(); ++it) {
    if (is_axis_key(it.key(), 'y')) any = true;
  }
  // As for the x axes, the check comes before the layout is touched.
  const Json checked = checked_axis_patch(patch, "yaxis");
  if (!any) layout_["yaxis"] = Json::object();
  for (auto it = layout_.begin(); it != layout_.end(); ++it) {
    if (is_axis_key(it.key(), 'y')) deep_update(*it, checked);
  }
  return *this;
}

Figure& Figure::add_shape(Json shape) {
  if (!shape.is_object()) throw ValueError("a shape must be an object");
  append_to(layout_, "shapes", std::move(shape));
  return *this;
}

Figure& Figure::add_annotation(Json annotation) {
  if (!annotation.is_object()) throw ValueError("an annotation must be an object");
  append_to(layout_, "annotations", std::move(annotation));
  return *this;
}

// The caption is built first because an unknown position throws; done later, that would leave the
// line in the figure without its caption.
Figure& Figure::add_hline(double y, const SpanningLine& options) {
  Json caption;
  if (options.annotation_text) caption = spanning_annotation(options, true, y);
  // x runs from 0 to 1 in fractions of the axis domain, so the line keeps its full width whatever
  // the axis range, while y follows the data.
  Json shape = {{"type", "line"}, {"x0", 0}, {"x1", 1}, {"xref", "x domain"},
                {"y0", y},        {"y1", y}, {"yref", "y"}};
  shape["line"] = options.line.is_object() ? options.line : Json::object();
  add_shape(std::move(shape));
  if (!caption.is_null()) add_annotation(std::move(caption));
  return *this;
}

Figure& Figure::add_vline(double x, const SpanningLine& options) {
  Json caption;
  if (options.annotation_text) caption = spanning_annotation(options, false, x);
  // The mirror image of the horizontal line: x is a data value and y covers the axis domain.
  Json shape = {{"type", "line"}, {"x0", x}, {"x1", x}, {"xref", "x"},
                {"y0", 0},        {"y1", 1}, {"yref", "y domain"}};
  shape["line"] = options.line.is_object() ? options.line : Json::object();
  add_shape(std::move(shape));
  if (!caption.is_null()) add_annotation(std::move(caption));
  return *this;
}

Json Figure::to_dict() const {
  Json layout = finite_or_null(layout_);
  // The key is left out when the figure has no template, rather than written as null.
  if (!template_value().is_null()) layout["template"] = template_value();
  Json out = Json::object();
  out["data"] = finite_or_null(data_);
  out["layout"] = std::move(layout);
  return out;
}

std::string Figure::to_json(const JsonTextOptions& options) const {
  vx::json::DumpOptions dump;
  dump.ensure_ascii = false;
  dump.html_safe = options.html_safe;
  if (options.indent) {
    dump.indent = 2;
    // The indented form takes the simpler way through to_dict, as the text kept with a registered
    // template is not laid out for it.
    return vx::json::dumps(to_dict(), dump);
  }
  dump.item_separator = ",";
  dump.key_separator = ":";
  // Written in parts, so that the template's text is not built again for every figure.
  std::string out = "{\"data\":";
  // Data without NaN or infinity, the usual case, is written directly and not copied.
  out += has_non_finite(data_) ? vx::json::dumps(replaced_copy(data_), dump) : vx::json::dumps(data_, dump);
  out += ",\"layout\":";
  std::string layout =
      has_non_finite(layout_) ? vx::json::dumps(replaced_copy(layout_), dump) : vx::json::dumps(layout_, dump);
  if (!template_value().is_null()) {
    // Opens the finished layout text again to add one more key. "{}" becomes "{", whose length of
    // 1 means no comma is needed; after any other key a comma comes first. This relies on the
    // layout being an object, whose text ends in a brace.
    layout.pop_back();  // the closing brace
    if (layout.size() > 1) layout += ',';
    layout += "\"template\":";
    // Without a registered template custom_ must be set here, since template_value would otherwise
    // have been null; that makes the dereference valid.
    layout += registered_ ? registered_->text : vx::json::dumps(finite_or_null(*custom_), dump);
    layout += '}';
  }
  out += layout;
  out += '}';
  return out;
}

}  // namespace vx::figure
