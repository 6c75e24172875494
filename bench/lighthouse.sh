#!/usr/bin/env bash
# Lighthouse (the npm development dependency, Debian's headless Chromium, its simulated mobile
# throttling and its desktop preset) over the main pages of the built server in production, signed
# in as the administrator (the sign-in page signed out), on a base that holds what a working
# installation holds: the twelve-chart dashboard of bench/dashboard_load.sh (its default dashboard:
# bars, lines, areas, a pie, a treemap, a sunburst, a waterfall and a gauge), beside 29 copies of
# it, over a dataset of ROWS rows (default 100,000), those twelve as the system charts, three charts
# of the administrator's own (a treemap, a sunburst and a bar) and four favourites (a treemap, a
# sunburst, a bar and one of the own charts). By default the pages that draw charts: the dashboard,
# the chart lists, a system and an own chart, the chart designer editing a chart and the dashboard
# designer with the dashboard open; PAGES=all adds the other main pages (the designers without a
# chart among them).
# Prints one row per page, preset and run: the three scores, the bytes transferred, the largest
# contentful paint, the total blocking time, the cumulative layout shift, the machine's load, what
# the charts in view showed when the score was taken and the element of the largest paint (and the
# audits of accessibility and best practices that failed). Lighthouse gives no input; with its run,
# the charts-shown audit (bench/support/lighthouse/) reads each chart area of the first view at the
# moment recording stops: a light image the browser decoded, an inline light image or plotly.js's
# drawing counts as drawn; a spinner, an empty box or a broken image does not. A table per page and
# preset follows (the lowest scores of its runs, its largest layout shift, in how many runs every
# chart in view was drawn and the largest paint was a chart's); the script ends with status 1 when a
# chart in view was not drawn.
#
#   bench/lighthouse.sh [build]      (default: build)
#   PAGES="/dashboard/bench /charts" bench/lighthouse.sh           only these pages (PAGES=all: every main page)
#   PRESETS=desktop bench/lighthouse.sh                            only this preset (default: mobile desktop)
#   RUNS=1 bench/lighthouse.sh                                     each page and preset once (default 3)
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
# Thirty dashboards beside it, more than the dashboard's switch lists: its button and the link to the
# full list are shown, as on a working installation.
/usr/bin/python3 - "$base/config/dashboards.json" <<'PY'
import json, sys
path = sys.argv[1]
boards = json.load(open(path))
first = boards[0]
boards += [dict(first, id="%s-%d" % (first["id"], i), name="%s %d" % (first["name"], i), is_default=False) for i in range(2, 31)]
json.dump(boards, open(path, "w"), ensure_ascii=False, indent=2)
PY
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

pages=(/dashboard/bench /charts /my_charts /favorites /chart/5 "/my_chart/$own_treemap"
       "/chart_wizard_single?edit_chart_id=$own_treemap" "/dashboard_manager#bench")
if [ "${PAGES:-}" = all ]; then
  pages=(/login /admin_dashboard /datasource/ /query_builder/ /manage_charts /manage_subjects /user_management /chart_wizard
         /chart_wizard_single /dashboard_manager "${pages[@]}")
elif [ -n "${PAGES:-}" ]; then
  read -ra pages <<<"$PAGES"
fi
read -ra presets <<<"${PRESETS:-mobile desktop}"
runs="${RUNS:-3}"

results="$tmp/results.tsv"
: >"$results"
printf '%-26s %-7s %3s %5s %5s %5s %9s %8s %8s %6s %6s  %-44s %s\n' page preset run perf a11y best bytes paint blocking shift load \
  charts_in_view largest_paint_element
for run in $(seq "$runs"); do
  for preset in "${presets[@]}"; do
    for page in "${pages[@]}"; do
      headers='{}'
      [ "$page" = /login ] || headers="{\"Cookie\": \"session=$cookie\"}"
      report="$tmp/lighthouse.json"
      rm -f "$report"
      LIGHTHOUSE_PRESET="$preset" "$lighthouse" "http://127.0.0.1:$port$page" --quiet --output=json --output-path="$report" \
        --config-path="$root/bench/support/lighthouse/config.mjs" \
        --only-categories=performance,accessibility,best-practices,charts --extra-headers="$headers" \
        --chrome-path="$chromium" --chrome-flags="--headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage" \
        >"$tmp/lighthouse.log" 2>&1 || { echo "lighthouse failed on $page ($preset):" >&2; tail -20 "$tmp/lighthouse.log" >&2;
                                         printf '%s\t%s\t%s\tfailed\n' "$page" "$preset" "$run" >>"$results"; continue; }
      /usr/bin/python3 - "$report" "$page" "$preset" "$run" "$(cut -d' ' -f1 /proc/loadavg)" "$results" <<'PY'
import json, sys
report, page, preset, run, load, results = sys.argv[1:]
r = json.load(open(report))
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
# What the charts in the first view showed when the score was taken, and whether the largest
# paint lies in a chart.
shown = (audits.get("charts-shown") or {}).get("details") or {}
in_view = shown.get("inView") or []
drawn = shown.get("drawn", 0)
kinds = "+".join(sorted({s.split()[-1] for s in in_view if s in ("light image", "light svg", "plotly")}))
charts = "%d/%d drawn%s, %d on page" % (drawn, len(in_view), " (%s)" % kinds if kinds else "", shown.get("total", 0)) \
    if shown else "not checked"
if shown and shown.get("lcp") == "chart":
    charts += ", paint in chart"
missing = sorted({s for s in in_view if s not in ("light image", "light svg", "plotly")})
ok = bool(shown) and drawn == len(in_view)
print("%-26s %-7s %3s %5s %5s %5s %5d KiB %6.1f s %5d ms %6.3f %6s  %-44s %s%s%s" % (
    page, preset, run, score("performance"), score("accessibility"), score("best-practices"),
    audits["total-byte-weight"]["numericValue"] / 1024, audits["largest-contentful-paint"]["numericValue"] / 1000,
    audits["total-blocking-time"]["numericValue"], audits["cumulative-layout-shift"]["numericValue"], load, charts, lcp_element(),
    ("   not drawn: " + ", ".join(missing)) if missing else "", ("   failing: " + ", ".join(failed)) if failed else ""))
with open(results, "a") as out:
    out.write("\t".join([page, preset, run, score("performance"), score("accessibility"), score("best-practices"),
                         "1" if ok else "0", "1" if shown.get("lcp") == "chart" else "0",
                         "%.3f" % audits["cumulative-layout-shift"]["numericValue"]]) + "\n")
PY
      [ -z "${REPORTS:-}" ] || { mkdir -p "$REPORTS"; cp "$report" "$REPORTS/$(echo "${page#/}" | tr '/?=#' '____' | sed 's/_$//')-$preset-$run.json"; }
    done
  done
done
# Per page and preset over the runs: the lowest scores, and in how many runs every chart in view
# was drawn and the largest paint was a chart's.
echo
status=0
/usr/bin/python3 - "$results" "$runs" <<'PY' || status=$?
import collections, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
by = collections.OrderedDict()
for row in rows:
    by.setdefault((row[0], row[1]), []).append(row)
low = lambda values: min((int(v) for v in values if v.isdigit()), default="-")
print("%-26s %-7s %9s %9s %9s %9s %13s %14s" % ("page", "preset", "min_perf", "min_a11y", "min_best", "max_shift", "charts_drawn",
                                                 "paint_in_chart"))
bad = False
for (page, preset), group in by.items():
    good = [g for g in group if len(g) > 3]
    drawn = sum(g[6] == "1" for g in good)
    bad |= drawn < len(group)
    print("%-26s %-7s %9s %9s %9s %9s %13s %14s" % (page, preset, low(g[3] for g in good), low(g[4] for g in good),
          low(g[5] for g in good), max((g[8] for g in good), default="-"), "%d of %d" % (drawn, len(group)), "%d of %d" % (sum(g[7] == "1" for g in good), len(group))))
sys.exit(1 if bad else 0)
PY
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
[ "$status" -eq 0 ] || echo "FAILED: a chart in view was not drawn when the score was taken (see the table)" >&2
exit "$status"
