// The calling thread's effect gate.
#include "platform/os/effect_gate.h"

namespace vx::os {
namespace {
// Each scope points this thread's gate at its own member and later puts the previous one back, so
// scopes must end in reverse order on the thread that made them.
thread_local const std::function<bool()>* t_gate = nullptr;
}  // namespace

EffectGateScope::EffectGateScope(std::function<bool()> gate) : gate_(std::move(gate)), previous_(t_gate) {
  // An empty `gate` lifts an outer one for this scope.
  t_gate = gate_ ? &gate_ : nullptr;
}

EffectGateScope::~EffectGateScope() { t_gate = previous_; }

bool may_take_effect() { return !t_gate || (*t_gate)(); }

void begin_lasting_effect() {
  if (!may_take_effect()) throw EffectRefused();
}

}  // namespace vx::os
