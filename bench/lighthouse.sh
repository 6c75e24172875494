#!/usr/bin/env bash
# Lighthouse (the npm development dependency, Debian's headless Chromium, its simulated mobile
# throttling and its desktop preset) over the main pages of the built server in production, signed
# in as the administrator (the sign-in page signed out), on a base that holds what a working
# installation holds: the twelve-chart dashboard of bench/dashboard_load.sh (its default
# dashboard: bars, lines, areas, a pie, a treemap, a sunburst, a waterfall and a gauge) over a
# dataset of ROWS rows (default 100,000), those twelve as the system charts, three charts of the
# administrator's own (a treemap, a sunburst and a bar) and four favourites (a treemap, a
# sunburst, a bar and one of the own charts). Every page that draws charts is among the pages.
# Prints one row per page, preset and run: the three scores, the bytes transferred, the largest
# contentful paint with the element it painted and the total blocking time (and the audits of
# accessibility and best practices that failed), then the machine's load. Lighthouse gives no
# input, so before its runs each page is opened once in Chromium without any input too
# (bench/support/charts_visible.mjs): a page whose charts in view show nothing (an empty box, a
# broken image) is named, and the script then ends with status 1 after its table.
#
#   bench/lighthouse.sh [build]      (default: build)
#   PAGES="/dashboard/bench /charts" bench/lighthouse.sh           only these pages
#   PRESETS=desktop bench/lighthouse.sh                            only this preset (default: mobile desktop)
#   RUNS=3 bench/lighthouse.sh                                     each page and preset three times (default 1)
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

# The administrator's own charts and favourites.
own_chart() { # title, family, dimension
  curl -s -f -H "Cookie: session=$cookie" --data-urlencode "title=$1" --data-urlencode "chart_type=$2" \
    --data-urlencode "subject_id=1" --data-urlencode "etl_id=bench-sales" \
    --data-urlencode "metric_spec={\"chart_family\": \"$2\", \"x_dimension\": \"$3\", \"measures\": [{\"column\": \"amount\", \"aggregation\": \"sum\"}]}" \
    "http://127.0.0.1:$port/api/save_user_chart" | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["chart_id"])'
}
favorite() { # chart reference
  curl -s -f -o /dev/null -H "Cookie: session=$cookie" -H "Content-Type: application/json" \
    --data "{\"chart_id\": \"$1\"}" "http://127.0.0.1:$port/api/toggle_favorite"
}
own_treemap="$(own_chart "Bölge ağacım" treemap region)"
own_chart "Kategori halkam" sunburst category >/dev/null
own_chart "Bölge cirom" bar region >/dev/null
for ref in system_5 system_6 system_1 "user_$own_treemap"; do favorite "$ref"; done

pages=(/login /admin_dashboard /datasource/ /query_builder/ /manage_charts /dashboard_manager /manage_subjects
       /user_management /dashboard/bench /charts /my_charts /favorites /chart/5 "/my_chart/$own_treemap"
       /chart_wizard_single /chart_wizard "/chart_wizard_single?edit_chart_id=$own_treemap")
[ -z "${PAGES:-}" ] || read -ra pages <<<"$PAGES"
read -ra presets <<<"${PRESETS:-mobile desktop}"
runs="${RUNS:-1}"

# The charts of each page as they show before any input.
unseen=()
for page in "${pages[@]}"; do
  [ "$page" = /login ] && continue
  if ! seen="$(node bench/support/charts_visible.mjs "http://127.0.0.1:$port$page" "session=$cookie" "$chromium" 2>&1)"; then
    unseen+=("$page")
    echo "charts not visible before input on $page: $seen" >&2
  fi
done

printf '%-22s %-7s %3s %11s %13s %14s %9s %13s %14s  %s\n' page preset run performance accessibility best_practices bytes \
  largest_paint blocking_time largest_paint_element
for run in $(seq "$runs"); do
  for preset in "${presets[@]}"; do
    preset_flag=()
    [ "$preset" = mobile ] || preset_flag=(--preset="$preset")
    for page in "${pages[@]}"; do
      headers='{}'
      [ "$page" = /login ] || headers="{\"Cookie\": \"session=$cookie\"}"
      report="$tmp/lighthouse.json"
      rm -f "$report"
      "$lighthouse" "http://127.0.0.1:$port$page" --quiet --output=json --output-path="$report" "${preset_flag[@]}" \
        --only-categories=performance,accessibility,best-practices --extra-headers="$headers" \
        --chrome-path="$chromium" --chrome-flags="--headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage" \
        >"$tmp/lighthouse.log" 2>&1 || { echo "lighthouse failed on $page ($preset):" >&2; tail -20 "$tmp/lighthouse.log" >&2; continue; }
      /usr/bin/python3 - "$report" "$page" "$preset" "$run" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
cat, audits = r["categories"], r["audits"]
score = lambda k: "-" if cat[k]["score"] is None else str(round(cat[k]["score"] * 100))
failed = [a["id"] for k in ("accessibility", "best-practices") for ref in cat[k]["auditRefs"]
          if ref["weight"] > 0 for a in [audits[ref["id"]]] if a["score"] is not None and a["score"] < 1]
# The element of the largest paint: its selector, and its label when it has one.
def lcp_element():
    try:
        node = audits["largest-contentful-paint-element"]["details"]["items"][0]["items"][0]["node"]
    except (KeyError, IndexError, TypeError):
        return "-"
    label = " ".join(str(node.get("nodeLabel") or "").split())[:40]
    return str(node.get("selector") or "?").split(" > ")[-1] + (' "%s"' % label if label else "")
print("%-22s %-7s %3s %11s %13s %14s %5d KiB %11.1f s %11d ms  %s%s" % (
    sys.argv[2], sys.argv[3], sys.argv[4], score("performance"), score("accessibility"), score("best-practices"),
    audits["total-byte-weight"]["numericValue"] / 1024, audits["largest-contentful-paint"]["numericValue"] / 1000,
    audits["total-blocking-time"]["numericValue"], lcp_element(), ("   failing: " + ", ".join(failed)) if failed else ""))
PY
      [ -z "${REPORTS:-}" ] || { mkdir -p "$REPORTS"; cp "$report" "$REPORTS/$(echo "${page#/}" | tr '/' '_' | sed 's/_$//')-$preset-$run.json"; }
    done
  done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
if [ "${#unseen[@]}" -gt 0 ]; then
  echo "FAILED: charts not visible before input on ${unseen[*]}" >&2
  exit 1
fi
