#!/usr/bin/env bash
# Lighthouse (the npm development dependency, Debian's headless Chromium, its default simulated
# mobile throttling) over the main pages of the built server in production, signed in as the
# administrator (the sign-in page signed out), on a base that holds what a working installation
# holds: the twelve-chart dashboard of bench/dashboard_load.sh (its default dashboard) over a
# dataset of ROWS rows (default 100,000). Prints one row per page: the three scores, the bytes
# transferred, the largest contentful paint and the total blocking time, then the machine's load.
#
#   bench/lighthouse.sh [build]      (default: build)
#   PAGES="/dashboard/bench /manage_charts" bench/lighthouse.sh     only these pages
#   REPORTS=folder bench/lighthouse.sh                             keeps each page's JSON report there
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
rows="${ROWS:-100000}"
cd "$root"
. bench/support/server.sh

lighthouse="$root/node_modules/.bin/lighthouse"
[ -x "$lighthouse" ] || { echo "lighthouse is missing: run scripts/install-deps" >&2; exit 1; }
chromium="$(command -v chromium || true)"
[ -n "$chromium" ] || { echo "chromium is missing: run scripts/install-deps" >&2; exit 1; }

build_with_server compress_static bench_dashboard_load
base="$tmp/base"
"$build/bench/bench_dashboard_load" --prepare "$base" "$rows" >"$tmp/prepare.log" || { cat "$tmp/prepare.log" >&2; exit 1; }
write_company_profile "$base"
password="$(new_admin_password)"
start_server "$base" "$password" "$tmp/server.log"
cookie="$(admin_session "$password")"
[ -n "$cookie" ] || { echo "could not sign in" >&2; cat "$tmp/server.log" >&2; exit 1; }

pages=(/login /admin_dashboard /datasource/ /query_builder/ /manage_charts /dashboard_manager /dashboard/bench
       /chart_wizard_single /manage_subjects /user_management)
[ -z "${PAGES:-}" ] || read -ra pages <<<"$PAGES"

printf '%-22s %11s %13s %14s %9s %13s %14s\n' page performance accessibility best_practices bytes largest_paint blocking_time
for page in "${pages[@]}"; do
  headers='{}'
  [ "$page" = /login ] || headers="{\"Cookie\": \"session=$cookie\"}"
  report="$tmp/lighthouse.json"
  rm -f "$report"
  "$lighthouse" "http://127.0.0.1:$port$page" --quiet --output=json --output-path="$report" \
    --only-categories=performance,accessibility,best-practices --extra-headers="$headers" \
    --chrome-path="$chromium" --chrome-flags="--headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage" \
    >"$tmp/lighthouse.log" 2>&1 || { echo "lighthouse failed on $page:" >&2; tail -20 "$tmp/lighthouse.log" >&2; continue; }
  /usr/bin/python3 - "$report" "$page" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
cat, audits = r["categories"], r["audits"]
score = lambda k: "-" if cat[k]["score"] is None else str(round(cat[k]["score"] * 100))
failed = [a["id"] for k in ("accessibility", "best-practices") for ref in cat[k]["auditRefs"]
          if ref["weight"] > 0 for a in [audits[ref["id"]]] if a["score"] is not None and a["score"] < 1]
print("%-22s %11s %13s %14s %5d KiB %11.1f s %11d ms%s" % (
    sys.argv[2], score("performance"), score("accessibility"), score("best-practices"),
    audits["total-byte-weight"]["numericValue"] / 1024, audits["largest-contentful-paint"]["numericValue"] / 1000,
    audits["total-blocking-time"]["numericValue"], ("   failing: " + ", ".join(failed)) if failed else ""))
PY
  [ -z "${REPORTS:-}" ] || { mkdir -p "$REPORTS"; cp "$report" "$REPORTS/$(echo "${page#/}" | tr '/' '_' | sed 's/_$//').json"; }
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
