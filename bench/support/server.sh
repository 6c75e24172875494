# Sourced by the load benchmarks: a temporary folder removed at exit, the build of the server
# beside a benchmark helper, the built server started in production on a free loopback port and
# stopped again, a completed company setup, and an administrator's session.
# Uses and sets: tmp, server_pid, port, server_bin. The caller sets `set -euo pipefail` and `build`.

tmp="$(mktemp -d)"
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
cleanup() {
  stop_server
  if declare -F stop_cpu_load >/dev/null; then stop_cpu_load; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# Builds the server and the given targets in the build folder; the build's output only on failure.
build_with_server() { # target...
  cmake --build "$build" --target "$@" vexorant >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log" >&2; exit 1; }
  server_bin="$build/vexorant"
}

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# A fresh administrator password for a base directory's first start.
new_admin_password() { echo "bench-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"; }

# Starts the built server on BASE in production with PASSWORD as the administrator's first
# password, its output in OUT; returns once it answers. Further VAR=value words go to its
# environment.
start_server() { # base, password, out, [VAR=value ...]
  local base="$1" password="$2" out="$3"; shift 3
  port="$(free_port)"
  env VEXORANT_ENV=production VEXORANT_BASE_DIR="$base" VEXORANT_INITIAL_ADMIN_PASSWORD="$password" PORT="$port" "$@" \
    "$server_bin" >"$out" 2>&1 &
  server_pid=$!
  for _ in $(seq 300); do
    curl -s -o /dev/null "http://127.0.0.1:$port/login" && return 0
    kill -0 "$server_pid" 2>/dev/null || { cat "$out" >&2; exit 1; }
    sleep 0.1
  done
  echo "the server did not answer on port $port" >&2
  cat "$out" >&2
  exit 1
}

# A completed company setup on BASE: the profile with its name and e-mail.
write_company_profile() { # base
  mkdir -p "$1/config"
  cat >"$1/config/company_profile.json" <<'JSON'
{"name": "Yük Taşıma A.Ş.", "address": "", "email": "bilgi@example.com", "phone": "",
 "password_policy": {"min_length": 6, "change_period_days": 90}}
JSON
}

# Signs in as the administrator; prints the session cookie's value. The first sign-in also
# writes users.json.
admin_session() { # password
  user_session admin "$1"
}

# Signs in as USER; prints the session cookie's value.
user_session() { # user, password
  rm -f "$tmp/jar"
  curl -s -o /dev/null -c "$tmp/jar" --data-urlencode "user_code=$1" --data-urlencode "password=$2" \
    "http://127.0.0.1:$port/login"
  awk '$6 == "session" {print $7}' "$tmp/jar"
}

# Adds a second administrator USER with PASSWORD, the first administrator's session COOKIE asking.
add_admin() { # cookie, user, password
  curl -s -o /dev/null -f -H "Cookie: session=$1" --data-urlencode "customer_code=$2" \
    --data-urlencode "customer_display_name=$2" --data-urlencode "password=$3" --data-urlencode "role=admin" \
    "http://127.0.0.1:$port/add_user"
}
