#!/usr/bin/python3
# Run by hand: compares the value layer (vx::json, vx::py, vx::text regular expressions) with
# CPython (/usr/bin/python3) on random cases, family by family, and reports every difference,
# grouped. ctest runs it with a few thousand cases (differential_values_vs_cpython).
#
#   /usr/bin/python3 tests/differential/values_vs_cpython.py [--build build] [--cases 50000]
#
# Differences kept on purpose (see json.h and numbers.h) are counted apart: integers
# beyond 64 bits become floats, lone surrogates become U+FFFD, the character data is ICU's
# (a newer Unicode than Python 3.11's 14.0). Error texts are compared for JSON and the number
# parsers; for regular expressions only "both failed" is compared.
import argparse
import collections
import json
import math
import random
import re
import signal
import struct
import sys
import unicodedata
import warnings
from datetime import datetime

from driver_build import Driver, build_driver

warnings.filterwarnings("ignore")

ALPHABET = ("abcxyzABCXYZ019_ -.,;:!?'\"\\/<>&#%@()[]{}|*+^$\t\n\r\x0b\x0c\x1c\x1f\x85\xa0"
            "çÇğĞıİiIöÖşŞüÜ\u0130\u0131\u00df\u017f\u212a\u03a3\u03c3\u03c2\u0390\u1fd3\ufb05\ufb06"
            "\u180e\u2028\u3000\u0660\u0661\u00b2\u00bd\U0001F600\u0301\u200e")


def rand_text(r, n=8):
    return "".join(r.choice(ALPHABET) for _ in range(r.randint(0, n)))


def fhex(x):
    return x.hex() if math.isfinite(x) else ("nan" if math.isnan(x) else ("inf" if x > 0 else "-inf"))


def rand_float(r):
    k = r.random()
    if k < 0.1:
        return r.choice([0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 1e16, 1e-5, 5e-324, 1.7976931348623157e308,
                         float("inf"), float("-inf"), float("nan")])
    if k < 0.4:
        return round(r.uniform(-1e6, 1e6), r.randint(0, 6))
    if k < 0.7:
        return r.uniform(-1, 1) * 10 ** r.randint(-30, 30)
    return struct.unpack("d", struct.pack("Q", r.getrandbits(64)))[0]


# --- families: each yields (case sent to the driver, CPython's answer) ------------------------

def outcome(fn):
    try:
        return {"ok": fn()}
    except (ValueError, TypeError, OverflowError, OSError) as e:
        name = "JSONDecodeError" if isinstance(e, json.JSONDecodeError) else type(e).__name__
        return {"err": name, "msg": str(e)}


def rand_json_value(r, depth=0):
    k = r.random()
    if depth > 3 or k < 0.5:
        return r.choice([None, True, False, r.randint(-10**6, 10**6), r.getrandbits(63), -r.getrandbits(63),
                         rand_float(r), rand_text(r), rand_text(r, 3)])
    if k < 0.75:
        return [rand_json_value(r, depth + 1) for _ in range(r.randint(0, 4))]
    return {rand_text(r, 4): rand_json_value(r, depth + 1) for _ in range(r.randint(0, 4))}


def json_cases(r):
    while True:
        v = rand_json_value(r)
        text = json.dumps(v, allow_nan=True)
        if r.random() < 0.5:
            opts = {"indent": r.choice([None, None, 0, 2, -1]), "ensure_ascii": r.random() < 0.5,
                    "sort_keys": r.random() < 0.3, "allow_nan": r.random() < 0.8}
            if r.random() < 0.3:
                opts["separators"] = r.choice([[",", ":"], [", ", ": "], [";", "="]])
            kw = dict(opts)
            if "separators" in kw:
                kw["separators"] = tuple(kw["separators"])
            yield dict(op="dumps", text=text, **opts), outcome(lambda: json.dumps(json.loads(text), **kw))
        else:
            if r.random() < 0.5:  # damage the text
                t = list(text)
                for _ in range(r.randint(1, 3)):
                    pos = r.randint(0, len(t))
                    t.insert(pos, r.choice(list('{}[],:"\\ 0e-+.tnfNI\x00\u00e9\ud800') + ["\\u", "\\ud800"]))
                text = "".join(t)
            if "\ud800" in text:
                text = text.replace("\ud800", "\\ud800")
            yield {"op": "loads", "text": text}, outcome(lambda: json.dumps(json.loads(text)))


INT_SPECS = ["", "d", ",", "_", "x", "#x", "X", "o", "#o", "b", "#b", "c", "n", "+d", " d", "08d", "^9", "*<7",
             "=+8", ",.2f", "e", "%", ".1%", "g", "z", "s", "010_x"]
FLOAT_SPECS = ["", ".2f", ",.2f", ".0f", "e", ".3e", "g", ".3g", "#g", "%", ".1%", "+.1f", " .1f", "010.2f",
               "z.1f", "^12.3", "*>12,.2f", "n", ".17g", "F", "E", "G", ".0e", "#.0f", "d", "x"]


def number_cases(r):
    while True:
        k = r.random()
        if k < 0.2:
            x = rand_float(r)
            yield {"op": "float_repr", "x": fhex(x)}, {"ok": repr(x)}
        elif k < 0.35:
            t = r.choice([str(r.randint(-10**20, 10**20)), " 12 ", "1_000", "1__0", "+7", "-0", "0x10", "١٢",
                          rand_text(r, 4), str(r.getrandbits(70))])
            yield {"op": "parse_int", "text": t}, outcome(lambda: int(t))
        elif k < 0.5:
            t = r.choice([repr(rand_float(r)), " 1e5 ", "1_0.5", "inf", "-Infinity", "nan", "1e400", "-0",
                          ".5", "5.", "1e", rand_text(r, 4), "١.٥"])
            def pf():
                v = float(t)
                return "nan" if math.isnan(v) else repr(v)
            yield {"op": "parse_float", "text": t}, outcome(pf)
        elif k < 0.65:
            x = rand_float(r)
            nd = r.choice([None, 0, 1, 2, 3, -1, -2, 10, 300, -300])
            def rnd():
                v = round(x, nd) if nd is not None else round(x)
                return v if nd is None else repr(v)
            yield {"op": "round", "x": fhex(x), "ndigits": nd}, outcome(rnd)
        elif k < 0.8:
            v = r.choice([0, 1, -1, 255, 65, 10**6, -10**9, 2**63 - 1, -2**63, r.randint(-10**12, 10**12)])
            spec = r.choice(INT_SPECS)
            yield {"op": "format", "kind": "int", "v": v, "spec": spec}, outcome(lambda: format(v, spec))
        elif k < 0.95:
            x = rand_float(r)
            spec = r.choice(FLOAT_SPECS)
            yield {"op": "format", "kind": "float", "v": fhex(x), "spec": spec}, outcome(lambda: format(x, spec))
        else:
            s = rand_text(r, 6)
            spec = r.choice(["", "10", "<8", "^9", "*>7", ".2", "5.1", "s", "d", "="])
            yield {"op": "format", "kind": "str", "v": s, "spec": spec}, outcome(lambda: format(s, spec))


STR_METHODS = ["upper", "lower", "casefold", "title", "capitalize", "swapcase", "strip", "split", "splitlines",
               "isspace", "isalpha", "isdigit", "isnumeric", "repr"]


def str_cases(r):
    while True:
        s = rand_text(r, 10)
        m = r.choice(STR_METHODS)
        yield {"op": "str", "s": s, "m": m}, outcome(lambda: repr(s) if m == "repr" else getattr(s, m)())


def datetime_cases(r):
    while True:
        if r.random() < 0.7:
            base = datetime(r.randint(1, 9999), r.randint(1, 12), r.randint(1, 28), r.randint(0, 23),
                            r.randint(0, 59), r.randint(0, 59), r.choice([0, r.randint(0, 999999)]))
            t = base.isoformat(sep=r.choice("T "), timespec=r.choice(["auto", "hours", "minutes", "seconds",
                                                                       "milliseconds", "microseconds"]))
            if r.random() < 0.3:
                t += r.choice(["Z", "+05:30", "-0800", "+24:00", "+05", "+01:02:03.5"])
            if r.random() < 0.4:
                t = list(t)
                for _ in range(r.randint(1, 2)):
                    pos = r.randint(0, len(t))
                    if r.random() < 0.5 and t:
                        del t[min(pos, len(t) - 1)]
                    else:
                        t.insert(pos, r.choice("0123456789-:.,TWZ+ é"))
                t = "".join(t)

            def iso():
                d = datetime.fromisoformat(t)
                off = d.utcoffset()
                return {"dt": [d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond],
                        "offset_us": None if off is None else off.days * 86400000000 + off.seconds * 1000000 + off.microseconds}
            yield {"op": "fromisoformat", "text": t}, outcome(iso)
        else:
            x = r.choice([r.uniform(-1e10, 1e10), r.uniform(-1e13, 1e13), r.uniform(-2e18, 2e18),
                          r.uniform(0, 1e6), round(r.uniform(-1e9, 1e9), 6), 1e19, float("nan")])

            def ts():
                d = datetime.utcfromtimestamp(x)
                return [d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond]
            yield {"op": "utcfromtimestamp", "t": fhex(x)}, outcome(ts)


# Random patterns over a small alphabet, so that they match often.
RE_ATOMS = ["a", "b", "i", "I", "ı", "İ", "ş", "x", ".", r"\w", r"\W", r"\d", r"\s", r"\S", r"\b", r"\B", "^", "$",
            r"\Z", r"\A", "[ab]", "[^a]", "[a-z]", "[İi]", "[\\s.]", "[[:a]", "[.a.]", r"\x49", r"\u0130",
            r"\N{LATIN SMALL LETTER DOTLESS I}", r"\N{LINE FEED}", "\u0390", "\ufb05", "ß", "ſ", "K", "\u212a",
            "σ", "ς", " ", "\n", r"\.", "-"]
RE_FLAGS = ["", "", "I", "M", "S", "X", "IM", "IS"]


def rand_pattern(r, depth=0):
    parts = []
    for _ in range(r.randint(1, 4)):
        k = r.random()
        if depth < 2 and k < 0.25:
            kind = r.choice(["(", "(?:", "(?P<g%d>" % r.randint(0, 99), "(?=", "(?!", "(?<=", "(?i:", "(?a:"])
            inner = rand_pattern(r, depth + 1)
            if kind == "(?<=":
                inner = r.choice(["a", "b", "ab", "[ab]"])
            if r.random() < 0.3:
                inner += "|" + (rand_pattern(r, depth + 1) if r.random() < 0.7 else "")
            atom = kind + inner + ")"
        else:
            atom = r.choice(RE_ATOMS)
        q = r.random()
        if q < 0.15:
            # No possessive quantifiers or atomic groups here: Debian's CPython 3.11 can loop
            # forever on some of them (findall), beyond the reach of a signal. Their fixed shapes
            # are rows of tests/fixtures/platform/text/make_golden.py.
            atom += r.choice(["*", "+", "?", "*?", "+?", "{2}", "{1,2}", "{,2}", "{,}", "{0}", "{0,0}", "{0}?"])
        parts.append(atom)
    p = "".join(parts)
    if depth == 0 and r.random() < 0.15 and "(" in p:
        p += r.choice([r"\1", r"(?P=g1)", r"\1*", r"\1?", r"\1+", r"(?P=g1)+", r"\1{0}"])
    if depth == 0 and r.random() < 0.05:
        p = "(?a)" + p
    return p


RE_TEXT = "abiIıİşx xAB\nİi ıI sſS kK\u212a σς ΐ\u1fd3 ﬅﬆ 12 ab.a-b\u180e\x1c \u0085"


def regex_cases(r):
    while True:
        pattern = rand_pattern(r)
        fl = r.choice(RE_FLAGS)
        text = "".join(r.choice(RE_TEXT) for _ in range(r.randint(0, 12)))
        mode = r.choice(["search", "match", "fullmatch", "findall", "sub", "split"])
        case = {"op": "regex", "pattern": pattern, "flags": fl, "text": text, "mode": mode}
        if mode == "sub":
            case["repl"] = r.choice(["-", r"<\g<0>>", ""])
        f = 0
        for ch in fl:
            f |= {"I": re.I, "M": re.M, "S": re.S, "X": re.X}[ch]

        def py():
            rx = re.compile(pattern, f)
            if mode in ("search", "match", "fullmatch"):
                m = getattr(rx, mode)(text)
                if m is None:
                    return None
                return {"spans": [list(m.span(g)) for g in range(rx.groups + 1)], "lastindex": m.lastindex}
            if mode == "findall":
                return [list(x) if isinstance(x, tuple) else x for x in rx.findall(text)]
            if mode == "sub":
                return rx.sub(case["repl"], text)
            return rx.split(text)
        # CPython's re has no backtracking limit: a runaway case is skipped (ours must not hang
        # either: it raises at its limits, which is counted as both failing).
        signal.setitimer(signal.ITIMER_REAL, 0.5)
        try:
            answer = {"ok": py()}
        except TimeoutError:
            answer = {"err": "re.error", "why": "runaway"}
        except re.error as e:
            answer = {"err": "re.error", "why": re.sub(r" at position \d+.*", "", str(e))}
        except (IndexError, RecursionError, OverflowError):
            answer = {"err": "re.error"}
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
        yield case, answer


FAMILIES = {"json": json_cases, "numbers": number_cases, "str": str_cases, "datetime": datetime_cases,
            "regex": regex_cases}


def newer_unicode(s):
    """Characters Python 3.11's Unicode 14 does not know (ICU's data is newer)."""
    return any(unicodedata.category(c) == "Cn" for c in s)


def regex_without_search_prefix(case):
    """Python's answer with the pattern behind an empty lookahead. CPython's search skips ahead to
    where the pattern's first set can match, and builds that set with the pattern's outer flags:
    under a scoped (?a:...) the skip uses Unicode \\W and the like, so (?a:\\W) never finds "ı" in
    a search though it matches there. The lookahead turns the skip off and changes nothing else."""
    if case["mode"] in ("match", "fullmatch") or "(?a" not in case["pattern"] or \
            re.match(r"\(\?[a-zA-Z]+\)", case["pattern"]):
        return None
    f = 0
    for ch in case["flags"]:
        f |= {"I": re.I, "M": re.M, "S": re.S, "X": re.X}[ch]
    try:
        rx = re.compile("(?=)" + case["pattern"], f)
        if case["mode"] == "search":
            m = rx.search(case["text"])
            return None if m is None else {"spans": [list(m.span(g)) for g in range(rx.groups + 1)],
                                           "lastindex": m.lastindex}
        if case["mode"] == "findall":
            return [list(x) if isinstance(x, tuple) else x for x in rx.findall(case["text"])]
        if case["mode"] == "sub":
            return rx.sub(case["repl"], case["text"])
        return rx.split(case["text"])
    except re.error:
        return None


def classify(family, case, want, got):
    if family == "regex":
        if "err" in want and "err" in got:
            return None
        if want == {"ok": got.get("ok")} and "ok" in got:
            return None
        if "ok" in got and "ok" in want and got["ok"] == regex_without_search_prefix(case):
            return "deliberate: CPython's search skip ignores a scoped ASCII flag"
        if "err" in got:
            return "regex: we fail, Python compiles"
        if "err" in want:
            return "regex: we compile, Python refuses (" + want.get("why", "") + ")"
        return "regex: different result (" + case["mode"] + ")"
    if want == got:
        return None
    if family == "json":
        text = case.get("text", "")
        if re.search(r"\d{19,}", text):
            return "deliberate: integers beyond 64 bits"
        if "\\ud8" in text.lower() or "\\udc" in text.lower() or "\\ud9" in text.lower() or "\\uda" in text.lower() or "\\udb" in text.lower() or "\\udd" in text.lower() or "\\ude" in text.lower() or "\\udf" in text.lower():
            return "deliberate: lone surrogates"
    if family == "numbers" and case["op"] in ("parse_int", "round") and "int64" in got.get("msg", ""):
        return "deliberate: integers are 64-bit"
    if family == "str" and newer_unicode(case["s"]):
        return "deliberate: newer Unicode data"
    if "err" in want and "err" in got:
        return family + ": same error type, other text" if want["err"] == got["err"] else family + ": other error"
    return family + ": different result"


def on_alarm(signum, frame):
    raise TimeoutError()


def main():
    signal.signal(signal.SIGALRM, on_alarm)
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--driver", help="a driver built already (the build's differential_*_driver), in place of compiling one")
    ap.add_argument("--cases", type=int, default=50000)
    ap.add_argument("--seed", type=int, default=27)
    ap.add_argument("--family", action="append")
    ap.add_argument("--show", type=int, default=4)
    ap.add_argument("--trace", action="store_true", help="print each case to stderr before it runs")
    args = ap.parse_args()
    driver = Driver(args.driver or build_driver("values_driver", args.build))
    bad = 0
    for family in args.family or list(FAMILIES):
        r = random.Random(f"{args.seed}-{family}")
        classes = collections.defaultdict(list)
        gen = FAMILIES[family](r)
        for _ in range(args.cases):
            case, want = next(gen)
            if args.trace:
                print(json.dumps(case), file=sys.stderr, flush=True)
            got = json.loads(driver.ask(json.dumps(case)))
            if "err" in got and family == "regex":
                got = {"err": got["err"]}
            c = classify(family, case, want, got)
            if c:
                classes[c].append((case, want, got))
        deliberate = sum(len(v) for k, v in classes.items() if k.startswith("deliberate"))
        mismatches = sum(len(v) for k, v in classes.items() if not k.startswith("deliberate"))
        bad += mismatches
        print(f"== {family}: {args.cases} cases, {args.cases - deliberate - mismatches} identical, "
              f"{deliberate} deliberate, {mismatches} mismatches")
        for name in sorted(classes):
            print(f"  -- {name}: {len(classes[name])}")
            for case, want, got in classes[name][:args.show]:
                print("     case:", json.dumps(case, ensure_ascii=True)[:300])
                print("       python:", json.dumps(want, ensure_ascii=True)[:300])
                print("       ours:  ", json.dumps(got, ensure_ascii=True)[:300])
    driver.close()
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
