// The gate the lasting effects of the work on a thread pass first: a file written, a journal of
// several files, a store write, a background task started, a mail sent. A server that stops and
// answers a request "try again" (503) before the request's handler took any such effect closes
// the request's gate, so that nothing of that request is stored afterwards: a retry then makes
// no duplicate. An effect that passed marks the request as one the stop must wait for, and
// answer with its real outcome.
#pragma once

#include <functional>
#include <stdexcept>

namespace vx::os {

// The failure of an effect refused at the gate.
class EffectRefused : public std::runtime_error {
 public:
  EffectRefused() : std::runtime_error("the server is stopping: this request was answered 503 and changes nothing") {}
};

// The calling thread's gate for as long as the scope lives; `gate` answers whether an effect
// may begin now (and, answering true, counts it as begun).
class EffectGateScope {
 public:
  explicit EffectGateScope(std::function<bool()> gate);
  ~EffectGateScope();
  EffectGateScope(const EffectGateScope&) = delete;
  EffectGateScope& operator=(const EffectGateScope&) = delete;

 private:
  std::function<bool()> gate_;
  const std::function<bool()>* previous_;
};

// Whether the calling thread may begin a lasting effect now: true without a gate (background
// work, start-up, tests).
bool may_take_effect();
// may_take_effect(), throwing EffectRefused when it is false.
void begin_lasting_effect();

}  // namespace vx::os
