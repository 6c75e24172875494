#!/usr/bin/python3
# Differential run of the frame (src/platform/frame) against the frame library it follows
# (Debian's python3-pandas 1.5); ctest runs it with a few thousand cases per family
# (differential_frame_vs_library), larger runs go by hand:
#
#   tests/differential/frame_vs_library.py [--build build] [--cases 50000] [--seed 1]
#                                          [--jobs 2] [--family groupby ...] [--samples 3]
#                                          [--cxxflags '-O1 -g -fsanitize=address,undefined']
#
# It compiles frame_driver.cpp against the build's static libraries, draws random cases per
# family from small pools of values (so that keys repeat and edge values meet), has the library
# and the driver compute each one, and compares the results: dtypes, cells (floats exactly or
# within 1e-12 relative, counted apart), row labels, texts and error types. Every difference
# is counted by class; classes the frame keeps on purpose (see KEPT) are counted as such.
# Exit status 1 when any other mismatch remains.
import argparse
import collections
import json
import math
import multiprocessing
import os
import random
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd

warnings.simplefilter("ignore")

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
NS = 10**9

# ---------------------------------------------------------------- encoding (as make_golden.py)


def enc_value(v):
    if v is None:
        return None
    if v is pd.NaT:
        return {"$": "nat"}
    if isinstance(v, pd.Timestamp):
        return {"$": "ts", "ns": int(v.value)}
    if isinstance(v, (float, np.floating)):
        v = float(v)
        if math.isnan(v):
            return {"$": "nan"}
        if math.isinf(v):
            return "inf" if v > 0 else "-inf"
        return v
    if isinstance(v, (np.bool_,)):
        return bool(v)
    if isinstance(v, (np.integer,)):
        return int(v)
    if isinstance(v, (np.datetime64,)):
        return enc_value(pd.Timestamp(v))
    return v


def enc_float(x):
    x = float(x)
    if math.isnan(x):
        return None
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    return x


def enc_column(s):
    dt = str(s.dtype)
    if dt == "int64":
        return ["int64", [int(x) for x in s]]
    if dt == "uint64":
        return ["uint64", [int(x) for x in s]]
    if dt == "float64":
        return ["float64", [enc_float(x) for x in s]]
    if dt == "bool":
        return ["bool", [bool(x) for x in s]]
    if dt == "datetime64[ns]":
        return ["datetime64[ns]", [None if pd.isna(x) else int(x.value) for x in s]]
    if dt.startswith("datetime64[ns,"):
        return ["datetime64[ns]", [None if pd.isna(x) else int(x.value) for x in s]]
    if dt == "timedelta64[ns]":
        return ["timedelta64[ns]", [None if pd.isna(x) else int(x.value) for x in s]]
    vals = [enc_value(x) for x in s]
    texts = all(isinstance(x, str) or x is None or (isinstance(x, float) and math.isnan(x)) for x in s)
    return ["str" if texts and len(s) else "object", vals]


def enc_frame(df):
    out = {"columns": [[str(c)] + enc_column(df.iloc[:, i]) for i, c in enumerate(df.columns)], "rows": len(df)}
    idx = df.index
    if not (isinstance(idx, pd.RangeIndex) and idx.start == 0 and idx.step == 1):
        out["index"] = enc_column(pd.Series(idx))
    return out


def dec_value(v):
    if isinstance(v, dict):
        if v.get("$") == "nan":
            return np.nan
        if v.get("$") == "nat":
            return pd.NaT
        if v.get("$") == "ts":
            return pd.Timestamp(v["ns"], unit="ns")
    return v


def dec_column(dtype, values):
    if dtype == "int64":
        return pd.Series(values, dtype="int64")
    if dtype == "float64":
        return pd.Series([np.nan if v is None else float(v) for v in values], dtype="float64")
    if dtype == "bool":
        return pd.Series(values, dtype="bool")
    if dtype == "datetime64[ns]":
        return pd.Series(pd.to_datetime([pd.NaT if v is None else v for v in values], unit="ns"))
    if dtype == "timedelta64[ns]":
        return pd.Series(pd.to_timedelta([pd.NaT if v is None else v for v in values], unit="ns"))
    return pd.Series([dec_value(v) for v in values], dtype="object")


def dec_frame(spec):
    df = pd.DataFrame({name: dec_column(dtype, values) for name, dtype, values in spec["columns"]})
    if "index" in spec:
        labels = dec_column(*spec["index"])
        df.index = pd.Index(labels, dtype=labels.dtype)  # no inference: None labels stay None
    return df


# ---------------------------------------------------------------- value pools

BASE = 1704067200 * NS  # 2024-01-01
POOLS = {
    "int": [-3, -2, -1, 0, 1, 2, 3, 7, 10, 100, 2**53 + 1, -(2**62), 10**12],
    "float": [0.0, -0.0, 0.5, 1.0, 1.5, -1.5, 2.5, 3.25, -2.75, 0.1, 0.2, 0.3, 1e-7, 123456.789, 1e16, 1e300,
              None, None, "inf", "-inf"],
    "str": ["a", "b", "c", "B", "ä", "ß", "10", "9", "", " x", "x ", "İ", "a b", "tab\tx", "q'r", 'd"q', None,
            {"$": "nan"}],
    "bool": [True, False],
    "datetime": [BASE, BASE + 86400 * NS, BASE + 3 * 86400 * NS, BASE + 3600 * NS, BASE + 500 * 10**6, BASE + 1500,
                 0, -86400 * NS, None],
    "object": [1, 2, 0, -1, 1.5, 2.0, True, False, "a", "b", "1", None, {"$": "nan"}],
    "flags": [True, False, 1, 0, 1.0, 0.0, 2, "a", None],
    "numobj": [1, 2, 0, -1, 1.5, 2.0, 0.25, True, False, None, {"$": "nan"}, 10**12],
    # Numbers beside a text: the text fails a moment only in a row that some group keeps.
    "numtext": [2, 1.5, -1, None, {"$": "nan"}, "x"],
    # A text column holding nothing but missing values.
    "nulltext": [None, {"$": "nan"}],
    # Time spans: a day, an hour, a second and a half, ±60,000 days (two of them pass the 64-bit range),
    # 2^53 + 1 ns (a float64 sum loses the 1).
    "span": [0, 86400 * NS, -86400 * NS, 3600 * NS, 1500, 60000 * 86400 * NS, -60000 * 86400 * NS, 2**53 + 1, None],
}
DTYPE = {"int": "int64", "float": "float64", "str": "str", "bool": "bool", "datetime": "datetime64[ns]",
         "object": "object", "flags": "object", "numobj": "object", "numtext": "object",
         "nulltext": "str", "span": "timedelta64[ns]"}


def rnd_float(r):
    c = r.random()
    if c < 0.6:
        return r.choice(POOLS["float"])
    if c < 0.9:
        return round(r.uniform(-100, 100), r.choice([0, 1, 2, 3]))
    return r.uniform(-1e6, 1e6)


def gen_values(r, kind, n, distinct=None):
    """n values of a kind, drawn from a small random subset of its pool so that values repeat."""
    if kind == "float":
        pool = [rnd_float(r) for _ in range(distinct or r.randint(1, 6))]
    else:
        base = POOLS[kind]
        pool = r.sample(base, min(len(base), distinct or r.randint(1, 6)))
    if kind in ("int", "bool"):
        pool = [v for v in pool if v is not None] or [base[0] if kind != "float" else 1.0]
    return [r.choice(pool) for _ in range(n)]


def col(r, kind, n, distinct=None):
    return [DTYPE[kind], gen_values(r, kind, n, distinct)]


def frame_spec(cols):
    return {"columns": [[name, c[0], c[1]] for name, c in cols]}


# ---------------------------------------------------------------- families
# Each returns (case for the driver, function computing the library's answer).

KEY_KINDS = ["int", "float", "str", "bool", "datetime", "object", "flags"]
VALUE_FUNCS = {
    "int": ["sum", "mean", "min", "max", "count", "nunique", "first", "last", "median", "std", "var"],
    "float": ["sum", "mean", "min", "max", "count", "nunique", "first", "last", "median", "std", "var"],
    "bool": ["sum", "mean", "min", "max", "count", "nunique", "first", "last", "median", "std", "var"],
    "str": ["sum", "min", "max", "count", "nunique", "first", "last", "mean", "median", "std"],
    "datetime": ["min", "max", "count", "nunique", "first", "last", "mean", "median", "std", "var"],
    "numobj": ["sum", "count", "nunique", "first", "last", "min", "max", "mean", "median", "std", "var"],
    "numtext": ["count", "first", "last", "mean", "median", "var", "std"],
    "nulltext": ["count", "first", "mean", "median", "std", "var"],
    # Not var: the library casts a variance in squared nanoseconds back to a span.
    "span": ["sum", "min", "max", "count", "nunique", "first", "last", "mean", "median", "std"],
}


def rows(r, small=12):
    """Mostly a few rows; now and then enough to leave the small-input paths (radix sort from 64)."""
    return r.randint(0, small) if r.random() < 0.85 else r.randint(60, 150)


def fam_groupby(r):
    n = rows(r)
    nkeys = r.choice([1, 1, 2])
    cols = [("k%d" % i, col(r, r.choice(KEY_KINDS), n)) for i in range(nkeys)]
    vkinds = r.sample(list(VALUE_FUNCS), r.randint(1, 3))
    cols += [("v_" + k, col(r, k, n)) for k in vkinds]
    aggs = []
    for k in vkinds:
        for f in r.sample(VALUE_FUNCS[k], r.randint(1, 3)):
            aggs.append(["%s_%s" % (k, f), "v_" + k, f])
    case = {"op": "groupby", "frame": frame_spec(cols), "keys": [c[0] for c in cols[:nkeys]],
            "dropna": r.random() < 0.5, "sort": r.random() < 0.6, "aggs": aggs}

    def ref(c):
        df = dec_frame(c["frame"])
        g = df.groupby(c["keys"], dropna=c["dropna"], sort=c["sort"])
        out = g.agg(**{a[0]: (a[1], a[2]) for a in c["aggs"]}).reset_index()
        out["size"] = g.size().values
        return enc_frame(out)
    return case, ref


def fam_sort(r):
    n = rows(r)
    nkeys = r.choice([1, 1, 2, 3])
    kinds = [r.choice(KEY_KINDS) for _ in range(nkeys)]
    cols = [("k%d" % i, col(r, k, n)) for i, k in enumerate(kinds)] + [("row", ["int64", list(range(n))])]
    case = {"op": "sort", "frame": frame_spec(cols), "by": ["k%d" % i for i in range(nkeys)],
            "ascending": [r.random() < 0.6 for _ in range(nkeys)], "na_position": r.choice(["last", "first"])}

    def ref(c):
        df = dec_frame(c["frame"])
        return enc_frame(df.sort_values(by=c["by"], ascending=c["ascending"], na_position=c["na_position"],
                                        kind="mergesort"))
    return case, ref


def fam_pivot(r):
    n = r.randint(0, 9)
    ik, ck = r.choice(KEY_KINDS), r.choice(KEY_KINDS)
    if r.random() < 0.5:
        vk = r.choice(["int", "float", "bool"])
        cols = [("i", col(r, ik, n, r.randint(1, 4))), ("c", col(r, ck, n, r.randint(1, 3))), ("v", col(r, vk, n))]
        case = {"op": "pivot_table", "frame": frame_spec(cols), "index": "i", "columns": "c", "values": "v",
                "aggfunc": r.choice(["sum", "mean", "min", "max", "count", "median", "first", "last", "nunique"]),
                "fill": r.choice([None, None, 0, 0.5])}

        def ref(c):
            out = dec_frame(c["frame"]).pivot_table(index="i", columns="c", values="v", aggfunc=c["aggfunc"],
                                                    fill_value=c["fill"])
            out.columns = [str(x) for x in out.columns]
            out.columns.name = None
            out.index.name = None
            return enc_frame(out)
        return case, ref
    vk = r.choice(["int", "float", "str"])
    cols = [("i", col(r, ik, n, r.randint(1, 6))), ("c", col(r, ck, n, r.randint(1, 4))), ("v", col(r, vk, n))]
    case = {"op": "pivot", "frame": frame_spec(cols), "index": "i", "columns": "c", "values": "v"}

    def ref(c):
        out = dec_frame(c["frame"]).pivot(index="i", columns="c", values="v")
        out.columns = [str(x) for x in out.columns]
        out.index.name = None
        return enc_frame(out)
    return case, ref


def fam_value_counts(r):
    n = rows(r)
    kind = r.choice(["int", "float", "str", "bool", "datetime", "object", "flags"])
    dtype, values = col(r, kind, n)
    case = {"op": "value_counts", "dtype": dtype, "values": values, "dropna": r.random() < 0.5,
            "normalize": r.random() < 0.3, "ascending": r.random() < 0.3}

    def ref(c):
        s = dec_column(c["dtype"], c["values"]).value_counts(dropna=c["dropna"], normalize=c["normalize"],
                                                            ascending=c["ascending"])
        name = "proportion" if c["normalize"] else "count"
        return {"columns": [["v"] + enc_column(pd.Series(s.index)), [name] + enc_column(pd.Series(s.values))],
                "rows": len(s)}
    return case, ref


def fam_nunique(r):
    n = r.randint(0, 12)
    kind = r.choice(["int", "float", "str", "bool", "datetime", "object", "flags"])
    dtype, values = col(r, kind, n)
    case = {"op": "nunique", "dtype": dtype, "values": values, "dropna": r.random() < 0.5}

    def ref(c):
        s = dec_column(c["dtype"], c["values"])
        return {"nunique": int(s.nunique(dropna=c["dropna"])), "unique": enc_column(pd.Series(s.unique()))}
    return case, ref


DIGITS = "0123456789"


def rnd_number_text(r):
    c = r.random()
    if c < 0.15:
        return r.choice(["inf", "-inf", "+inf", "Infinity", "-INFINITY", "nan", "NaN", " inf", "inf ", "1e400",
                         "-1e400", "1e-400", "2e308", "1.7976931348623157e308", "4.9e-324", "-0", "+0", "-0.0",
                         "0x10", "1_000", "1,5", ".", "-", "e5", "1e", "1e+", " ", "", "abc", "٣", "1.5.2",
                         "9223372036854775807", "9223372036854775808", "-9223372036854775808",
                         "-9223372036854775809", "18446744073709551615", "18446744073709551616",
                         "99999999999999999999999", "0.30000000000000004"])
    sign = r.choice(["", "", "-", "+"])
    intpart = "".join(r.choice(DIGITS) for _ in range(r.choice([0, 1, 1, 2, 3, 5, 10, 17, 19, 20, 25])))
    s = sign + intpart
    if r.random() < 0.5:
        s += "." + "".join(r.choice(DIGITS) for _ in range(r.choice([0, 1, 2, 5, 16, 20])))
    if r.random() < 0.3:
        s += r.choice("eE") + r.choice(["", "-", "+"]) + str(r.choice([0, 1, 5, 22, 23, 200, 300, 308, 309, 320, 330]))
    if r.random() < 0.15:
        s = r.choice([" ", "\t", "  "]) + s
    if r.random() < 0.15:
        s = s + r.choice([" ", "\n", "  "])
    return s


def fam_to_numeric(r):
    n = r.randint(0, 6)
    if r.random() < 0.75:
        values = [None if r.random() < 0.08 else rnd_number_text(r) for _ in range(n)]
        dtype = "str"
    else:
        pool = [1, -2, 0, 2.5, True, False, None, {"$": "nan"}, "7", "1.5", "x", [], [1], {}, 2**63, 2**64 - 1,
                "-0", -(2**63)]
        values = [r.choice(pool) for _ in range(n)]
        dtype = "object"
    case = {"op": "to_numeric", "dtype": dtype, "values": values, "errors": r.choice(["raise", "coerce", "ignore"])}

    def ref(c):
        return enc_column(pd.to_numeric(dec_column(c["dtype"], c["values"]), errors=c["errors"]))
    return case, ref


def fam_corr(r):
    n = r.randint(0, 8)
    k = r.randint(1, 4)
    cols = []
    for i in range(k):
        kind = r.choice(["float", "float", "int", "bool"])
        if kind == "float":
            vals = [r.choice([None, "inf", "-inf"]) if r.random() < 0.12 else round(r.uniform(-50, 50), 2)
                    for _ in range(n)]
            cols.append(("c%d" % i, ["float64", vals]))
        else:
            cols.append(("c%d" % i, col(r, kind, n, r.randint(1, 5))))
    if n and r.random() < 0.5:
        # Two columns alone (Series.corr): rows missing on either side left out, infinities kept.
        a, b = r.choice(cols)[0], r.choice(cols)[0]
        case = {"op": "series_corr", "frame": frame_spec(cols), "a": a, "b": b}

        def ref(c):
            df = dec_frame(c["frame"])
            return enc_float(df[c["a"]].corr(df[c["b"]]))
        return case, ref
    case = {"op": "corr", "frame": frame_spec(cols)}

    def ref(c):
        return enc_frame(dec_frame(c["frame"]).corr())
    return case, ref


def fam_rolling(r):
    n = rows(r)
    kind = r.choice(["float", "float", "int", "bool", "datetime", "span", "str"])
    if kind == "float":
        vals = [r.choice([None, "inf", "-inf", 1.5, 0.1]) if r.random() < 0.25 else round(r.uniform(-20, 20), r.choice([0, 1, 3]))
                for _ in range(n)]
        dtype = "float64"
    else:
        dtype, vals = col(r, kind, n)
    # Each of shift, diff and cumsum answers or fails on its own (date-times differ by time spans, their
    # running sums fail).
    if r.random() < 0.2:
        case = {"op": "window", "dtype": dtype, "values": vals, "periods": r.randint(-3, 3)}

        def ref(c):
            s = dec_column(c["dtype"], c["values"])
            out = {}
            for name, f in (("shift", lambda: s.shift(c["periods"])), ("diff", lambda: s.diff(c["periods"])),
                            ("cumsum", s.cumsum)):
                try:
                    out[name] = enc_column(f())
                except Exception as e:
                    out[name] = {"error": type(e).__name__}
            return out
        return case, ref
    window = r.randint(1, 5)
    minp = r.choice([None, None] + list(range(0, window + 1)))
    case = {"op": "rolling", "dtype": dtype, "values": vals, "window": window, "min_periods": minp,
            "func": r.choice(["sum", "mean", "min", "max", "count", "std", "var"])}

    def ref(c):
        s = dec_column(c["dtype"], c["values"])
        return enc_column(getattr(s.rolling(c["window"], min_periods=c["min_periods"]), c["func"])().astype(float))
    return case, ref


def fam_span_reduce(r):
    n = rows(r)
    dtype, vals = col(r, "span", n)
    case = {"op": "span_reduce", "dtype": dtype, "values": vals}

    def ref(c):
        s = dec_column(c["dtype"], c["values"])
        out = {}
        for name in ("sum", "min", "max"):
            try:
                v = getattr(s, name)()
                out[name] = None if pd.isna(v) else int(v.value)
            except Exception as e:
                out[name] = {"error": type(e).__name__}
        return out
    return case, ref


def fam_describe(r):
    n = r.randint(0, 9)
    if r.random() < 0.6:
        kinds = [r.choice(["int", "float", "float", "bool", "str"]) for _ in range(r.randint(1, 3))]
    else:
        kinds = [r.choice(["str", "object", "flags", "bool"]) for _ in range(r.randint(1, 2))]
    cols = [("c%d" % i, col(r, k, n)) for i, k in enumerate(kinds)]
    case = {"op": "describe", "frame": frame_spec(cols)}

    def ref(c):
        d = dec_frame(c["frame"]).describe()
        return {"frame": enc_frame(d), "text": d.to_string()}
    return case, ref


def fam_quantile(r):
    n = r.randint(0, 10)
    kind = r.choice(["float", "float", "int"])
    dtype, vals = col(r, kind, n, r.randint(1, 8))
    if kind == "float":
        vals = [v for v in vals if v not in ("inf", "-inf")]
    qs = sorted(r.choice([0.0, 0.1, 0.25, 0.333, 0.5, 0.75, 0.9, 0.99, 1.0, round(r.random(), 3)]) for _ in range(3))
    case = {"op": "quantile", "dtype": dtype, "values": vals, "q": qs}

    def ref(c):
        s = dec_column(c["dtype"], c["values"])
        return {"quantiles": [enc_float(x) for x in s.quantile(c["q"]).tolist()], "mean": enc_float(s.mean()),
                "std": enc_float(s.std()), "median": enc_float(s.median()), "skew": enc_float(s.skew())}
    return case, ref


def fam_text(r):
    n = r.randint(0, 6)
    if r.random() < 0.4:
        kind = r.choice(["int", "float", "str", "bool", "datetime", "object", "listy"])
        if kind == "listy":
            pool = [[1, "x"], {"k": None, "j": [1.5, "a\tb"]}, [], [[["d", 1.0]]], "s", 2.5, None, [None, True]]
            dtype, vals = "object", [r.choice(pool) for _ in range(n)]
        else:
            dtype, vals = col(r, kind, n)
        case = {"op": "astype_str", "dtype": dtype, "values": vals}

        def ref(c):
            return [str(x) for x in dec_column(c["dtype"], c["values"]).astype(str).tolist()]
        return case, ref
    kinds = [r.choice(["int", "float", "float", "str", "bool", "datetime", "object", "listy"])
             for _ in range(r.randint(1, 3))]
    listy = [[1, "x"], {"k": None, "j": [1.5, "a\tb"]}, [], [[["d", 1.0]]], "s", 2.5, None, [None, True]]
    cols = [("c%d" % i if r.random() < 0.8 else r.choice(["name", "İ", "a b"]) + str(i),
             ["object", [r.choice(listy) for _ in range(n)]] if k == "listy" else col(r, k, n))
            for i, k in enumerate(kinds)]
    spec = frame_spec(cols)
    if r.random() < 0.4 and n:
        spec["index"] = col(r, r.choice(["int", "float", "str", "datetime", "object"]), n)
    case = {"op": "text", "frame": spec}

    def ref(c):
        df = dec_frame(c["frame"])
        return {"to_string": df.to_string(), "to_string_noindex": df.to_string(index=False),
                "to_string_2f": df.to_string(float_format=lambda x: f"{x:.2f}"), "to_html": df.to_html(),
                "to_html_noindex": df.to_html(index=False), "to_csv": df.to_csv(),
                "to_csv_noindex": df.to_csv(index=False)}
    return case, ref


def fam_round(r):
    n = r.randint(0, 8)
    kind = r.choice(["float", "float", "int"])
    if kind == "float":
        vals = [r.choice([None, "inf", 2.5, 0.125, -0.5, 1234.5, 0.285, 1.005]) if r.random() < 0.3
                else r.uniform(-1000, 1000) for _ in range(n)]
        dtype = "float64"
    else:
        dtype, vals = col(r, "int", n)
    case = {"op": "round", "dtype": dtype, "values": vals, "decimals": r.randint(-3, 4)}

    def ref(c):
        return enc_column(dec_column(c["dtype"], c["values"]).round(c["decimals"]))
    return case, ref


MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
FULL = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
        "November", "December"]


def rnd_date_text(r, layout):
    y, m, d = r.randint(1970, 2037), r.randint(1, 12), r.randint(1, 28)
    if r.random() < 0.05:
        d = 31
    hh, mm, ss = r.randint(0, 23), r.randint(0, 59), r.randint(0, 59)
    # Fractions of 1 to 9 digits: the library keeps nanoseconds in year-first layouts only.
    frac = "".join(r.choice("0123456789") for _ in range(r.choice([1, 3, 6, 7, 9])))
    t = r.choice(["", "", " %02d:%02d" % (hh, mm), " %02d:%02d:%02d" % (hh, mm, ss),
                  " %02d:%02d:%02d.%03d" % (hh, mm, ss, r.randint(0, 999)),
                  " %02d:%02d:%02d%s%s" % (hh, mm, ss, r.choice([".", ".", ","]), frac)])
    if layout == "iso":
        return "%04d-%02d-%02d" % (y, m, d) + (t.replace(" ", r.choice([" ", "T"]), 1) if t else "")
    if layout == "compact":
        return "%04d%02d%02d" % (y, m, d)
    if layout == "slash_ymd":
        return "%04d/%02d/%02d" % (y, m, d) + t
    if layout == "mdy":
        return "%02d/%02d/%04d" % (m, d, y) + t
    if layout == "dmy_dot":
        return "%02d.%02d.%04d" % (d, m, y) + t
    if layout == "named_mdy":
        return "%s %d, %04d" % (MONTHS[m - 1], d, y)
    if layout == "named_dmy":
        return "%d %s %04d" % (d, FULL[m - 1], y)
    if layout == "two_digit":
        return "%02d/%02d/%02d" % (m, d, y % 100)
    if layout == "offset":
        return "%04d-%02d-%02dT%02d:%02d:%02d%s" % (y, m, d, hh, mm, ss, r.choice(["Z", "+03:00", "-0500", "+01"]))
    return r.choice(["not a date", "2024-02-30", "2024-13-01", "", "NaT", "nan", "None", "31/31/2024"])


LAYOUTS = ["iso", "iso", "compact", "slash_ymd", "mdy", "dmy_dot", "named_mdy", "named_dmy", "two_digit", "offset",
           "junk"]


def fam_to_datetime(r):
    n = r.randint(1, 5)
    main = r.choice(LAYOUTS)
    layouts = [main if r.random() < 0.8 else r.choice(LAYOUTS) for _ in range(n)]
    vals = [None if r.random() < 0.08 else rnd_date_text(r, l) for l in layouts]
    case = {"op": "to_datetime", "dtype": "str", "values": vals, "errors": "coerce", "dayfirst": r.random() < 0.2,
            "layouts": layouts}

    def ref(c):
        column = parse_dates(c["values"], c["dayfirst"])
        singles = [parse_dates([v], c["dayfirst"])[1][0] for v in c["values"]]
        return {"column": column, "singles": singles}
    return case, ref


def parse_dates(values, dayfirst):
    if True:
        s = dec_column("str", values)
        c = {"dayfirst": dayfirst}
        try:
            out = pd.to_datetime(s, errors="coerce", dayfirst=c["dayfirst"])
            if getattr(out.dtype, "tz", None) is not None:
                out = out.dt.tz_convert("UTC").dt.tz_localize(None)
            elif out.dtype == object:
                raise TypeError("mixed offsets")
        except Exception:
            out = pd.Series([pd.to_datetime(t, utc=True, errors="coerce", dayfirst=c["dayfirst"]) for t in s])
            out = pd.Series(pd.DatetimeIndex([x.tz_convert("UTC").tz_localize(None) if not pd.isna(x) else pd.NaT
                                              for x in out]))
        return enc_column(pd.Series(out).astype("datetime64[ns]"))


def fam_combine(r):
    n = r.randint(0, 8)
    c = r.random()
    kinds = [r.choice(KEY_KINDS) for _ in range(2)]
    cols = [("a", col(r, kinds[0], n, r.randint(1, 3))), ("b", col(r, kinds[1], n, r.randint(1, 3))),
            ("v", col(r, r.choice(["int", "float", "str"]), n))]
    if c < 0.3:
        case = {"op": "drop_duplicates", "frame": frame_spec(cols), "subset": r.choice([["a"], ["a", "b"], []]),
                "keep": r.choice(["first", "last", "none"])}

        def ref(c):
            df = dec_frame(c["frame"])
            keep = {"first": "first", "last": "last", "none": False}[c["keep"]]
            return enc_frame(df.drop_duplicates(subset=c["subset"] or None, keep=keep))
        return case, ref
    if c < 0.55:
        m = r.randint(0, 6)
        right = [("a", col(r, kinds[0], m, r.randint(1, 3))), ("w", col(r, r.choice(["int", "float", "str"]), m))]
        if r.random() < 0.3:
            right.append(("v", col(r, "int", m)))
        case = {"op": "merge", "left": frame_spec(cols), "right": frame_spec(right), "on": ["a"],
                "how": r.choice(["left", "inner"])}

        def ref(c):
            return enc_frame(dec_frame(c["left"]).merge(dec_frame(c["right"]), on=c["on"], how=c["how"]))
        return case, ref
    if c < 0.8:
        case = {"op": "melt", "frame": frame_spec(cols), "id_vars": ["a"], "value_vars": r.choice([["b", "v"], ["v"], ["b"]])}

        def ref(c):
            return enc_frame(dec_frame(c["frame"]).melt(id_vars=c["id_vars"], value_vars=c["value_vars"]))
        return case, ref
    if c < 0.9:
        other = [("b", col(r, r.choice(KEY_KINDS), 2)), ("x", col(r, "int", 2))]
        case = {"op": "concat", "frames": [frame_spec(cols), frame_spec(other)], "ignore_index": r.random() < 0.5}

        def ref(c):
            return enc_frame(pd.concat([dec_frame(f) for f in c["frames"]], ignore_index=c["ignore_index"]))
        return case, ref
    dtype, vals = col(r, r.choice(KEY_KINDS), n)
    case = {"op": "astype_object", "dtype": dtype, "values": vals}

    def ref(c):
        return enc_column(dec_column(c["dtype"], c["values"]).astype(object))
    return case, ref


FAMILIES = {
    "groupby": fam_groupby, "sort": fam_sort, "pivot": fam_pivot, "value_counts": fam_value_counts,
    "nunique": fam_nunique, "to_numeric": fam_to_numeric, "corr": fam_corr, "rolling": fam_rolling,
    "describe": fam_describe, "quantile": fam_quantile, "text": fam_text, "round": fam_round,
    "to_datetime": fam_to_datetime, "combine": fam_combine, "span_reduce": fam_span_reduce,
}

# ---------------------------------------------------------------- comparison


NEAR = [0]  # cases equal only within the float tolerance


class Diff(Exception):
    def __init__(self, cls, detail):
        super().__init__(cls)
        self.cls, self.detail = cls, detail


ABSOLUTE = [False]  # correlations: bounded by 1, compared within 1e-12 absolute (rounding near 0)


def same_float(a, b, near):
    if a == b:
        if isinstance(a, float) and a == 0 and math.copysign(1, a) != math.copysign(1, b):
            raise Diff("signed zero", (a, b))
        return
    if isinstance(a, (int, float)) and isinstance(b, (int, float)) and not isinstance(a, bool) and not isinstance(b, bool):
        if abs(a - b) <= 1e-12 * (1.0 if ABSOLUTE[0] else max(abs(a), abs(b))):
            near.append((a, b))
            return
    raise Diff("value", (a, b))


def compare(want, got, path, near):
    if isinstance(want, dict) and isinstance(got, dict):
        if set(want) != set(got):
            raise Diff("keys " + path, (sorted(want), sorted(got)))
        for k in want:
            compare(want[k], got[k], path + "." + k, near)
        return
    if isinstance(want, list) and isinstance(got, list):
        if len(want) != len(got):
            raise Diff("length " + path, (len(want), len(got)))
        for i, (a, b) in enumerate(zip(want, got)):
            compare(a, b, path, near)
        return
    if isinstance(want, bool) or isinstance(got, bool):
        if want is got or (isinstance(want, bool) and isinstance(got, bool) and want == got):
            return
        raise Diff("value " + path, (want, got))
    if isinstance(want, (int, float)) and isinstance(got, (int, float)):
        if isinstance(want, int) != isinstance(got, int) and path.endswith(".object"):
            raise Diff("int or float " + path, (want, got))
        try:
            same_float(want, got, near)
        except Diff as d:
            raise Diff(d.cls + " " + path, d.detail)
        return
    if want != got:
        raise Diff(("text " if isinstance(want, str) and isinstance(got, str) else "value ") + path, (want, got))


def normalise_frame(f):
    """A frame answer with default labels made explicit, columns as dicts."""
    if not isinstance(f, dict) or "columns" not in f:
        return f
    n = f.get("rows")
    out = {"columns": [{"name": c[0], "dtype": c[1], c[1] if c[1] in ("object",) else "values": c[2]}
                       for c in f["columns"]], "rows": n}
    idx = f.get("index")
    if n == 0:
        idx = None  # the labels of no rows: their type is the library's accident (object, int64)
    elif idx is None and n is not None:
        idx = ["int64", list(range(n))]
    if idx is not None:
        out["index"] = {"dtype": idx[0], idx[0] if idx[0] == "object" else "values": idx[1]}
    return out


def normalise(ans):
    if isinstance(ans, dict) and "columns" in ans:
        return normalise_frame(ans)
    if isinstance(ans, dict):
        return {k: normalise(v) for k, v in ans.items()}
    if isinstance(ans, list) and len(ans) == 2 and isinstance(ans[0], str) and ans[0] in DTYPES_ALL:
        return {"dtype": ans[0], ans[0] if ans[0] == "object" else "values": ans[1]}
    return ans


DTYPES_ALL = {"int64", "uint64", "float64", "bool", "datetime64[ns]", "timedelta64[ns]", "str", "object"}

# Differences the frame keeps on purpose: (name, why, test on (case, library answer, frame answer)).


def walk(x):
    if isinstance(x, dict):
        for v in x.values():
            yield from walk(v)
    elif isinstance(x, list):
        for v in x:
            yield from walk(v)
    else:
        yield x


def has_none_and_nan(values):
    return any(v is None for v in values) and any(v == {"$": "nan"} or v == {"$": "nat"} for v in values)


def uint_as_float(want):
    """The library's uint64 answers as the float64 the frame gives."""
    if isinstance(want, list) and len(want) == 2 and want[0] == "uint64":
        return ["float64", [float(v) for v in want[1]]]
    return want


def corr_clipped(case, want, got):
    if case["op"] != "corr" or "ok" not in got:
        return False
    w = [v for c in want["columns"] for v in c[2]]
    g = [v for c in got["ok"]["columns"] for v in c[2]]
    if len(w) != len(g):
        return False
    clipped = False
    for a, b in zip(w, g):
        if isinstance(a, float) and abs(a) > 1 and b == math.copysign(1.0, a):
            clipped = True
        elif a != b and not (isinstance(a, float) and isinstance(b, float) and abs(a - b) <= 1e-12 * max(abs(a), abs(b))):
            return False
    return clipped


def layouts_mixed(case):
    ls = [l for l, v in zip(case.get("layouts", []), case["values"]) if v is not None and l != "junk"]
    return len(set(ls)) > 1


KEPT = [
    ("unsigned as float64",
     "integers beyond int64 become float64: the frame has no unsigned column type",
     lambda c, w, g, v: c["op"] == "to_numeric" and isinstance(w, list) and w and w[0] == "uint64"),
    ("None apart from NaN",
     "one missing value: the library keeps None and NaN apart in unique, nunique, value_counts and "
     "drop_duplicates (not in group-by or merge); the frame counts them as one there too",
     lambda c, w, g, v: any(has_none_and_nan(x[1]) for x in columns_of(c)) and c["op"] in (
         "nunique", "value_counts", "drop_duplicates")),
    ("text extremes skip missing values",
     "group min/max over texts beside missing values skip them; the library raises TypeError comparing "
     "the texts with the filler it puts in place of NaN",
     lambda c, w, g, v: text_extreme_raises(c, w, g)),
    ("date-time medians skip NaT",
     "a group median of date-times leaves NaT out; the library sorts NaT in as the smallest value (the median of "
     "[0, 2024-01-01, NaT] is 1970-01-01, of [2024-01-01, NaT] a day in 1823)",
     lambda c, w, g, v: nat_median(c, w, g)),
    ("date-time variance refused",
     "a group variance of date-times raises TypeError as the standard deviation does; the library casts the "
     "variance in squared nanoseconds back to a date-time (0 for equal values, NaT beyond the range)",
     lambda c, w, g, v: date_variance(c, w, g)),
    ("bool and numbers concatenate to object",
     "concatenating bool with int64 or float64 columns gives object (the library's 1.5 coerces the booleans "
     "to numbers in some orders, deprecated there; its later versions give object as the frame does)",
     lambda c, w, g, v: bool_int_concat(c, w, g)),
    ("dayfirst keeps ISO order",
     "under dayfirst a year-first text stays year-month-day (the library swaps '2024-13-01' into 13 January)",
     lambda c, w, g, v: False),
    ("rolling variance never negative",
     "a rolling variance that rounding drives below zero is 0 (its std 0); the library reports the negative "
     "value (and NaN for the std)",
     lambda c, w, g, v: negative_variance(c, w, g)),
    ("missing-only object blocks",
     "in a merge, text and object columns the library stores together and that hold nothing but missing "
     "values come out filled with the first one's None or NaN (a side effect of its storage); the frame "
     "keeps each cell's own missing value",
     lambda c, w, g, v: c["op"] in ("merge", "concat") and "ok" in g and none_nan_equal(w, g["ok"])),
    ("texts beside NaT stay texts",
     "melting a NaT beside texts keeps the texts; the library's constructor can read them as time spans "
     "('9' as '0 days 00:00:00.000000009') or an empty text as NaT",
     lambda c, w, g, v: c["op"] == "melt" and nat_texts(c, w, g)),
    ("which zero among equal zeros",
     "an extreme or quantile over values holding both 0.0 and -0.0 may come out with the other zero's sign "
     "(the library's selection order among equal values)",
     lambda c, w, g, v: v[0].startswith("signed zero") and both_zeros(c)),
    ("empty left merge keeps column order",
     "a merge of an empty left frame keeps the key column where it stands (the library moves it behind the "
     "left frame's other columns)",
     lambda c, w, g, v: c["op"] == "merge" and not c["left"]["columns"][0][2] and sorted(
         x[0] for x in w["columns"]) == sorted(x[0] for x in g["ok"]["columns"])),
    ("corr clipped to [-1, 1]",
     "rounding carries the library's correlation past ±1 (-1.0000000000000002); the frame clips",
     lambda c, w, g, v: corr_clipped(c, w, g)),
    ("date-time running sums refused",
     "cumsum of date-times raises TypeError; the library's 1.5 adds the nanoseconds since 1970 up, NaT's "
     "among them, into dates of no meaning (its later versions raise TypeError too)",
     lambda c, w, g, v: date_cumsum(c, w, g)),
    ("span arithmetic exact, failing past the range",
     "sums of time spans are exact (the library's goes through float64: 2^53 + 1 ns plus 1 ns is 2^53) and "
     "every span sum, running sum and difference past the 64-bit range fails with ValueError('overflow in "
     "timedelta operation'); the library's group and running sums and differences wrap silently",
     lambda c, w, g, v: span_window(c, w, g) == "exact" or span_reduce_exact(c, w, g) or span_group_overflow(c, w, g)),
    ("span running sums skip NaT",
     "a running sum of time spans passes over NaT, which stays NaT; the library's adds NaT's raw value in",
     lambda c, w, g, v: span_window(c, w, g) == "skip"),
    ("span medians skip NaT",
     "a group median of time spans leaves NaT out, as for date-times; the library sorts NaT in as the smallest",
     lambda c, w, g, v: nat_median(c, w, g, "timedelta64[ns]")),
    ("text moments refused",
     "a group mean, median, standard deviation or variance of texts raises TypeError, also where the texts "
     "read as numbers; the library converts a single text and concatenates several (['10', '2.5'] has the "
     "mean 51.25), and its standard deviation raises ValueError",
     lambda c, w, g, v: text_moments(c, w, g)),
    ("std leaves missing keys out",
     "a group standard deviation never converts the values of rows whose key is missing (they belong to no "
     "group); the library converts the whole column for it and raises on a text there",
     lambda c, w, g, v: std_beside_missing_keys(c, w, g)),
    ("text windows refused",
     "rolling windows, running sums and differences of texts raise TypeError; the library reads texts that "
     "look like numbers in windows and concatenates them in running sums",
     lambda c, w, g, v: text_windows(c, w, g)),
    ("first value decides the layout",
     "to_datetime reads a column in the layout of its first text (the library reads each text on its own)",
     lambda c, w, g, v: False),
    ("two-digit years pivot at 69",
     "to_datetime reads two-digit years 00-68 as 20xx and 69-99 as 19xx (the library pivots around today)",
     lambda c, w, g, v: False),
]


def text_extreme_raises(case, want, got):
    """The library's min/max over texts beside missing values raise comparing text with its filler."""
    err = want.get("error") if isinstance(want, dict) else None
    if case["op"] != "groupby" or not err or err[0] != "TypeError" or "not supported between" not in err[1]:
        return False
    return any(a[2] in ("min", "max") and a[1] in ("v_str", "v_numobj") for a in case["aggs"])


def nat_median(case, want, got, dtype="datetime64[ns]"):
    """Group medians of date-times or spans beside NaT: the library sorts NaT in as the smallest value."""
    if case["op"] != "groupby" or "ok" not in got or "columns" not in want:
        return False
    cols = {c[0]: c for c in case["frame"]["columns"]}
    # Medians of both kinds beside NaT are left to the frame; one of them of the kind asked for.
    medians = [a[0] for a in case["aggs"] if a[2] == "median" and cols[a[1]][1] in ("datetime64[ns]", "timedelta64[ns]")
               and None in cols[a[1]][2]]
    if not any(cols[a[1]][1] == dtype for a in case["aggs"] if a[0] in medians):
        return False
    mine = {c[0]: c for c in got["ok"]["columns"]}
    patched = dict(want, columns=[mine[c[0]] if c[0] in medians and c[0] in mine else c for c in want["columns"]])
    try:
        compare(normalise(patched), normalise(got["ok"]), "", [])
    except Diff:
        return False
    return True


I8MAX = 2**63 - 1


def span_window_mine(case):
    """diff and cumsum of a span column as the frame's rules give them: exact, NaT passed over in running
    sums, ValueError past the 64-bit range."""
    vals, p, n = case["values"], case["periods"], len(case["values"])
    diff = [vals[i] - vals[i - p] if 0 <= i - p < n and vals[i] is not None and vals[i - p] is not None else None
            for i in range(n)]
    running, total, over = [], 0, False
    for v in vals:
        if v is not None:
            total += v
            over |= abs(total) > I8MAX
        running.append(None if v is None else total)
    as_answer = lambda xs, bad: {"error": "ValueError"} if bad else ["timedelta64[ns]", xs]
    return (as_answer(diff, any(x is not None and abs(x) > I8MAX for x in diff)), as_answer(running, over))


def span_window(case, want, got):
    """A window over spans answered by the frame's rules: "exact" where one of them fails past the range,
    "skip" where only NaT in a running sum differs; None otherwise."""
    if case["op"] != "window" or case["dtype"] != "timedelta64[ns]" or "ok" not in got:
        return None
    g = got["ok"]
    diff, cumsum = span_window_mine(case)
    if normalise(want["shift"]) != normalise(g["shift"]) or normalise(diff) != normalise(g["diff"]) or \
            normalise(cumsum) != normalise(g["cumsum"]):
        return None
    return "exact" if "error" in diff or "error" in cumsum else "skip"


def span_reduce_exact(case, want, got):
    if case["op"] != "span_reduce" or "ok" not in got:
        return False
    present = [v for v in case["values"] if v is not None]
    total = sum(present)
    mine = {"sum": {"error": "ValueError"} if abs(total) > I8MAX else total,
            "min": min(present) if present else None, "max": max(present) if present else None}
    return got["ok"] == mine


def span_group_overflow(case, want, got):
    """The frame fails on a group whose exact span sum passes the range (the library's wraps)."""
    if case["op"] != "groupby" or "error" not in got or "overflow in timedelta operation" not in got["error"][1]:
        return False
    cols = {c[0]: c for c in case["frame"]["columns"]}
    sums = [a[1] for a in case["aggs"] if a[2] == "sum" and cols[a[1]][1] == "timedelta64[ns]"]
    df = dec_frame(case["frame"])
    g = df.groupby(case["keys"], dropna=case["dropna"], sort=case["sort"])
    exact = lambda x: sum(int(v.value) for v in x if not pd.isna(v))
    return any(abs(t) > I8MAX for name in sums for t in g[name].agg(exact).tolist())


def has_text(values):
    return any(isinstance(v, str) for v in values)


def text_moments(case, want, got):
    if case["op"] != "groupby" or "error" not in got or got["error"][0] != "TypeError":
        return False
    if "error" in want and want["error"][0] == "TypeError":
        return False
    cols = {c[0]: c for c in case["frame"]["columns"]}
    return any(a[2] in ("mean", "median", "std", "var") and has_text(cols[a[1]][2]) for a in case["aggs"])


def std_beside_missing_keys(case, want, got):
    """The library's std converted a value of a row whose key is missing; the frame's answer is the library's
    with the general values of those rows made missing (they belong to no group either way)."""
    if case["op"] != "groupby" or not case["dropna"] or "ok" not in got or "error" not in want:
        return False
    if want["error"][0] != "ValueError" or not any(a[2] == "std" for a in case["aggs"]):
        return False
    df = dec_frame(case["frame"])
    keyless = df[case["keys"]].isna().any(axis=1)
    for name in {a[1] for a in case["aggs"]}:
        if df[name].dtype == object:
            df.loc[keyless, name] = np.nan
    try:
        g = df.groupby(case["keys"], dropna=True, sort=case["sort"])
        out = g.agg(**{a[0]: (a[1], a[2]) for a in case["aggs"]}).reset_index()
        out["size"] = g.size().values
        compare(normalise(json.loads(json.dumps(enc_frame(out), default=str))), normalise(got["ok"]), "", [])
    except Exception:
        return False
    return True


def text_windows(case, want, got):
    if case["op"] not in ("rolling", "window") or case["dtype"] != "str":
        return False
    if case["op"] == "rolling":
        return "error" in got and got["error"][0] == "TypeError"
    if "ok" not in got:
        return False
    g = got["ok"]
    return g["cumsum"] == g["diff"] == {"error": "TypeError"} and normalise(want["shift"]) == normalise(g["shift"])


def date_variance(case, want, got):
    if case["op"] != "groupby" or "error" not in got or got["error"][0] != "TypeError" or "columns" not in want:
        return False
    cols = {c[0]: c for c in case["frame"]["columns"]}
    return any(a[2] == "var" and cols[a[1]][1] == "datetime64[ns]" for a in case["aggs"])


def date_cumsum(case, want, got):
    """A window over date-times equal but for the running sum, which the frame refuses."""
    if case["op"] != "window" or case["dtype"] != "datetime64[ns]" or "ok" not in got:
        return False
    g = got["ok"]
    return g.get("cumsum") == {"error": "TypeError"} and "error" not in want["cumsum"] and all(
        normalise(want[k]) == normalise(g[k]) for k in ("shift", "diff"))


def bool_int_concat(case, want, got):
    if case["op"] != "concat" or "ok" not in got:
        return False
    wcols = {c[0]: c for c in want["columns"]}
    for c in got["ok"]["columns"]:
        w = wcols.get(c[0])
        bools = any(x[0] == c[0] and x[1] == "bool" for f in case["frames"] for x in f["columns"])
        if w and w[1] in ("int64", "float64") and c[1] in ("object", "str") and bools:
            return True
    return False


def negative_variance(case, want, got):
    if case["op"] != "rolling" or case["func"] not in ("var", "std") or "ok" not in got:
        return False
    w, g = want[1], got["ok"][1]
    bad = [(a, b) for a, b in zip(w, g) if a != b]
    return bool(bad) and all(b == 0.0 and (a is None or a < 0) for a, b in bad)


def none_nan_equal(want, got):
    """Equal once None and NaN count as one missing value."""
    def norm(x):
        if isinstance(x, dict) and x.get("$") == "nan":
            return None
        if isinstance(x, dict):
            return {k: norm(v) for k, v in x.items()}
        if isinstance(x, list):
            return [norm(v) for v in x]
        return x
    def fix_dtype(f):
        f = norm(f)
        for c in f.get("columns", []):
            if c[1] == "object" and all(v is None or isinstance(v, str) for v in c[2]):
                c[1] = "str"
        return f
    return normalise(fix_dtype(json.loads(json.dumps(want)))) == normalise(fix_dtype(json.loads(json.dumps(got))))


def nat_texts(case, want, got):
    """The library turned texts of a melted value column into NaT or time spans."""
    if "ok" not in got:
        return False
    w = {c[0]: c for c in want["columns"]}.get("value")
    g = {c[0]: c for c in got["ok"]["columns"]}.get("value")
    if not w or not g or len(w[2]) != len(g[2]):
        return False
    diff = [(a, b) for a, b in zip(w[2], g[2]) if a != b]
    return w[1] != g[1] or (bool(diff) and all(
        isinstance(a, str) and " days " in a or a == {"$": "nat"} and b in ("", None) for a, b in diff))


def both_zeros(case):
    vals = [x for _, values in columns_of(case) for x in values if isinstance(x, float) and x == 0]
    return any(math.copysign(1, x) < 0 for x in vals) and any(math.copysign(1, x) > 0 for x in vals)


def columns_of(case):
    out = []
    if "values" in case:
        out.append((case.get("dtype"), case["values"]))
    for key in ("frame", "left", "right"):
        if key in case:
            out += [(cc[1], cc[2]) for cc in case[key]["columns"]]
    return out


def judge(case, want, got):
    """None when equal, else (class, detail, kept name or None)."""
    want_n = uint_as_float(want) if "error" not in want else want
    if "error" in want or "error" in got:
        if "error" in want and "error" in got:
            if want["error"][0] != got["error"][0]:
                return ("error type", (want["error"], got["error"]))
            return None
        cls = "library raises" if "error" in want else "frame raises"
        return (cls, (want.get("error"), got.get("error")))
    near = []
    ABSOLUTE[0] = case["op"] in ("corr", "series_corr")
    if case["op"] == "to_datetime":
        return judge_dates(case, want_n["ok"], got["ok"])
    if case["op"] == "span_reduce":  # nanoseconds, exactly
        return None if want_n["ok"] == got["ok"] else ("value", (want_n["ok"], got["ok"]))
    try:
        compare(normalise(want_n["ok"]), normalise(got["ok"]), "", near)
    except Diff as d:
        return (d.cls, d.detail)
    if near and case["op"] == "corr" and all(
            isinstance(a, float) and abs(a) > 1 and b == math.copysign(1.0, a) for a, b in near):
        return ("clipped", near, "corr clipped to [-1, 1]")
    if near:
        NEAR[0] += 1
    return None


def judge_dates(case, want, got):
    """A column read differently is down to the layout rule when every text alone reads alike."""
    w, g = want["column"][1], got["column"][1]
    if w == g:
        return None
    bad = [i for i in range(len(w)) if w[i] != g[i]]
    alone = [i for i in bad if want["singles"][i] != got["singles"][i]]
    if not alone:
        return ("column layout", bad, "first value decides the layout")
    def kept(i):
        t = case["values"][i]
        if case["layouts"][i] == "two_digit":
            return "two-digit years pivot at 69"
        if case["dayfirst"] and len(t) >= 10 and t[4] in "-/" and t[:4].isdigit():
            return "dayfirst keeps ISO order"
        return None
    names = [kept(i) for i in alone]
    if all(names):
        return ("kept", alone, names[0])
    return ("value", [(case["values"][i], want["singles"][i], got["singles"][i]) for i, n in zip(alone, names)
                      if not n])


# ---------------------------------------------------------------- running


def case_ref(case):
    r = random.Random(case["seed"])
    _, ref = FAMILIES[case["family"]](r)
    return ref(case)


def make_case(family, seed):
    r = random.Random(seed)
    case, _ = FAMILIES[family](r)
    case["family"] = family
    case["seed"] = seed
    return case


def library_chunk(args):
    family, seeds = args
    res = []
    for s in seeds:
        case = make_case(family, s)
        try:
            ans = {"ok": case_ref(case)}
        except Exception as e:
            ans = {"error": [type(e).__name__, str(e)]}
        res.append(json.loads(json.dumps(ans, allow_nan=False, default=str)))
    return res


def build_driver(build, flags):
    out = os.path.join(build, "frame_diff_driver")
    src = os.path.join(HERE, "frame_driver.cpp")
    libs = [os.path.join(build, "libvx_platform_%s.a" % m) for m in ("frame", "text", "py", "os", "json")]
    newest = max(os.path.getmtime(p) for p in libs + [src])
    if os.path.exists(out) and os.path.getmtime(out) >= newest:
        return out
    pkg = subprocess.run(["pkg-config", "--libs", "icu-uc", "icu-i18n", "libpcre2-8", "minizip", "expat", "freexl"],
                         check=True, capture_output=True, text=True).stdout.split()
    cmd = ["g++", "-std=c++20"] + flags.split() + ["-I" + os.path.join(ROOT, "src"), src] + libs + pkg + [
        "-lcrypto", "-lpthread", "-o", out]
    subprocess.run(cmd, check=True)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--driver", help="a driver built already (the build's differential_*_driver), in place of compiling one")
    ap.add_argument("--cases", type=int, default=50000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--family", action="append")
    ap.add_argument("--samples", type=int, default=3)
    ap.add_argument("--cxxflags", default="-O2", help="for the driver, e.g. '-O1 -g -fsanitize=address,undefined' "
                    "with a sanitizer build's libraries")
    args = ap.parse_args()
    driver = args.driver or build_driver(os.path.abspath(args.build), args.cxxflags)
    families = args.family or list(FAMILIES)
    print("frame library %s, numpy %s; %d cases per family, seed %d" % (pd.__version__, np.__version__, args.cases,
                                                                      args.seed))
    failed = False
    totals = collections.Counter()
    for fi, family in enumerate(families):
        seeds = [args.seed * 10**9 + fi * 10**7 + i for i in range(args.cases)]
        cases = [make_case(family, s) for s in seeds]
        for i, c in enumerate(cases):
            c["id"] = i
        proc = subprocess.run([driver], input="\n".join(json.dumps(c) for c in cases) + "\n", capture_output=True,
                              text=True, check=True)
        got = [json.loads(line) for line in proc.stdout.splitlines()]
        assert len(got) == len(cases), "driver answered %d of %d" % (len(got), len(cases))
        chunks = [(family, seeds[i:i + 500]) for i in range(0, len(seeds), 500)]
        with multiprocessing.Pool(args.jobs) as pool:
            want = [a for part in pool.map(library_chunk, chunks) for a in part]
        classes = collections.defaultdict(list)
        kept = collections.defaultdict(int)
        equal = 0
        for case, w, g in zip(cases, want, got):
            verdict = judge(case, w, g)
            if verdict is None:
                equal += 1
                continue
            name = verdict[2] if len(verdict) > 2 else None
            name = name or next((k[0] for k in KEPT if k[2](case, w.get("ok", w), g, verdict)), None)
            if name:
                kept[name] += 1
            else:
                classes[verdict[0]].append((case, w, g, verdict[1]))
        mism = sum(len(v) for v in classes.values())
        near, NEAR[0] = NEAR[0], 0
        totals["cases"] += len(cases)
        totals["equal"] += equal
        totals["kept"] += sum(kept.values())
        totals["mismatch"] += mism
        print("\n%-13s %6d cases: %6d equal (%d within 1e-12 only), %5d kept differences, %5d mismatches" % (
            family, len(cases), equal, near, sum(kept.values()), mism))
        for name, count in sorted(kept.items()):
            print("   kept  %-34s %6d" % (name, count))
        for cls, items in sorted(classes.items(), key=lambda kv: -len(kv[1])):
            failed = True
            print("   MISMATCH %-31s %6d" % (cls[:31], len(items)))
            for case, w, g, detail in items[:args.samples]:
                shown = {k: v for k, v in case.items() if k not in ("id", "family", "seed")}
                print("      case   ", json.dumps(shown, ensure_ascii=False)[:700])
                print("      library", json.dumps(w, ensure_ascii=False)[:500])
                print("      frame  ", json.dumps(g.get("ok", g.get("error")), ensure_ascii=False)[:500])
                print("      first difference", json.dumps(detail, ensure_ascii=False, default=str)[:300])
    print("\nall families: %(cases)d cases, %(equal)d equal, %(kept)d kept differences, %(mismatch)d mismatches" % totals)
    print("kept differences:")
    for name, why, _ in KEPT:
        print("  %s: %s" % (name, why))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
