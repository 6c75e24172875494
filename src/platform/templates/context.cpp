// Context variables and call arguments.
#include "platform/templates/context.h"

namespace vx::templates {

// Keeps the variables of one rendering by name and hands out pointers to them instead of copies. A
// setter replaces the whole entry and records its kind in `is`; the lookups branch on that kind to
// pick the member to read. The pointers lead into the map's entries or a shared value, so they
// hold only until the same name is set again. Call arguments are searched by keyword first, then
// by position.
const Json* CallArgs::get(std::size_t index, std::string_view name) const {
  for (const auto& [key, value] : keyword)
    if (key == name) return &value;
  return index < positional.size() ? &positional[index] : nullptr;
}

void Context::set(std::string name, Json value) {
  Entry& e = entries_[std::move(name)];
  // The reset drops whatever the name held before, so a function replaced by a value leaves no
  // callables behind and `is` returns to value.
  e = Entry{};
  e.value = std::move(value);
}

void Context::set_shared(std::string name, std::shared_ptr<const Json> value) {
  Entry& e = entries_[std::move(name)];
  e = Entry{};
  // The fresh entry already has kind value with a null Json, so find_value gives a pointer to null
  // here, not nullptr as for an absent name.
  if (!value) return;  // none: null
  e.shared = std::move(value);
  e.is = Is::shared;
}

void Context::set_function(std::string name, Function function) {
  Entry& e = entries_[std::move(name)];
  e = Entry{};
  e.callables = std::make_unique<Callables>();
  e.callables->function = std::move(function);
  e.is = Is::function;
}

void Context::set_lookup_function(std::string name, LookupFunction function) {
  Entry& e = entries_[std::move(name)];
  e = Entry{};
  e.callables = std::make_unique<Callables>();
  e.callables->lookup = std::move(function);
  e.is = Is::lookup;
}

const Json* Context::value_of(const Entry& e) {
  if (e.is == Is::value) return &e.value;
  if (e.is == Is::shared) return e.shared.get();
  return nullptr;
}

void Context::update(Json object) {
  if (!object.is_object()) return;
  // Room for the values and the few functions and shared values set after them, made once.
  entries_.reserve(entries_.size() + object.size() + 8);
  for (auto it = object.begin(); it != object.end(); ++it) set(it.key(), std::move(it.value()));
}

bool Context::contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }

const Json* Context::find_value(std::string_view name) const {
  auto it = entries_.find(name);
  return it != entries_.end() ? value_of(it->second) : nullptr;
}

bool Context::find(std::string_view name, const Json*& value, const Function*& function) const {
  const LookupFunction* lookup = nullptr;
  if (!find(HashedName(name), value, function, lookup)) return false;
  // Callers of this overload know no lookup functions, so they get its general `function`, which
  // can answer a call with any arguments.
  if (lookup) function = &lookup->function;
  return true;
}

bool Context::find(const HashedName& name, const Json*& value, const Function*& function,
                   const LookupFunction*& lookup) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  const Entry& e = it->second;
  value = value_of(e);
  function = e.is == Is::function ? &e.callables->function : nullptr;
  lookup = e.is == Is::lookup ? &e.callables->lookup : nullptr;
  return true;
}

const Function* Context::find_function(std::string_view name) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return nullptr;
  if (it->second.is == Is::function) return &it->second.callables->function;
  if (it->second.is == Is::lookup) return &it->second.callables->lookup.function;
  return nullptr;
}

}  // namespace vx::templates
