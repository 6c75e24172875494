// Context variables and call arguments.
#include "platform/templates/context.h"

namespace vx::templates {

const Json* CallArgs::get(std::size_t index, std::string_view name) const {
  for (const auto& [key, value] : keyword)
    if (key == name) return &value;
  return index < positional.size() ? &positional[index] : nullptr;
}

void Context::set(std::string name, Json value) {
  Entry& e = entries_[std::move(name)];
  e.value = std::move(value);
  e.function = nullptr;
  e.is_function = false;
}

void Context::set_function(std::string name, Function function) {
  Entry& e = entries_[std::move(name)];
  e.value = nullptr;
  e.function = std::move(function);
  e.is_function = true;
}

void Context::update(Json object) {
  if (!object.is_object()) return;
  for (auto it = object.begin(); it != object.end(); ++it) set(it.key(), std::move(it.value()));
}

bool Context::contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }

const Json* Context::find_value(std::string_view name) const {
  auto it = entries_.find(name);
  return it != entries_.end() && !it->second.is_function ? &it->second.value : nullptr;
}

bool Context::find(std::string_view name, const Json*& value, const Function*& function) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  value = it->second.is_function ? nullptr : &it->second.value;
  function = it->second.is_function ? &it->second.function : nullptr;
  return true;
}

const Function* Context::find_function(std::string_view name) const {
  auto it = entries_.find(name);
  return it != entries_.end() && it->second.is_function ? &it->second.function : nullptr;
}

}  // namespace vx::templates
