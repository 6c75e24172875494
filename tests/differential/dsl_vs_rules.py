#!/usr/bin/python3
# Differential run of the transformation language (src/data/transform) against a reading of
# its rules written here in Python, independently of the C++ code: random small frames and
# scripts of one to four statements (computed columns, filters, sorts, CASE, IN, BETWEEN,
# IS NULL, scalar functions, group by with its six aggregates, the seven window functions).
# ctest runs it with a few thousand cases (differential_dsl_vs_rules); larger runs by hand:
#
#   /usr/bin/python3 tests/differential/dsl_vs_rules.py [--build build] [--cases 50000] [--seed 1]
#                                                      [--show 3] [-e SCRIPT]
#
# The generator builds each expression as a tree and writes its text, so the rules below work
# on the tree (the front end's grammar is not read here). Results are compared by column names
# and order, row count and cells: numbers by value (1 equals 1.0; floats within 1e-12
# relative), truth values apart from numbers, texts exactly, every missing value alike. Column
# types are not compared (the rules fix "a number", seldom integer or real). Failures compare
# as "both failed"; messages are not compared.
#
# Where the rules leave a choice to the implementation, the reading raises Skip and the case is
# counted under that reason, not compared:
#   - order of values of different kinds in one sort or window key (texts beside numbers);
#   - sum and avg metrics over texts; min, max and count_distinct over texts mixed with numbers;
#   - a truth value met by a number in "=", ordering, IN, count_distinct or arithmetic negation
#     (whether True is the number 1 there);
#   - "*" and "%" of a single text; a missing row against a null IN entry;
#   - number reading of truth values in general-values columns.
# Date-times are not drawn: their text reading belongs to the frame library's parser, which the
# frame's own differential (frame_vs_library.py) covers.
# Exit status 1 when any mismatch remains.
import argparse
import collections
import json
import math
import random
import re
import sys

from driver_build import Driver, build_driver

LIBS = ["data/transform", "platform/frame", "platform/text", "platform/os", "platform/py", "platform/json"]
PKGS = ["libpcre2-8", "icu-uc", "icu-i18n", "minizip", "expat", "freexl"]


class Fail(Exception):
    """The script fails (any failure: the messages are not compared)."""


class Skip(Exception):
    """The rules leave this case to the implementation."""


NAN = float("nan")


def missing(v):
    return v is None or (isinstance(v, float) and math.isnan(v))


def is_num(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def truth(v):
    if missing(v):
        return False
    if isinstance(v, bool):
        return v
    if is_num(v):
        return v != 0
    if isinstance(v, str):
        return v != ""
    return True


# ---------------------------------------------------------------- values
# A column: {"kind": "int"|"float"|"bool"|"str"|"object", "v": [...]}. "str" is a text column
# without missing values; texts beside missing values are general values ("object"), as the
# frame model has them. A single value: ("single", v); a list literal: ("list", [...]).


def col(kind, values):
    return {"kind": kind, "v": list(values)}


def infer(values):
    """The kind a column of computed values takes."""
    if values and all(isinstance(v, bool) for v in values):
        return "bool"
    if values and all(isinstance(v, int) and not isinstance(v, bool) for v in values):
        return "int"
    # Reals only (NaN among them); whole numbers beside reals are general values, each keeping its kind.
    if values and all(isinstance(v, float) for v in values):
        return "float"
    if values and all(isinstance(v, str) for v in values):
        return "str"
    return "object"


def is_col(x):
    return isinstance(x, dict)


def spread(n, x):
    if is_col(x):
        return x
    if x[0] == "list":
        return col("object", [x[1]] * n)
    v = x[1]
    return col(infer([v]) if n and not missing(v) else "object", [v] * n)


def text_form(v):
    if isinstance(v, bool):
        return "True" if v else "False"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return repr(v)
    if isinstance(v, str):
        return v
    raise Skip("text form of other values")


def series_string(c):
    vals = [None if missing(v) else text_form(v) for v in c["v"]]
    # A text column when nothing is missing (an empty result of a text column stays one).
    texts = all(v is not None for v in vals) and (vals or c["kind"] == "str")
    return col("str" if texts else "object", vals)


def text_operand(x, n):
    if is_col(x):
        if not x["v"]:
            return x["kind"] in ("str", "object")
        return all(isinstance(v, str) for v in x["v"])
    return x[0] == "single" and isinstance(x[1], str)


def normalize(s):
    return s.strip().lower()


PLAIN = re.compile(r"[ \t\n\r\f\v]*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?[ \t\n\r\f\v]*\Z", re.ASCII)


def read_number(v):
    if missing(v):
        return None
    if isinstance(v, bool):
        raise Skip("number reading of truth values")
    if is_num(v):
        return v
    if isinstance(v, str):
        if not PLAIN.match(v):
            return None
        t = v.strip()
        return int(t) if re.fullmatch(r"[+-]?\d+", t) else float(t)
    return None


def coerce(x):
    if not is_col(x) or x["kind"] not in ("str", "object"):
        return x
    vals = [read_number(v) for v in x["v"]]
    if all(v is not None for v in vals) and all(isinstance(v, int) for v in vals):
        return col("int", vals)
    # A real column otherwise: a missing value or one decimal makes every value real.
    return col("float", [NAN if v is None else float(v) for v in vals])


def eq_values(a, b):
    """'=' on values as they are."""
    if missing(a) or missing(b):
        return False
    if isinstance(a, bool) != isinstance(b, bool):
        if is_num(a) or is_num(b):
            raise Skip("truth value against a number")
        return False
    if is_num(a) and is_num(b):
        return a == b
    if isinstance(a, str) and isinstance(b, str):
        return a == b
    if isinstance(a, bool) and isinstance(b, bool):
        return a == b
    return False


def order_values(op, a, b):
    if missing(a) or missing(b):
        return False
    if isinstance(a, bool) or isinstance(b, bool):
        if isinstance(a, bool) and isinstance(b, bool):
            pass
        elif is_num(a) or is_num(b):
            raise Skip("truth value against a number")
        else:
            raise Fail("truth value against a text")
    elif is_num(a) != is_num(b):
        raise Fail("number against text")
    return {">": a > b, "<": a < b, ">=": a >= b, "<=": a <= b}[op]


def arith(op, a, b):
    if missing(a) or missing(b):
        return NAN
    if isinstance(a, bool):
        a = int(a)
    if isinstance(b, bool):
        b = int(b)
    if not is_num(a) or not is_num(b):
        raise Fail("arithmetic on " + type(a).__name__ + " and " + type(b).__name__)
    both_int = isinstance(a, int) and isinstance(b, int)
    if op == "+":
        return a + b
    if op == "-":
        return a - b
    if op == "*":
        return a * b
    if op == "/":
        if b == 0:
            # The sign of a zero divisor counts (1 / -0.0 is -inf), as in floating point.
            return NAN if a == 0 else math.copysign(math.inf, a) * math.copysign(1.0, b)
        return a / b
    if b == 0:
        return NAN
    r = a % b
    return r if both_int else float(r)


def binary(n, left, op, right):
    if op in ("=", "!=") and (text_operand(left, n) or text_operand(right, n)):
        lt = [None if v is None else normalize(v) for v in series_string(spread(n, left))["v"]]
        rt = [None if v is None else normalize(v) for v in series_string(spread(n, right))["v"]]
        eq = [a is not None and b is not None and a == b for a, b in zip(lt, rt)]
        return col("bool", eq if op == "=" else [not e for e in eq])
    if op in ("and", "or"):
        lv = [truth(v) for v in spread(n, left)["v"]]
        rv = [truth(v) for v in spread(n, right)["v"]]
        return col("bool", [(a and b) if op == "and" else (a or b) for a, b in zip(lv, rv)])
    if op in ("+", "-", "*", "/", "%"):
        left, right = coerce(left), coerce(right)
        if not is_col(left) and not is_col(right):
            a, b = left[1], right[1]
            if a is None or b is None:
                raise Fail("null in arithmetic")
            if isinstance(a, str) or isinstance(b, str):
                if op == "+" and isinstance(a, str) and isinstance(b, str):
                    return ("single", a + b)
                if op in ("*", "%"):
                    raise Skip("'*' or '%' of a single text")
                raise Fail("text in arithmetic")
            if op in ("/", "%") and b == 0:
                raise Fail("division by zero")
            if op == "/":
                return ("single", (int(a) if isinstance(a, bool) else a) / (int(b) if isinstance(b, bool) else b))
            return ("single", arith(op, a, b))
        for s in (left, right):
            if not is_col(s):
                if s[1] is None:
                    raise Fail("null in arithmetic")
                if isinstance(s[1], str):
                    if op in ("*", "%"):
                        raise Skip("'*' or '%' of a single text")
                    raise Fail("text with a column")
        lv, rv = spread(n, left)["v"], spread(n, right)["v"]
        vals = [arith(op, a, b) for a, b in zip(lv, rv)]
        if op == "/" or (op == "%" and any(not missing(b) and b == 0 for b in rv)):
            vals = [float(v) for v in vals]  # a remainder by zero makes the column real
        return col(infer(vals), vals)
    if op in ("=", "!="):
        if not is_col(left) and not is_col(right):
            e = eq_values(left[1], right[1])
            return ("single", e if op == "=" else not e)
        lv, rv = spread(n, left)["v"], spread(n, right)["v"]
        eq = [eq_values(a, b) for a, b in zip(lv, rv)]
        return col("bool", eq if op == "=" else [not e for e in eq])
    if not is_col(left) and not is_col(right):
        return ("single", order_values(op, left[1], right[1]))
    lv, rv = spread(n, left)["v"], spread(n, right)["v"]
    return col("bool", [order_values(op, a, b) for a, b in zip(lv, rv)])


# ---------------------------------------------------------------- frames and expressions


def normalize_name(s):
    return re.sub(r"[ .\-]", "_", s.strip()).lower()


def resolve(frame, name):
    t = name.strip()
    if any(c == t for c, _ in frame["cols"]):
        return t
    for c, _ in frame["cols"]:
        if normalize_name(c) == normalize_name(t):
            return c
    raise Fail("Unknown column: " + name)


def column(frame, name):
    t = resolve(frame, name)
    return next(c for n, c in frame["cols"] if n == t)


def evaluate(frame, e):
    n = frame["n"]
    k = e[0]
    if k == "lit":
        return ("single", e[1])
    if k == "ref":
        return column(frame, e[1])
    if k == "neg":
        x = evaluate(frame, e[1])
        if is_col(x):
            out = []
            for v in x["v"]:
                if missing(v):
                    out.append(v)
                elif isinstance(v, bool):
                    raise Skip("negating a truth value")
                elif is_num(v):
                    out.append(-v)
                else:
                    raise Fail("negating a text")
            # Whole and real columns keep their kind, general values stay general values (as for abs).
            return col(x["kind"] if x["kind"] in ("int", "float", "object") else infer(out), out)
        v = x[1]
        if isinstance(v, bool):
            raise Skip("negating a truth value")
        if not is_num(v):
            raise Fail("negating " + repr(v))
        return ("single", -v)
    if k == "not":
        x = spread(n, evaluate(frame, e[1]))
        return col("bool", [not truth(v) for v in x["v"]])
    if k == "bin":
        left = evaluate(frame, e[1])
        right = evaluate(frame, e[3])
        return binary(n, left, e[2], right)
    if k == "between":
        v, lo, hi = evaluate(frame, e[1]), evaluate(frame, e[2]), evaluate(frame, e[3])
        a, b = binary(n, v, ">=", lo), binary(n, v, "<=", hi)
        if not is_col(a) and not is_col(b):
            return ("single", a[1] and b[1])
        av, bv = spread(n, a)["v"], spread(n, b)["v"]
        return col("bool", [bool(x) and bool(y) for x, y in zip(av, bv)])
    if k == "in":
        v = evaluate(frame, e[1])
        entries = [evaluate(frame, it)[1] for it in e[2]]
        s = spread(n, v)
        if text_operand(s, n):
            norm = [None if missing(x) else normalize(text_form(x)) for x in entries]
            rows = [None if t is None else normalize(t) for t in series_string(s)["v"]]
            res = [t is not None and t in norm for t in rows]
        else:
            if any(missing(x) for x in entries) and any(missing(x) for x in s["v"]):
                raise Skip("missing row against a null IN entry")
            res = [any(eq_values(x, it) for it in entries) for x in s["v"]]
        return col("bool", [not r for r in res] if e[3] else res)
    if k == "isnull":
        s = spread(n, evaluate(frame, e[1]))
        res = [missing(v) for v in s["v"]]
        return col("bool", [not r for r in res] if e[2] else res)
    if k == "case":
        result = [None] * n
        matched = [False] * n
        for cond, then in e[1]:
            c = [truth(v) for v in spread(n, evaluate(frame, cond))["v"]]
            mask = [c[i] and not matched[i] for i in range(n)]
            if not any(mask):
                continue
            val = evaluate(frame, then)
            vals = spread(n, val)["v"]
            for i in range(n):
                if mask[i]:
                    result[i] = vals[i]
                    matched[i] = True
        if e[2] is not None:
            val = evaluate(frame, e[2])
            vals = spread(n, val)["v"]
            for i in range(n):
                if not matched[i]:
                    result[i] = vals[i]
        # The kind of the values taken: reals beside missing values are a real column, a whole number's
        # text then decimal in every row; values of one kind without missing ones keep it.
        present = [v for v in result if not missing(v)]
        if present and all(isinstance(v, float) for v in present):
            return col("float", [NAN if v is None else v for v in result])
        return col(infer(result) if all(not missing(v) for v in result) else "object", result)
    if k == "call":
        return call(frame, e)
    if k == "window":
        return window(frame, e)
    raise AssertionError(k)


def whole_beside_decimal(values):
    """Whole numbers and decimals taken into one result from different sources: the implementation stores
    them as decimals (a recorded deviation: element-wise choices promote numbers, as the frame library's do)."""
    if any(isinstance(v, int) and not isinstance(v, bool) for v in values) and any(
            isinstance(v, float) and not math.isnan(v) for v in values):
        raise Skip("whole numbers beside decimals from different sources")


def is_whole(v):
    return isinstance(v, int) and not isinstance(v, bool)


def decimal_source(a):
    """A real column or a real single value: a number result taken from it is decimal in every row
    (a recorded choice: a value's text form never depends on the other rows)."""
    return a["kind"] == "float" if is_col(a) else isinstance(a[1], float) and not math.isnan(a[1])


def text_col(vals):
    """A text function's result: texts and missing values, kept in a text column."""
    return col("str", vals)


def call(frame, e):
    n = frame["n"]
    name, args = e[1], [evaluate(frame, a) for a in e[2]]
    fn = name.lower()
    if fn in ("sum", "avg", "min", "max", "count", "count_distinct"):
        raise Fail("Aggregate function requires group by or over: " + name)

    def arg(i):
        if i >= len(args):
            raise Fail("list index out of range")
        return args[i]

    def values(i):
        return spread(n, arg(i))["v"]

    def text(i):
        return series_string(spread(n, arg(i)))["v"]

    def param(i):
        x = arg(i)
        if is_col(x):
            raise Skip("column as a parameter")
        return text_form(x[1])

    def numbers(i, f):
        out = []
        for v in values(i):
            if missing(v):
                out.append(v)
            elif isinstance(v, bool):
                raise Skip("truth value in number functions")
            elif is_num(v):
                out.append(f(v))
            else:
                raise Fail("text in " + fn)
        return out

    if fn == "coalesce":
        out = [None] * n
        for i in range(len(args)):
            vals = values(i)
            out = [vals[r] if missing(out[r]) else out[r] for r in range(n)]
        if any(decimal_source(a) for a in args):
            out = [float(v) if is_whole(v) else v for v in out]
        whole_beside_decimal(out)
        return col(infer(out) if all(not missing(v) for v in out) else "object", out)
    if fn == "nullif":
        if len(args) != 2:
            raise Fail("nullif requires 2 arguments")
        eq = spread(n, binary(n, args[0], "=", args[1]))["v"]
        vals = values(0)
        out = [None if eq[r] else vals[r] for r in range(n)]
        if spread(n, args[0])["kind"] == "str":
            return col("str", out)  # a text column keeps its type
        return col(infer(out) if all(not missing(v) for v in out) else "object", out)
    if fn == "abs":
        # Whole and real columns keep their kind; general values stay general values (their numbers
        # read again as one column in arithmetic).
        kind = spread(n, arg(0))["kind"]
        return col(kind if kind in ("int", "float") else "object", numbers(0, abs))
    if fn == "round":
        d = 0
        if len(args) > 1:
            x = args[1]
            if is_col(x):
                raise Skip("column as a parameter")
            d = x[1]
            if isinstance(d, bool) or not is_num(d):
                raise Skip("round digits of other kinds")
            d = int(d)
        # An integer column stays an integer column, general values keep each number's kind.
        kind = spread(n, arg(0))["kind"]
        return col(kind if kind in ("int", "float") else "object",
                   numbers(0, lambda v: round(v, d) if isinstance(v, int) else float(round(v, d))))
    if fn in ("ceil", "floor"):
        f = math.ceil if fn == "ceil" else math.floor
        # As floating point rounds: a zero result keeps the sign of its value (ceil(-0.5) is -0.0).
        return col("float", numbers(0, lambda v: math.copysign(float(f(v)), v) if math.isfinite(v) else v))
    if fn in ("trim", "upper", "lower"):
        f = {"trim": str.strip, "upper": str.upper, "lower": str.lower}[fn]
        return text_col([None if t is None else f(t) for t in text(0)])
    if fn == "replace":
        if len(args) != 3:
            raise Fail("replace requires 3 arguments")
        a, b = param(1), param(2)
        return text_col([None if t is None else t.replace(a, b) for t in text(0)])
    if fn == "concat":
        out = [""] * n
        for i in range(len(args)):
            out = [o + ("" if t is None else t) for o, t in zip(out, text(i))]
        return col("str", out)
    if fn == "contains":
        p = param(1).upper()
        return col("bool", [t is not None and p in t.upper() for t in text(0)])
    if fn in ("startswith", "endswith"):
        p = param(1)
        return col("bool", [t is not None and (t.startswith(p) if fn == "startswith" else t.endswith(p))
                            for t in text(0)])
    if fn == "to_number":
        return coerce(col("object", values(0)))
    if fn == "to_text":
        return text_col(series_string(spread(n, arg(0)))["v"])
    if fn == "safe_divide":
        if len(args) != 3:
            raise Fail("safe_divide requires 3 arguments")
        num = [read_number(v) for v in values(0)]
        den = [read_number(v) for v in values(1)]
        dflt = values(2)
        out = []
        # A number default beside the quotients is real (a recorded choice of the implementation: an
        # element-wise choice between numbers, as the frame library makes it), in general values too.
        for a, b, d in zip(num, den, dflt):
            if is_num(d):
                d = float(d)
            if a is None or b is None or b == 0:
                out.append(d)
                continue
            q = float(a) / float(b)
            out.append(q if math.isfinite(q) else d)
        whole_beside_decimal(out)
        return col("object", out)
    raise Fail("Unknown function: " + name)


def sort_key_kind(values):
    kinds = {("num" if is_num(v) else type(v).__name__) for v in values if not missing(v)}
    if len(kinds) > 1:
        raise Skip("order of values of different kinds")


def stable_order(n, keys):
    """Row order by keys [(values, ascending)], missing last either way, ties in row order."""
    order = list(range(n))
    for values, asc in reversed(keys):
        sort_key_kind(values)
        present = [i for i in order if not missing(values[i])]
        absent = [i for i in order if missing(values[i])]
        present.sort(key=lambda i: values[i], reverse=not asc)
        if not asc:
            # reverse=True keeps equal items in order in Python's sort: nothing more to do.
            pass
        order = present + absent
    return order


def same_key(a, b):
    if missing(a) and missing(b):
        return True
    if missing(a) or missing(b):
        return False
    if isinstance(a, bool) != isinstance(b, bool):
        return False
    return a == b


def window(frame, e):
    n = frame["n"]
    _, name, args, parts, orders, fstart, fend = e
    fn = name.lower()
    if fn not in ("row_number", "dense_rank", "lag", "lead", "sum", "avg", "count"):
        raise Fail("Unknown window function: " + name)
    if not orders:
        raise Fail("Window function requires order by")
    pvals = [spread(n, evaluate(frame, p))["v"] for p in parts]
    ovals = [(spread(n, evaluate(frame, o))["v"], asc) for o, asc in orders]
    if fn in ("sum", "avg") and len(args) != 1:
        raise Fail(name + " requires 1 argument")
    if fn in ("lag", "lead") and not args:
        raise Fail(name + " requires at least 1 argument")
    value = spread(n, evaluate(frame, args[0]))["v"] if fn in ("sum", "avg", "lag", "lead") else None
    for pv in pvals:
        no_truth_beside_numbers(pv)
    order = stable_order(n, [(p, True) for p in pvals] + ovals)
    partitions = []
    for i in order:
        for part in partitions:
            if all(same_key(pv[i], pv[part[0]]) for pv in pvals):
                part.append(i)
                break
        else:
            partitions.append([i])
    if not pvals:
        partitions = [order]
    out = [None] * n
    shifted_missing = [False]
    from_default = [False] * n
    if fn in ("lag", "lead") and (partitions or not pvals):
        offset = 1
        if len(args) > 1 and args[1][0] == "lit":
            offset = int(args[1][1])
        default = spread(n, evaluate(frame, args[2]))["v"] if len(args) > 2 else None
    if fn in ("sum", "avg", "count") and (partitions or not pvals):
        running = (fstart is None and fend is None) or (fstart == "unbounded" and fend == "current")
        rolling = isinstance(fstart, int) and fend == "current"
        if not running and not rolling:
            raise Fail("Unsupported window frame")
    for part in partitions:
        if fn == "row_number":
            for p, i in enumerate(part, 1):
                out[i] = p
        elif fn == "dense_rank":
            seen = []
            for i in part:
                t = tuple(ov[i] for ov, _ in ovals)
                for k, s in enumerate(seen):
                    if all(same_key(a, b) for a, b in zip(s, t)):
                        out[i] = k + 1
                        break
                else:
                    seen.append(t)
                    out[i] = len(seen)
        elif fn in ("lag", "lead"):
            for p, i in enumerate(part):
                q = p - offset if fn == "lag" else p + offset
                v = value[part[q]] if 0 <= q < len(part) else None
                shifted_missing[0] |= missing(v)
                from_default[i] = False
                if missing(v) and default is not None and not missing(default[i]) and not (
                        len(args) > 2 and args[2] == ("lit", None)):
                    v = default[i]
                    from_default[i] = True
                out[i] = v
        else:
            vals = [None if missing(read_number(value[i])) else read_number(value[i]) for i in part] \
                if fn != "count" else None
            slid = sliding_sums(vals, fstart) if fn != "count" and not running else None
            for p, i in enumerate(part):
                if fn == "count":
                    out[i] = p + 1 if running else float(min(p + 1, fstart + 1))
                    continue
                if running:
                    if vals[p] is None:
                        out[i] = NAN
                        continue
                    window_vals = [v for v in vals[:p + 1] if v is not None]
                else:
                    window_vals = [v for v in vals[max(0, p - fstart):p + 1] if v is not None]
                    if not window_vals:
                        out[i] = NAN
                        continue
                total = sum(window_vals) if running else slid[p]
                # avg and rolling results are decimal; a running sum stays whole when every
                # value is (left to the implementation: this one keeps them whole).
                whole = running and all(isinstance(v, int) for v in vals)
                out[i] = total if fn == "sum" and whole else float(total) if fn == "sum" else total / len(window_vals)
    if fn in ("lag", "lead") and spread(n, evaluate(frame, args[0]))["kind"] == "int" and shifted_missing[0]:
        # Whole numbers shifted past an edge become decimal (left to the implementation).
        out = [float(v) if is_num(v) and not from_default[i] else v for i, v in enumerate(out)]
    if fn in ("lag", "lead") and len(args) > 2:
        # With a default, the shifted values and the default are the sources: a decimal one (a real column,
        # whole numbers shifted past an edge, a real default) makes every number decimal.
        shifted = evaluate(frame, args[0])
        if any(decimal_source(a) for a in (shifted, evaluate(frame, args[2]))) or (
                spread(n, shifted)["kind"] == "int" and shifted_missing[0]):
            out = [float(v) if is_whole(v) else v for v in out]
        whole_beside_decimal(out)
    if fn == "sum" and any(isinstance(v, float) for v in out):
        out = [float(v) if is_num(v) else v for v in out]
    if fn in ("lag", "lead") and (len(args) < 3 or args[2] == ("lit", None)) and \
            spread(n, evaluate(frame, args[0]))["kind"] == "str":
        return col("str", out)  # texts shifted stay a text column
    if fn in ("lag", "lead") and spread(n, evaluate(frame, args[0]))["kind"] in ("int", "float"):
        # Numbers shifted hold NaN where nothing was shifted in: a real column, as the frame's shift gives.
        out = [NAN if v is None and not from_default[i] else v for i, v in enumerate(out)]
    # A column of the kind its values have (whole numbers, reals with NaN), general values beside None.
    return col(infer(out) if all(v is not None for v in out) else "object", out)


def sliding_sums(vals, preceding):
    """Sums of the rolling windows (the row and up to `preceding` before it) as the implementation and the
    frame library work them out: a compensated sum, each value added as it enters and taken off as it
    leaves (reset when the window empties), infinities counted apart."""
    out, total, comp, present, inf = [], 0.0, 0.0, 0, [0, 0]
    window = min(preceding + 1, len(vals))

    def add(v, sign):
        nonlocal total, comp
        if math.isinf(v):
            inf[v < 0] += sign
            return
        y = sign * v - comp
        t = total + y
        comp = (t - total) - y
        total = t
    for k, v in enumerate(vals):
        if v is not None:
            add(float(v), 1)
            present += 1
        if k >= window and vals[k - window] is not None:
            add(float(vals[k - window]), -1)
            present -= 1
            if present == 0:
                total = comp = 0.0
        out.append(NAN if inf[0] and inf[1] else math.inf if inf[0] else -math.inf if inf[1] else total)
    return out


def expr_label(e, fallback):
    if e[0] == "ref":
        label = normalize_name(e[1])
    elif e[0] == "call":
        label = normalize_name("_".join([e[1]] + [expr_label(a, "arg_%d" % (i + 1)) for i, a in enumerate(e[2])]))
    elif e[0] == "window":
        label = normalize_name(e[1])
    else:
        label = ""
    return label or fallback


def kahan(values):
    """A compensated sum, as the frame's group sums and means of a real column are."""
    total = comp = 0.0
    for v in values:
        y = v - comp
        t = total + y
        comp = (t - total) - y
        total = t
    return total


def aggregate(fn, name, values, kind, column_kind=None):
    present = [v for v in values if not missing(v)]
    # A real column without infinities sums with compensation; anything else in row order.
    add = kahan if column_kind == "float" and not any(math.isinf(v) for v in present) else sum
    if fn in ("sum", "avg") and (any(isinstance(v, str) for v in present) or kind == "str"):
        raise Skip("sum or avg of texts")
    if fn in ("min", "max", "count_distinct"):
        kinds = {("num" if is_num(v) else type(v).__name__) for v in present}
        if len(kinds) > 1:
            raise Skip("extremes or distinct values of mixed kinds")
    if fn == "sum":
        # A real column sums to a real, 0.0 for a group without values.
        return add([int(v) if isinstance(v, bool) else v for v in present]) if present else (0.0 if kind == "real" else 0)
    if fn == "avg":
        return add([float(v) for v in present]) / len(present) if present else None
    if fn in ("min", "max"):
        return (min if fn == "min" else max)(present) if present else None
    distinct = []
    for v in present:
        if not any(same_key(v, d) for d in distinct):
            distinct.append(v)
    return len(distinct)


def no_truth_beside_numbers(values):
    if any(isinstance(v, bool) for v in values) and any(is_num(v) for v in values):
        raise Skip("truth value against a number")


def group(frame, keys, metrics):
    n = frame["n"]
    labels = [expr_label(k, "group_%d" % (i + 1)) for i, k in enumerate(keys)]
    kcols = [spread(n, evaluate(frame, k)) for k in keys]
    kvals = [c["v"] for c in kcols]
    for kv in kvals:
        no_truth_beside_numbers(kv)
    groups = []
    for i in range(n):
        for g in groups:
            if all(same_key(kv[i], kv[g[0]]) for kv in kvals):
                g.append(i)
                break
        else:
            groups.append([i])
    out_metrics = []
    for mname, m in metrics:
        if m[0] != "call":
            raise Fail("Metric expression must be an aggregate function")
        fn = m[1].lower()
        if fn not in ("sum", "avg", "min", "max", "count", "count_distinct"):
            raise Fail("Metric requires aggregate function: " + m[1])
        if fn == "count":
            vals = [len(g) for g in groups]
        else:
            if len(m[2]) != 1:
                raise Fail(m[1] + " requires 1 argument")
            argc = spread(n, evaluate(frame, m[2][0]))
            arg = argc["v"]
            if fn in ("sum", "avg") and (any(isinstance(v, str) for v in arg) or argc["kind"] == "str" or (
                    n == 0 and argc["kind"] == "object")):
                raise Skip("sum or avg of texts")
            # A real column, or values holding a decimal number: a group without values sums to 0.0.
            kind = "real" if argc["kind"] == "float" or any(isinstance(v, float) and not math.isnan(v) for v in arg) \
                else argc["kind"]
            vals = [aggregate(fn, m[1], [arg[i] for i in g], kind, argc["kind"]) for g in groups]
            if fn == "avg" or fn in ("min", "max") and any(v is None for v in vals) and all(
                    v is None or is_num(v) and not isinstance(v, bool) for v in vals):
                # Means, and numeric extremes beside a group without values, form a real column (as the frame
                # library's): NaN for a group without values, also where no group has any.
                vals = [NAN if v is None else float(v) for v in vals]
        cname = normalize_name(mname)
        for j, (c, _) in enumerate(out_metrics):
            if c == cname:
                out_metrics[j] = (c, vals)
                break
        else:
            out_metrics.append((cname, vals))
    cols = [(labels[i], col(kcols[i]["kind"], [kvals[i][g[0]] for g in groups])) for i in range(len(keys))]
    cols += [(c, col(infer(v) if all(not missing(x) for x in v) or v and all(isinstance(x, float) for x in v)
                     else "object", v)) for c, v in out_metrics]
    return {"cols": cols, "n": len(groups)}


def store(frame, name, value):
    n = frame["n"]
    if not is_col(value) and value[0] == "list":
        raise Skip("list literal as a column")
    c = spread(n, value)
    for j, (cn, _) in enumerate(frame["cols"]):
        if cn == name:
            frame["cols"][j] = (cn, c)
            return
    frame["cols"].append((name, c))


def take(frame, rows):
    return {"cols": [(name, col(c["kind"], [c["v"][i] for i in rows])) for name, c in frame["cols"]],
            "n": len(rows)}


def run_rules(frame, statements):
    frame = {"cols": list(frame["cols"]), "n": frame["n"]}
    for st in statements:
        kind = st[0]
        if kind == "column":
            store(frame, normalize_name(st[1]), evaluate(frame, st[2]))
        elif kind == "filter":
            c = evaluate(frame, st[1])
            if not is_col(c) and c[0] == "list":
                raise Skip("list literal as a filter")
            keep = [i for i, v in enumerate(spread(frame["n"], c)["v"]) if truth(v)]
            frame = take(frame, keep)
        elif kind == "sort":
            temps = []
            for i, (e, asc) in enumerate(st[1]):
                v = evaluate(frame, e)
                if not is_col(v) and v[0] == "list":
                    raise Skip("list literal as a sort key")
                store(frame, "__sort_%d__" % i, v)
                temps.append(("__sort_%d__" % i, asc))
            keys = [(column(frame, t)["v"], asc) for t, asc in temps]
            order = stable_order(frame["n"], keys)
            names = {t for t, _ in temps}
            frame = take({"cols": [(c, v) for c, v in frame["cols"] if c not in names], "n": frame["n"]}, order)
        elif kind == "group":
            frame = group(frame, st[1], st[2])
    return frame


# ---------------------------------------------------------------- generation

COLUMNS = {
    "i": ("int64", lambda r: r.choice([-3, -1, 0, 1, 2, 5, 7])),
    "f": ("float64", lambda r: r.choice([0.0, 1.5, -2.0, 2.5, 0.5, 3.0, None])),
    "t": ("str", lambda r: r.choice(["a", "B", " a ", "10", "9", "1.5", "x", "", "2", " 7 ", "inf", None])),
    "o": ("object", lambda r: r.choice([1.5, 2, None, 3, 0, -1])),
    "b": ("bool", lambda r: r.choice([True, False])),
    "g": ("int64", lambda r: r.choice([1, 2, 3])),
    "s": ("str", lambda r: r.choice(["x", "y", "X ", None])),
}


def make_frame(r):
    n = r.choice([0, 1, 2, 3, 4, 5, 6, 8]) if r.random() < 0.95 else r.randint(20, 40)
    names = [c for c in COLUMNS if r.random() < 0.8] or ["i"]
    spec, cols = [], []
    for name in names:
        dtype, draw = COLUMNS[name]
        vals = [draw(r) for _ in range(n)]
        if dtype == "str" and any(v is None for v in vals):
            dtype = "object"
        spec.append([name, dtype, vals])
        kind = {"int64": "int", "float64": "float", "bool": "bool", "str": "str", "object": "object"}[dtype]
        cols.append((name, col(kind, [NAN if (v is None and dtype == "float64") else v for v in vals])))
    return {"columns": spec}, {"cols": cols, "n": n}


LITERALS = [("0", 0), ("1", 1), ("2", 2), ("3", 3), ("10", 10), ("1.5", 1.5), ("2.0", 2.0), ("0.5", 0.5),
            ("'a'", "a"), ("'A '", "A "), ("'10'", "10"), ("'x'", "x"), ("''", ""), ("'1.5'", "1.5"),
            ("true", True), ("false", False), ("null", None)]
FUNCS = ["coalesce", "nullif", "abs", "round", "ceil", "floor", "trim", "upper", "lower", "replace", "concat",
         "contains", "startswith", "endswith", "to_number", "to_text", "safe_divide"]


class Gen:
    def __init__(self, r, names):
        self.r = r
        self.names = names

    def lit(self):
        t, v = self.r.choice(LITERALS)
        return t, ("lit", v)

    def ref(self):
        name = self.r.choice(self.names)
        return name, ("ref", name)

    def expr(self, d=0):
        r = self.r
        k = r.random()
        if d > 2 or k < 0.3:
            return self.ref() if r.random() < 0.6 else self.lit()
        if k < 0.5:
            op = r.choice(["+", "-", "*", "/", "%", "=", "!=", ">", "<", ">=", "<=", "and", "or"])
            lt, le = self.expr(d + 1)
            rt, re_ = self.expr(d + 1)
            return "(%s %s %s)" % (lt, op, rt), ("bin", le, op, re_)
        if k < 0.55:
            t, e = self.expr(d + 1)
            return ("(-%s)" % t, ("neg", e)) if r.random() < 0.5 else ("(not %s)" % t, ("not", e))
        if k < 0.6:
            vt, ve = self.expr(d + 1)
            lt, le = self.lit()
            ht, he = self.lit() if r.random() < 0.7 else self.ref()
            return "(%s between %s and %s)" % (vt, lt, ht), ("between", ve, le, he)
        if k < 0.66:
            vt, ve = self.expr(d + 1)
            items = [self.lit() for _ in range(r.randint(0, 3))]
            if len(items) == 1 and items[0][0] in ("true", "false", "null"):
                items.append(items[0])  # [null] alone names a column
            neg = r.random() < 0.3
            return ("(%s %sin [%s])" % (vt, "not " if neg else "", ", ".join(t for t, _ in items)),
                    ("in", ve, [e for _, e in items], neg))
        if k < 0.7:
            vt, ve = self.expr(d + 1)
            neg = r.random() < 0.4
            return "(%s is %snull)" % (vt, "not " if neg else ""), ("isnull", ve, neg)
        if k < 0.76:
            clauses = []
            texts = []
            for _ in range(r.randint(1, 2)):
                ct, ce = self.expr(d + 1)
                tt, te = self.expr(d + 1)
                texts.append("when %s then %s" % (ct, tt))
                clauses.append((ce, te))
            else_t = else_e = None
            if r.random() < 0.6:
                else_t, else_e = self.expr(d + 1)
            text = "(case " + " ".join(texts) + (" else " + else_t if else_t else "") + " end)"
            return text, ("case", clauses, else_e)
        if k < 0.9:
            return self.func(d)
        return self.window(d)

    def func(self, d):
        r = self.r
        fn = r.choice(FUNCS)
        count = {"coalesce": r.randint(0, 3), "nullif": 2, "round": r.choice([1, 2]), "replace": 3,
                 "concat": r.randint(0, 3), "contains": 2, "startswith": 2, "endswith": 2,
                 "safe_divide": 3}.get(fn, 1)
        if r.random() < 0.03:
            count += r.choice([-1, 1])
        args = []
        for i in range(max(count, 0)):
            if fn in ("replace", "contains", "startswith", "endswith") and i > 0:
                args.append(r.choice([("'a'", ("lit", "a")), ("'A'", ("lit", "A")), ("'1'", ("lit", "1")),
                                      ("''", ("lit", "")), ("' '", ("lit", " "))]))
            elif fn == "round" and i == 1:
                args.append(r.choice([("0", ("lit", 0)), ("1", ("lit", 1)), ("(-1)", ("neg", ("lit", 1)))]))
            else:
                args.append(self.expr(d + 1))
        name = fn.upper() if r.random() < 0.1 else fn
        return "%s(%s)" % (name, ", ".join(t for t, _ in args)), ("call", name, [e for _, e in args])

    def window(self, d):
        r = self.r
        fn = r.choice(["row_number", "dense_rank", "lag", "lead", "sum", "avg", "count"])
        if fn in ("sum", "avg"):
            args = [self.expr(d + 2)]
        elif fn in ("lag", "lead"):
            args = [self.expr(d + 2)]
            if r.random() < 0.5:
                args.append(r.choice([("0", ("lit", 0)), ("1", ("lit", 1)), ("2", ("lit", 2)), ("'1'", ("lit", "1"))]))
                if r.random() < 0.5:
                    args.append(r.choice([self.lit(), self.ref()]))
        else:
            args = []
        parts = [self.ref() for _ in range(r.choice([0, 0, 1, 1, 2]))]
        orders = [(self.ref() if r.random() < 0.85 else self.lit(), r.random() < 0.7) for _ in range(r.choice([1, 1, 2]))]
        frame_t, fs, fe = "", None, None
        if fn in ("sum", "avg", "count") and r.random() < 0.4:
            c = r.random()
            if c < 0.45:
                k = r.randint(0, 3)
                frame_t, fs, fe = " rows between %d preceding and current row" % k, k, "current"
            elif c < 0.9:
                frame_t, fs, fe = " rows between unbounded preceding and current row", "unbounded", "current"
            else:
                frame_t, fs, fe = " rows between current row and current row", "current", "current"
        spec = []
        if parts:
            spec.append("partition by " + ", ".join(t for t, _ in parts))
        spec.append("order by " + ", ".join(t + ("" if asc else " desc") for (t, _), asc in orders))
        text = "%s(%s) over (%s%s)" % (fn, ", ".join(t for t, _ in args), " ".join(spec), frame_t)
        return text, ("window", fn, [e for _, e in args], [e for _, e in parts],
                      [(e, asc) for (_, e), asc in orders], fs, fe)


def make_script(r, frame):
    names = [c for c, _ in frame["cols"]]
    gen = Gen(r, names)
    lines, statements = [], []
    for _ in range(r.randint(1, 4)):
        k = r.random()
        if k < 0.45:
            target = r.choice(["x", "y", "Z z", "i", "t"])
            t, e = gen.expr()
            lines.append("column %s = %s" % ("[" + target + "]" if " " in target else target, t))
            statements.append(("column", target, e))
            if normalize_name(target) not in gen.names:
                gen.names.append(normalize_name(target))
        elif k < 0.7:
            t, e = gen.expr()
            lines.append("filter " + t)
            statements.append(("filter", e))
        elif k < 0.82:
            items = [(gen.expr(2), r.random() < 0.6) for _ in range(r.randint(1, 2))]
            lines.append("sort by " + ", ".join(t + ("" if asc else " desc") for (t, _), asc in items))
            statements.append(("sort", [(e, asc) for (_, e), asc in items]))
        else:
            keys = [gen.ref() if r.random() < 0.7 else gen.expr(2) for _ in range(r.randint(1, 2))]
            metrics = []
            for _ in range(r.randint(1, 3)):
                fn = r.choice(["sum", "avg", "min", "max", "count", "count_distinct"])
                mt, me = ("", None)
                if fn == "count":
                    mt, me = "count()", ("call", fn, [])
                else:
                    at, ae = gen.expr(2)
                    mt, me = "%s(%s)" % (fn, at), ("call", fn, [ae])
                mname = r.choice(["m", "total", "n", "Total Value"])
                metrics.append((mname, mt, me))
            lines.append("group by " + ", ".join(t for t, _ in keys) + ":")
            for mname, mt, _ in metrics:
                lines.append("    metric %s = %s" % ("[" + mname + "]" if " " in mname else mname, mt))
            statements.append(("group", [e for _, e in keys], [(m, e) for m, _, e in metrics]))
            gen.names = [expr_label(e, "group_%d" % (i + 1)) for i, (_, e) in enumerate(keys)] + \
                [normalize_name(m) for m, _, _ in metrics]
    return "\n".join(lines), statements


# ---------------------------------------------------------------- comparison


class InfOrText(str):
    """"inf" or "-inf" in a general-values column: the driver writes infinities so, and texts too."""


def decode(dtype, values):
    out = []
    for v in values:
        if v is None or v == {"$": "nan"} or v == {"$": "nat"}:
            out.append(None)
        elif dtype == "float64" and v in ("inf", "-inf"):
            out.append(math.inf if v == "inf" else -math.inf)
        elif dtype == "object" and v in ("inf", "-inf"):
            out.append(InfOrText(v))
        elif isinstance(v, dict):
            out.append(json.dumps(v))
        else:
            out.append(v)
    return out


def same_cell(a, b):
    if isinstance(b, InfOrText) and isinstance(a, float) and math.isinf(a):
        return (a > 0) == (b == "inf")
    if missing(a) and missing(b):
        return True
    if missing(a) or missing(b):
        return False
    if isinstance(a, bool) or isinstance(b, bool):
        return isinstance(a, bool) and isinstance(b, bool) and a == b
    if is_num(a) and is_num(b):
        if a == b:
            return True
        # Sums in another order: within 1e-12, relative or (near zero) absolute.
        return math.isfinite(a) and math.isfinite(b) and abs(a - b) <= 1e-12 * max(abs(a), abs(b), 1.0)
    return a == b


def judge(want, got):
    if "error" in got or want is None:
        if "error" in got and want is None:
            return None
        return "driver fails, rules answer" if "error" in got else "rules fail, driver answers"
    cols = got["ok"]["columns"]
    if [c[0] for c in cols] != [c for c, _ in want["cols"]]:
        return "column names"
    if got["ok"]["rows"] != want["n"]:
        return "row count"
    for (name, dtype, values), (_, c) in zip(cols, want["cols"]):
        mine = decode(dtype, values)
        if len(mine) != len(c["v"]) or not all(same_cell(a, b) for a, b in zip(c["v"], mine)):
            return "cells"
    return None


def rules_answer(frame, statements):
    try:
        return run_rules(frame, statements), None
    except Fail:
        return None, None
    except Skip as s:
        return None, str(s)
    except (OverflowError, ZeroDivisionError, RecursionError) as e:
        return None, "Python arithmetic: " + type(e).__name__


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--driver", help="a driver built already (the build's differential_*_driver), in place of compiling one")
    ap.add_argument("--cases", type=int, default=50000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--show", type=int, default=3)
    args = ap.parse_args()
    driver = Driver(args.driver or build_driver("dsl_driver", args.build, libs=LIBS, pkgs=PKGS))
    r = random.Random(args.seed)
    classes = collections.defaultdict(list)
    skips = collections.Counter()
    equal = 0
    for _ in range(args.cases):
        spec, frame = make_frame(r)
        script, statements = make_script(r, frame)
        got = json.loads(driver.ask(json.dumps({"frame": spec, "script": script})))
        want, skip = rules_answer(frame, statements)
        if skip:
            skips[skip] += 1
            continue
        verdict = judge(want, got)
        if verdict is None:
            equal += 1
        else:
            classes[verdict].append((spec, script, want, got))
    driver.close()
    mism = sum(len(v) for v in classes.values())
    print("%d cases: %d equal, %d skipped (left to the implementation), %d mismatches" % (
        args.cases, equal, sum(skips.values()), mism))
    for reason, count in skips.most_common():
        print("   skipped  %-50s %6d" % (reason, count))
    for cls, items in sorted(classes.items(), key=lambda kv: -len(kv[1])):
        print("   MISMATCH %-50s %6d" % (cls, len(items)))
        for spec, script, want, got in items[:args.show]:
            print("      frame ", json.dumps(spec)[:400])
            print("      script", json.dumps(script)[:2000])
            print("      rules ", json.dumps(None if want is None else
                                             [[c, x["v"]] for c, x in want["cols"]], default=str)[:400])
            print("      driver", json.dumps(got)[:400])
    return 1 if mism else 0


if __name__ == "__main__":
    sys.exit(main())
