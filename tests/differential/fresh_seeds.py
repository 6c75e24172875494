#!/usr/bin/python3
# The four differential runs on seeds drawn when it starts, beside the fixed seeds ctest keeps:
# each run's seed is printed with the command that replays it, then the mismatches it found
# (differences outside the ones each script lists as kept). Uses the drivers a build made
# (make build); exit status 1 when any run found a mismatch or failed.
#
#   /usr/bin/python3 tests/differential/fresh_seeds.py [--build build] [--seeds 3] [--scale 1]
#                                                     [--suite frame --suite dsl ...]
#                                                     [--seed N ...] [--show 3]
#
# --scale multiplies the cases of a ctest run (2,000 per family for the frame, 20,000 for the
# language, 4,000 templates, 20,000 per family for the values); --seed runs the given seeds
# in place of drawn ones (to replay a failure).
import argparse
import os
import random
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# name: (script, driver the build makes, cases of a ctest run, the seed ctest runs it with, the script's
# option for the examples it prints per class)
SUITES = {
    "frame": ("frame_vs_library.py", "differential_frame_driver", 2000, 1, "--samples"),
    "dsl": ("dsl_vs_rules.py", "differential_dsl_driver", 20000, 1, "--show"),
    "templates": ("templates_vs_jinja.py", "differential_template_driver", 4000, 27, "--show"),
    "values": ("values_vs_cpython.py", "differential_values_driver", 20000, 27, "--show"),
}


def mismatches(output):
    """The mismatches a run reported: its total line, else the sum of its families' lines."""
    total = re.findall(r"^all families: .*?(\d+) mismatches", output, re.M)
    if total:
        return int(total[-1])
    return sum(int(n) for n in re.findall(r"(\d+) mismatches", output))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--seeds", type=int, default=3, help="fresh seeds per suite")
    ap.add_argument("--seed", type=int, action="append", help="run this seed (in place of drawn ones)")
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--suite", action="append", choices=sorted(SUITES))
    ap.add_argument("--show", type=int, default=3, help="examples each script prints per class")
    args = ap.parse_args()
    draw = random.SystemRandom()
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    failed = False
    results = []
    for name in args.suite or list(SUITES):
        script, driver, cases, fixed, show = SUITES[name]
        driver_path = os.path.join(os.path.abspath(args.build), driver)
        if not os.path.exists(driver_path):
            print("%s: no driver at %s (make build first)" % (name, driver_path))
            failed = True
            continue
        seeds = args.seed or []
        while len(seeds) < args.seeds and not args.seed:
            s = draw.randrange(100, 10**6)
            if s != fixed and s not in seeds:
                seeds.append(s)
        n = max(1, int(cases * args.scale))
        for seed in seeds:
            cmd = [python, os.path.join(HERE, script), "--driver", driver_path, "--cases", str(n), "--seed", str(seed),
                   show, str(args.show)]
            print("== %s, seed %d: %s" % (name, seed, " ".join(cmd[1:])), flush=True)
            started = time.monotonic()
            run = subprocess.run(cmd, capture_output=True, text=True)
            found = mismatches(run.stdout)
            seconds = time.monotonic() - started
            ok = run.returncode == 0 and found == 0
            failed |= not ok
            results.append((name, seed, n, found, run.returncode, seconds))
            if not ok:
                sys.stdout.write(run.stdout)
                sys.stdout.write(run.stderr[-4000:])
            print("   %d mismatches, exit status %d, %.0f s" % (found, run.returncode, seconds), flush=True)
    print("\nsuite      seed     cases  mismatches")
    for name, seed, n, found, code, _ in results:
        print("%-9s %7d %8d %6d%s" % (name, seed, n, found, "" if code == 0 else "  (exit status %d)" % code))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
