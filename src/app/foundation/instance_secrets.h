// The installation's secrets: the key text of stored secrets and the session secret. Taken from
// the environment, else from instance_secrets.json of the configuration directory, else generated
// once and kept there for the life of the installation.
#pragma once

#include "app/foundation/print_sink.h"

#include <functional>
#include <optional>
#include <string>

namespace vx::foundation {

struct InstanceSecrets {
  std::string secret_key;      // VEXORANT_SECRET_KEY / member "secret_key"
  std::string session_secret;  // VEXORANT_SESSION_SECRET / member "session_secret"
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// An empty environment value counts as absent. Missing values are generated (32 printable ASCII
// characters from the cryptographic source) and saved owner-only and atomically, other members of
// the file kept; each generation is reported by name, never by value. Throws when the file exists
// but is damaged (it is not overwritten: it may hold the key of existing tokens) or cannot be saved.
InstanceSecrets resolve_instance_secrets(const std::string& config_dir, const EnvLookup& env, const PrintSink& print);

// Resolves the secrets of the process (after `init`), sets SECRET_KEY and keeps the session secret.
void init_secrets();

// The session secret of the process; throws std::logic_error before `init_secrets`.
const std::string& session_secret();

}  // namespace vx::foundation
