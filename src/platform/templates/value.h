// Internal: a value during rendering. Json values are borrowed from the context (no copy per
// lookup), held inline while they are temporaries, or shared once stored in a variable; other
// kinds are undefined, callables (C++ functions, macros, super()), the loop object, namespaces
// and imported template modules.
//
// A list or dict built in a template may hold safe strings (macro output, |safe) and undefined
// values, which plain Json cannot tell apart from other strings and None. Such a container is
// shared and carries marks: the addresses of its marked elements (at any depth). Reading an
// element back gives it its mark again, so [m(), m()]|join prints the macros' HTML as it is and
// [u][0] stays undefined. Marks never leave the engine: C++ functions and tojson see plain Json.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vx::templates::detail {

using Json = vx::json::Json;

enum class Kind : std::uint8_t {
  Undefined,
  Json,
  Function,   // const vx::templates::Function*
  Lookup,     // const vx::templates::LookupFunction*
  Macro,      // const MacroDef*
  Super,      // const BlockLevel*
  Builtin,    // Builtin id in obj_
  Loop,       // const LoopState*
  Namespace,  // Json* (an object, mutable through {% set ns.x = ... %})
  Module,     // const Module*
};

enum class Builtin : std::uintptr_t { Range = 1, Dict, Namespace };

enum class Mark : std::uint8_t { Safe, Undefined };
using Marks = std::unordered_map<const Json*, Mark>;

class Value {
 public:
  Value() noexcept {}
  ~Value() { reset(); }
  Value(const Value& o)
      : kind_(o.kind_), store_(o.store_), safe_(o.safe_), ptr_(o.ptr_), root_(o.root_), marks_(o.marks_), obj_(o.obj_),
        name_(o.name_) {
    if (store_ == Store::Inline) new (&inline_) Json(o.inline_);
  }
  Value(Value&& o) noexcept
      : kind_(o.kind_), store_(o.store_), safe_(o.safe_), ptr_(o.ptr_), root_(std::move(o.root_)),
        marks_(o.marks_), obj_(o.obj_), name_(o.name_) {
    if (store_ == Store::Inline) new (&inline_) Json(std::move(o.inline_));
  }
  Value& operator=(const Value& o) {
    if (this != &o) *this = Value(o);
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this == &o) return *this;
    reset();
    kind_ = o.kind_;
    store_ = o.store_;
    safe_ = o.safe_;
    ptr_ = o.ptr_;
    root_ = std::move(o.root_);
    marks_ = o.marks_;
    obj_ = o.obj_;
    name_ = o.name_;
    if (store_ == Store::Inline) new (&inline_) Json(std::move(o.inline_));
    return *this;
  }

  // `name` is the missing variable or attribute; `owner` the Python type name of the object
  // that lacks the attribute, or nullptr for a missing variable. The name must outlive the
  // value (it points into the parse tree); undefined_owned keeps its own copy.
  static Value undefined(std::string_view name, const char* owner = nullptr) {
    Value v;
    v.name_ = name;
    v.obj_ = owner;
    return v;
  }
  // An undefined value that fails with `message` when used (a name a template import did not find).
  static Value undefined_hint(std::string message) { return undefined_owned(std::move(message), kHintOwner); }
  static bool is_hint_owner(const char* owner) noexcept { return owner == kHintOwner; }
  static Value undefined_owned(std::string name, const char* owner) {
    Value v;
    v.store_ = Store::Inline;
    new (&v.inline_) Json(std::move(name));
    v.obj_ = owner;
    return v;
  }
  static Value borrowed(const Json& j, bool safe = false) {
    Value v;
    v.kind_ = Kind::Json;
    v.ptr_ = &j;
    v.safe_ = safe;
    return v;
  }
  static Value owned(Json j, bool safe = false) {
    Value v;
    v.kind_ = Kind::Json;
    v.store_ = Store::Inline;
    new (&v.inline_) Json(std::move(j));
    v.safe_ = safe;
    return v;
  }
  // A container whose elements at the marked addresses (inside `json`) are safe or undefined.
  // The marks live in the same allocation as the Json, which root_ keeps alive.
  static Value marked(Json json, Marks marks) {
    struct Holder {
      Json json;
      Marks marks;
    };
    auto holder = std::make_shared<Holder>(Holder{std::move(json), std::move(marks)});
    Value v;
    v.kind_ = Kind::Json;
    v.store_ = Store::Shared;
    v.ptr_ = &holder->json;
    if (!holder->marks.empty()) v.marks_ = &holder->marks;
    v.root_ = std::shared_ptr<const Json>(holder, &holder->json);
    return v;
  }
  static Value object(Kind kind, const void* obj) {
    Value v;
    v.kind_ = kind;
    v.obj_ = obj;
    return v;
  }

  Kind kind() const noexcept { return kind_; }
  bool is_undefined() const noexcept { return kind_ == Kind::Undefined; }
  bool is_json() const noexcept { return kind_ == Kind::Json; }
  const Json& json() const noexcept { return store_ == Store::Inline ? inline_ : *ptr_; }
  bool is_string() const noexcept { return is_json() && json().is_string(); }
  const std::string& str() const { return json().get_ref<const std::string&>(); }
  bool safe() const noexcept { return safe_; }
  void set_safe(bool safe) noexcept { safe_ = safe; }

  std::string_view undefined_name() const noexcept {
    if (store_ == Store::Inline) return inline_.get_ref<const std::string&>();
    return name_;
  }
  const char* undefined_owner() const noexcept { return static_cast<const char*>(obj_); }
  template <class T>
  const T* as() const noexcept {
    return static_cast<const T*>(obj_);
  }
  Builtin builtin() const noexcept { return static_cast<Builtin>(reinterpret_cast<std::uintptr_t>(obj_)); }

  // Marks inside this container (null when none).
  const Marks* marks() const noexcept { return marks_; }
  // Whether putting this value into a container must record a mark.
  bool needs_mark() const noexcept { return kind_ == Kind::Undefined || (safe_ && is_string()) || marks_; }

  // An element of this value's Json (which must contain `e`), borrowed or shared as this value
  // is, with its mark; a temporary gives the element up by move.
  Value element(const Json& e) && {
    if (store_ == Store::Inline) return owned(std::move(const_cast<Json&>(e)));
    if (marks_) return static_cast<const Value&>(*this).element(e);
    Value v = borrowed(e);
    if (store_ == Store::Shared) {
      v.store_ = Store::Shared;
      v.root_ = std::move(root_);
    }
    return v;
  }
  Value element(const Json& e) const& {
    if (store_ == Store::Inline) return owned(e);
    if (marks_) {
      auto it = marks_->find(&e);
      if (it != marks_->end() && it->second == Mark::Undefined) return Value();
    }
    Value v = borrowed(e);
    if (store_ == Store::Shared) {
      v.store_ = Store::Shared;
      v.root_ = root_;
    }
    if (marks_) {
      auto it = marks_->find(&e);
      if (it != marks_->end()) v.safe_ = true;
      if (e.is_structured()) v.marks_ = marks_;
    }
    return v;
  }

  // The Json: moved out of a temporary, copied otherwise. Undefined gives null.
  Json take() && {
    if (kind_ != Kind::Json) return Json();
    if (store_ == Store::Inline) return std::move(inline_);
    return *ptr_;
  }

  // Gives an inline value a fixed address, so that it can be stored in a variable and its
  // elements borrowed while later assignments rebind other variables.
  void stabilize() {
    if (store_ != Store::Inline || kind_ != Kind::Json) return;
    root_ = std::make_shared<const Json>(std::move(inline_));
    inline_.~Json();
    ptr_ = root_.get();
    store_ = Store::Shared;
  }

 private:
  enum class Store : std::uint8_t { Borrowed, Inline, Shared };

  void reset() noexcept {
    if (store_ == Store::Inline) inline_.~Json();
    store_ = Store::Borrowed;
  }

  static constexpr char kHintOwner[] = "";
  Kind kind_ = Kind::Undefined;
  Store store_ = Store::Borrowed;
  bool safe_ = false;
  const Json* ptr_ = nullptr;
  union {
    Json inline_;  // constructed only while store_ == Inline
  };
  std::shared_ptr<const Json> root_;
  const Marks* marks_ = nullptr;  // only on shared containers; owned with the Json by root_
  const void* obj_ = nullptr;
  std::string_view name_;
};

// Builds a list or a dict out of Values, keeping the marks of safe and undefined elements.
class ContainerBuilder {
 public:
  static ContainerBuilder list() { return ContainerBuilder(Json::array()); }
  static ContainerBuilder dict() { return ContainerBuilder(Json::object()); }

  void push(Value&& v) {
    if (!v.needs_mark()) {
      out_.push_back(std::move(v).take());
      return;
    }
    out_.push_back(v.is_json() ? v.json() : Json());
    kept_.emplace_back(out_.size() - 1, std::move(v));
  }
  // A key set again keeps its place and takes the new value, as in a Python dict.
  // The ordered map finds a key by walking its members: past a few members the builder keeps its
  // own index, so that a call with many keyword arguments costs in proportion to their count.
  void set(const std::string& key, Value&& v) {
    auto& members = out_.get_ref<Json::object_t&>();
    std::size_t pos = members.size();
    if (members.size() < kIndexFrom) {
      for (std::size_t i = 0; i < members.size(); ++i)
        if (members.begin()[i].first == key) pos = i;
      if (pos == members.size() && pos + 1 == kIndexFrom)
        for (std::size_t i = 0; i < members.size(); ++i) index_.emplace(members.begin()[i].first, i);
    } else if (auto found = index_.find(key); found != index_.end()) {
      pos = found->second;
    }
    Json value;
    if (pos < members.size()) {
      // A key set again keeps its place: its old mark goes.
      for (std::size_t i = kept_.size(); i-- > 0;)
        if (kept_[i].first == pos) kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (!v.needs_mark()) {
      value = std::move(v).take();
    } else {
      if (v.is_json()) value = v.json();
      kept_.emplace_back(pos, std::move(v));
    }
    if (pos < members.size()) {
      members.begin()[pos].second = std::move(value);
      return;
    }
    members.Container::emplace_back(key, std::move(value));
    if (pos + 1 >= kIndexFrom) index_.emplace(key, pos);
  }
  std::size_t size() const { return out_.size(); }
  const Json& json() const { return out_; }

  Value finish() && {
    if (kept_.empty()) return Value::owned(std::move(out_));
    // Element addresses survive moving the container (its elements live on the heap), so the
    // marks taken here stay valid in the holder Value::marked makes.
    const Json* root = &out_;
    Marks marks;
    for (const auto& [pos, v] : kept_) {
      // Straight to the element: an object's iterator only steps one member at a time.
      const Json& node = root->is_object() ? root->get_ref<const Json::object_t&>().begin()[static_cast<std::ptrdiff_t>(pos)].second
                                           : (*root)[pos];
      if (v.is_undefined()) {
        marks[&node] = Mark::Undefined;
      } else if (v.safe() && v.is_string()) {
        marks[&node] = Mark::Safe;
      }
      if (v.marks()) copy_marks(v.json(), node, *v.marks(), marks);
    }
    return Value::marked(std::move(out_), std::move(marks));
  }

 private:
  explicit ContainerBuilder(Json out) : out_(std::move(out)) {}

  // `to` is a copy of `from`: the marks inside `from` are given to the same places in `to`.
  static void copy_marks(const Json& from, const Json& to, const Marks& src, Marks& dst) {
    if (auto it = src.find(&from); it != src.end()) dst[&to] = it->second;
    if (!from.is_structured()) return;
    for (auto a = from.begin(), b = to.begin(); a != from.end() && b != to.end(); ++a, ++b)
      copy_marks(*a, *b, src, dst);
  }

  static constexpr std::size_t kIndexFrom = 16;
  Json out_;
  std::vector<std::pair<std::size_t, Value>> kept_;  // element position, the value with its mark
  std::unordered_map<std::string, std::size_t> index_;  // key to position, from kIndexFrom members on
};

}  // namespace vx::templates::detail
