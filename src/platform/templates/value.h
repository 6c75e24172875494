// Internal: a value during rendering. Json values are borrowed from the context (no copy per
// lookup), held inline while they are temporaries, or shared once stored in a variable; other
// kinds are undefined, callables (C++ functions, macros, super()), the loop object, namespaces
// and imported template modules.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace vx::templates::detail {

using Json = vx::json::Json;

enum class Kind : std::uint8_t {
  Undefined,
  Json,
  Function,   // const vx::templates::Function*
  Macro,      // const MacroDef*
  Super,      // const BlockLevel*
  Builtin,    // Builtin id in obj_
  Loop,       // const LoopState*
  Namespace,  // Json* (an object, mutable through {% set ns.x = ... %})
  Module,     // const Module*
};

enum class Builtin : std::uintptr_t { Range = 1, Dict, Namespace };

class Value {
 public:
  Value() noexcept {}
  ~Value() { reset(); }
  Value(const Value& o) : kind_(o.kind_), store_(o.store_), safe_(o.safe_), ptr_(o.ptr_), root_(o.root_), obj_(o.obj_), name_(o.name_) {
    if (store_ == Store::Inline) new (&inline_) Json(o.inline_);
  }
  Value(Value&& o) noexcept
      : kind_(o.kind_), store_(o.store_), safe_(o.safe_), ptr_(o.ptr_), root_(std::move(o.root_)), obj_(o.obj_), name_(o.name_) {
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

  // An element of this value's Json (which must contain `e`), borrowed or shared as this value
  // is; a temporary gives the element up by move.
  Value element(const Json& e) && {
    if (store_ == Store::Inline) return owned(std::move(const_cast<Json&>(e)));
    Value v = borrowed(e);
    if (store_ == Store::Shared) {
      v.store_ = Store::Shared;
      v.root_ = std::move(root_);
    }
    return v;
  }
  Value element(const Json& e) const& {
    if (store_ == Store::Inline) return owned(e);
    Value v = borrowed(e);
    if (store_ == Store::Shared) {
      v.store_ = Store::Shared;
      v.root_ = root_;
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

  Kind kind_ = Kind::Undefined;
  Store store_ = Store::Borrowed;
  bool safe_ = false;
  const Json* ptr_ = nullptr;
  union {
    Json inline_;  // constructed only while store_ == Inline
  };
  std::shared_ptr<const Json> root_;
  const void* obj_ = nullptr;
  std::string_view name_;
};

}  // namespace vx::templates::detail
