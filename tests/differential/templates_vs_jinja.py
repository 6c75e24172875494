#!/usr/bin/python3
# Run by hand: renders random and hand-picked templates with this engine and with Debian's
# python3-jinja2 (apt-get install python3-jinja2; scripts/install-deps lists it) and reports
# every difference, grouped. ctest runs it with a few thousand cases (differential_templates_vs_jinja).
#
#   /usr/bin/python3 tests/differential/templates_vs_jinja.py [--build build] [--cases 50000]
#   /usr/bin/python3 tests/differential/templates_vs_jinja.py -e "{{ 1 is in 'abc' }}"
#
# Differences this engine keeps on purpose (environment.h) are not counted: tuples print as
# lists, generators and ranges are lists, tojson keeps key order, integers are 64-bit (the
# engine fails, or writes a float, where a Python integer outgrows them), there are no complex numbers, an
# attribute or item of an undefined value is undefined. Error texts are compared only as "both
# failed".
import argparse
import collections
import copy
import json
import random
import re
import sys

import warnings

import jinja2

from driver_build import Driver, build_driver

warnings.filterwarnings("ignore")

CONTEXT = {
    "user": {"name": "Ada <admin>", "age": 36, "tags": ["x", "y"], "admin": True},
    "items": [{"name": "b", "price": 2.5, "qty": 3}, {"name": "a", "price": 10, "qty": 0},
              {"name": "c", "price": 1, "qty": 7}],
    "n": 7, "f": 2.0, "neg": -3, "s": "Hello World", "html": "<b>bold</b> & 'q'", "empty": [],
    "d": {"b": 1, "a": 2}, "none": None, "words": ["Tom & Jerry", "<i>x</i>", "plain"],
    "nums": [3, 1, 2, 3, 1.5], "tr": "Şehir İçi ılık ĞÜ", "big": 9007199254740993,
    "nested": [[1, 2], [3], []], "pairs": [["a", 1], ["b", 2]],
}

HAND = [
    # A minus on a literal stays outside a power worked out at run time; names set in a loop's body
    # start over each pass; a reversed undefined value is an empty list here.
    "{{ -2 ** d|length }}|{{ -2 ** 2 }}|{{ -n ** 2 }}|{{ - -2 ** n }}|{{ -0 ** 0 }}|{{ +-2.5 ** n }}",
    # A power Jinja knows before the rendering (filters and operators over literals, as far as a short
    # circuit reads) raises the negative base; any other keeps the minus of a base it knows outside.
    "{{ -7 ** 2|abs }}|{{ 2.675 * -7 ** -1|string|length }}|{{ (1 - 3) ** d|length }}|{{ -2 ** (false and n) }}"
    "|{{ -2 ** (2 if true else n) }}|{{ -2 ** [2, 2]|map('abs')|list|length }}|{{ -2 ** (n and 2) }}"
    "|{{ -2 ** ('ab'|length is even) }}|{{ -0.0 ** d|length }}|{{ -2 ** 3 ** n }}",
    "{% for x in [1, 2] %}[{{ s }}]{% set s = x %}{% macro m() %}{{ s }}{% endmacro %}{{ m() }}{% endfor %}",
    "{% if u|reverse %}T{% else %}F{% endif %}{{ u|reverse|list }}",
    "{% for x in [1] %}[{{ s }}]{% endfor %}{% macro m(b=s) %}{{ b }}{% endmacro %}{{ m() }}{% set t %}{{ s }}{% endset %}"
    "[{{ t }}]{% set s = 5 %}{{ m() }}",
    "{% for x in [1, 2] %}{% macro m(b=s) %}{{ b }}{% endmacro %}[{{ m() }}]{% set s = x %}{% endfor %}"
    "{% if n %}{% set n = 0 %}{% endif %}{% for x in [1] %}{{ n }}{% endfor %}",
    "{% macro b(x) %}<b>{{ x }}</b>{% endmacro %}{{ [b('1'), b('2')]|join(' ') }}",
    "{{ words|map('e')|join('<br>'|safe) }}",
    "{% macro b(x) %}<b>{{ x }}</b>{% endmacro %}{% set d2 = {'k': b(1)} %}{{ d2.k }}{{ dict(k=b(2)).k }}",
    "{% macro b(x) %}<b>{{ x }}</b>{% endmacro %}{% set ns = namespace(v=b(1)) %}{{ ns.v }}"
    "{% set ns.w = b(2) %}{{ ns.w }}",
    "{% macro b(x) %}<b>{{ x }}</b>{% endmacro %}{% macro m() %}{{ varargs[0] }}{{ kwargs.k }}{% endmacro %}"
    "{{ m(b(1), k=b(2)) }}",
    "{% macro b(x) %}<b>{{ x }}</b>{% endmacro %}{{ b(1) * 2 }}|{{ (b(1) ~ ' <i>').split(' ')|join('|') }}",
    "{{ [u] }}|{{ [u][0] }}|{{ {'a': u}.a }}|{{ '%s'|format(u) }}|{{ '%s' % u }}|{{ '%s,%s' % (u, 1) }}",
    # An undefined value formatted by name or shown with %r, and one urlencode reads.
    "{{ '%(a)s'|format(a=u) }}|{{ '%(a)s' % {'a': u} }}|{{ '%r'|format(u) }}|{{ '%r' % u }}|{{ '%(a)r' % {'a': u} }}"
    "|{{ '%(a)5s|%(a)-10r|%(a).2r|%(a)a' % {'a': u} }}|{{ '%s'|format(a=u) }}|{{ '%s %s'|format(u, 2) }}",
    "{{ '%s|%r'|format([u], [u]) }}|{{ '%(a)s' % {'a': [u]} }}|{{ '%r' % (u,) }}|{{ '%r'|format({'k': u}) }}",
    "{{ '%(a)d' % {'a': u} }}",
    "{{ {'a': u, 'b': [u]}|urlencode }}|{{ [(u, 1), ('k', u)]|urlencode }}|{{ u|urlencode }}|{{ [[u, [u]]]|urlencode }}",
    "{% macro m(x) %}[{{ x }}]{% endmacro %}{{ m(u) }}{{ m(x=u) }}",
    "{% for i in [1, 2] %}{% macro m() %}{{ i }}{% endmacro %}{{ m() }}{% endfor %}",
    "{% with a = 5 %}{% macro m() %}{{ a }}{% endmacro %}{{ m() }}{% endwith %}",
    "{% macro outer(y) %}{% macro inner() %}{{ y }}{% endmacro %}{{ inner() }}{% endmacro %}{{ outer(3) }}",
    "{% filter upper %}{% set x = 1 %}{% endfilter %}[{{ x }}]",
    "{% set a %}{% set x = 1 %}t{% endset %}[{{ x }}]{{ a }}",
    "{{ none|map('upper')|list }}|{{ none|select|list }}|{{ none|reject|list }}",
    "{{ [none, none]|sort }}|{{ [{'a': none}, {'a': none}]|sort(attribute='a') }}",
    "{{ ['ab', 'cd']|map(attribute='0')|list }}|{{ [{'n': 'yx'}, {'n': 'ab'}]|sort(attribute='n.0') }}",
    "{{ {1: 'a', none: 'b', 2.5: 'c', true: 'd'} }}|{{ {1: 'a'}[1] }}|{{ {1: 'a'}.get(1) }}",
    "{{ '<b>a</b> &amp; &lt;x&gt; &hellip; &#39; &copy; &eacute; &#x41; &bogus;'|striptags }}",
    "{{ 'a b  c '.split(none, 1) }}|{{ ' a b '.split(none, 1) }}",
    "{{ -0.4|round(0, 'ceil') }}|{{ -0.6|round(0, 'floor') }}|{{ 0.4|round(0, 'floor') }}",
    "{{ '%#x' % 0 }}|{{ '%#o' % 0 }}|{{ '%#X' % 0 }}|{{ '%#x' % 255 }}",
    "{{ (2**60 + 1) // 3 }}|{{ 9007199254740993 / 1 }}|{{ big / 3 }}|{{ big // 3 }}|{{ big % 10 }}",
    "{{ 1 is in 'abc' }}",
    "{{ '0x1f'|int(base=0) }}|{{ '0b11'|int(0, 0) }}|{{ '0o17'|int(0, 0) }}|{{ '010'|int(0, 0) }}",
    "{{ 1000|filesizeformat }}|{{ 1e30|filesizeformat }}|{{ 1e300|filesizeformat }}|{{ 1e300|filesizeformat(true) }}",
    "{{ x is divisibleby }}", "{{ 1 is odd(2) }}", "{{ 1 is defined(2) }}",
    "{% set şehir = 1 %}{{ şehir }}", "{{ tr|upper }}",
    "{{ range(5, 10**18, 10**17)|list }}|{{ range(3)|list }}",
    "{{ [1, 2, [3, (4)]] }}", "{{ 'nan'|float }}|{{ 1e400 }}",
    "{{- '\u3000a' }}", "a\u3000{{- 1 }}", "{{ 1 -}}\u2003b",
    "{{ 10.0 ** 400 }}", "{{ (-10.0) ** 401 }}", "{{ 2.0 ** -2000 }}|{{ '%.*f' % (-1, 2.5) }}|{{ '%*d|' % (-3, 5) }}",
    "{{ {'a': nope}.values()|list }}|{{ {'z': '<'|safe}.values()|list|first }}|{{ {'z': '<'|safe}.items()|list|first|last }}",
    "{{ {'z': '<'|safe}|items|list|first|last }}|{{ {'z': '<'|safe}|dictsort|first|last }}",
    "{% macro m() %}{{ (kwargs|dictsort)[0][1] }}{% endmacro %}{{ m(a='<'|safe) }}",
    "{% set v %}x{% endset %}{{ v.join([1, 2]) }}|{{ ('<'|safe).join([1, '&']) }}|{{ ('-'|safe).join('a&') }}",
    "{{ ('<b>'|safe)|title }}|{{ ('<b>'|safe)|upper }}|{{ ('<b>'|safe)|trim }}",
    "{{ (1 + 2 }}", "{{ [1, 2 }}", "{% if (1 %}x{% endif %}",
    "{{ dict(a=u, b=1)|tojson }}", "{{ [1, u]|tojson }}", "{{ {'k': [u]}|tojson }}", "{{ dict(a=g, b=[1])|tojson }}",
    "{{ 'abcdefghij'|e|truncate(3, true, '<') }}|{{ 'abcdefghij'|truncate(3, true, '<') }}"
    "|{{ 'abc defghij'|e|truncate(6, false, '&') }}|{{ 'a<cdefghij'|truncate(3, true, '>'|safe) }}"
    "|{{ ('a<'|safe)|truncate(3, true, '<'|safe) }}",
    "{{ 'a'.join(u) }}|{{ ('<'|safe).join(u) }}|{{ ''.join(u) ~ 'x' }}",
    "{% from 'macros.html' import nope %}ok", "{% from 'macros.html' import nope %}[{{ nope }}]",
    "{% from 'macros.html' import nope %}{{ nope() }}", "{% from 'macros.html' import m, nope as n %}{{ m(1) }}{{ n is defined }}",
    "{% from 'macros.html' import m as n %}{{ n('<') }}", "{% import 'macros.html' as lib %}{{ lib.m(2) }}{{ lib.nope is defined }}",
    "{{ dict(" + ", ".join("a%d=%d" % (i, i % 3) for i in range(20000)) + ")|length }}",
    "{{ dict(" + ", ".join("a%d=u" % i for i in range(20000)) + ")|length }}",
]

# The one template the hand-picked cases import, the same on both sides (template_driver.cpp).
MACROS = "{% macro m(x) %}<i>{{ x }}</i>{% endmacro %}"

# --- random templates ---------------------------------------------------------------------------

STRINGS = ["'a'", "'Tom & Jerry'", "'<b>x</b>'", "''", "' pad '", "'Şİıi'", "'a,b,,c'", "'x y  z'",
           "'%s-%d'", "'10'", "'3.5'", "'abc'", "\"it's\""]
NUMBERS = ["0", "1", "-2", "7", "2.5", "-0.5", "1e3", "0.1", "3", "10", "100"]
NAMES = ["n", "f", "neg", "s", "html", "user.name", "user.age", "user.tags", "items", "empty", "d", "none",
         "words", "nums", "tr", "nested", "pairs", "u", "user.missing", "g"]
STR_FILTERS = ["upper", "lower", "title", "capitalize", "trim", "length", "e", "striptags", "first", "last",
               "reverse", "list", "string", "wordcount", "center(9)", "truncate(5)", "truncate(9, true)",
               "replace('a', 'X')", "default('d')", "default('d', true)", "int", "float", "safe",
               "urlencode", "indent(2)", "format(1)", "count"]
LIST_FILTERS = ["join", "join(', ')", "join('<br>')", "join(', ', attribute='name')", "first", "last", "sort",
                "sort(reverse=true)", "reverse|list", "unique|list", "list", "length", "sum", "min", "max",
                "map('string')|list", "map('upper')|list", "map(attribute='name')|list",
                "select|list", "reject|list", "select('odd')|list", "selectattr('qty')|list",
                "rejectattr('qty')|list", "sort(attribute='name')", "sort(attribute='price')", "batch(2)|list",
                "slice(2)|list", "groupby('qty')|map(attribute='grouper')|list", "map('e')|join", "dictsort",
                "items|list", "tojson", "random_never"]
NUM_FILTERS = ["abs", "round", "round(1)", "round(0, 'ceil')", "round(0, 'floor')", "int", "float", "string",
               "filesizeformat", "filesizeformat(true)", "default(5)", "e"]
TESTS = ["defined", "undefined", "none", "number", "integer", "float", "string", "mapping", "sequence",
         "iterable", "even", "odd", "divisibleby(3)", "lower", "upper", "eq(1)", "ne(1)", "lt(3)", "ge(2)",
         "in([1, 2, 'a'])", "in('abc')", "true", "false", "boolean", "escaped", "callable"]
BINOPS = ["+", "-", "*", "/", "//", "%", "**", "~", "==", "!=", "<", ">=", "and", "or", "in", "not in"]


class Gen:
    def __init__(self, rng):
        self.r = rng

    def atom(self, depth):
        r = self.r
        k = r.random()
        if k < 0.25:
            return r.choice(NAMES)
        if k < 0.45:
            return r.choice(STRINGS)
        if k < 0.65:
            return r.choice(NUMBERS)
        if k < 0.7:
            return r.choice(["none", "true", "false"])
        if depth > 2:
            return r.choice(NUMBERS)
        if k < 0.8:
            return "[" + ", ".join(self.expr(depth + 1) for _ in range(r.randint(0, 3))) + "]"
        if k < 0.85:
            return "{" + ", ".join(r.choice(STRINGS) + ": " + self.expr(depth + 1) for _ in range(r.randint(0, 2))) + "}"
        if k < 0.9:
            return "range(" + r.choice(["3", "0", "-2", "1, 4", "5, 0, -2"]) + ")"
        return "(" + self.expr(depth + 1) + ")"

    def postfix(self, depth):
        r = self.r
        e = self.atom(depth)
        for _ in range(r.randint(0, 2)):
            k = r.random()
            if k < 0.3:
                e += r.choice(["[0]", "[-1]", "[1:]", "[::-1]", "[:2]", "['name']", "['a']", ".name", ".a", ".0"])
            elif k < 0.6:
                e += "|" + r.choice(STR_FILTERS + LIST_FILTERS + NUM_FILTERS)
            elif k < 0.75:
                e += r.choice([".upper()", ".lower()", ".split()", ".split(',')", ".strip()", ".startswith('a')",
                               ".replace('a', 'b')", ".get('a')", ".items()|list", ".keys()|list", ".title()",
                               ".count('a')", ".find('o')", ".isdigit()", ".join(['x', 'y'])"])
            else:
                e += " is " + r.choice(["", "not "]) + r.choice(TESTS)
        return e

    def expr(self, depth=0):
        r = self.r
        if depth > 3:
            return self.atom(depth)
        k = r.random()
        if k < 0.5:
            return self.postfix(depth)
        if k < 0.8:
            return self.postfix(depth) + " " + r.choice(BINOPS) + " " + self.postfix(depth + 1)
        if k < 0.9:
            return "not " + self.postfix(depth)
        if k < 0.95:
            return "-" + self.postfix(depth)
        return self.postfix(depth) + " if " + self.postfix(depth + 1) + " else " + self.postfix(depth + 1)

    def stmt(self, depth=0):
        r = self.r
        k = r.random()
        if depth > 2 or k < 0.4:
            return "{{ " + self.expr() + " }}"
        if k < 0.5:
            return "{% if " + self.expr() + " %}" + self.body(depth + 1) + "{% else %}" + self.body(depth + 1) + "{% endif %}"
        if k < 0.62:
            return ("{% for x in " + r.choice(["items", "nums", "words", "d", "s", "empty", "nested", "pairs",
                                               "range(3)", "user.tags", "u", "none"]) +
                    r.choice(["", " if x"]) + " %}" + r.choice(["{{ loop.index }}:", "{{ loop.revindex }}", "",
                                                                "{{ loop.first }}", "{{ loop.cycle('a', 'b') }}"]) +
                    "{{ x }}" + self.body(depth + 1) + "{% else %}E{% endfor %}")
        if k < 0.72:
            v = r.choice(["v", "n", "s"])
            return "{% set " + v + " = " + self.expr() + " %}{{ " + v + " }}"
        if k < 0.8:
            return "{% with a = " + self.expr() + " %}{{ a }}" + self.body(depth + 1) + "{% endwith %}"
        if k < 0.88:
            return ("{% macro m(a, b=" + self.atom(3) + ") %}[{{ a }}|{{ b }}" + self.body(depth + 1) +
                    "]{% endmacro %}{{ m(" + self.expr() + ") }}")
        if k < 0.94:
            return "{% filter " + r.choice(["upper", "e", "trim", "title", "striptags"]) + " %}" + self.body(depth + 1) + "{% endfilter %}"
        return "{% set t %}" + self.body(depth + 1) + "{% endset %}[{{ t }}]"

    def body(self, depth):
        return "".join(self.stmt(depth) for _ in range(self.r.randint(0, 2))) + self.r.choice(["", " <p>", "&", "\n"])

    def template(self):
        return "".join(self.stmt() for _ in range(self.r.randint(1, 3)))


# --- comparison ---------------------------------------------------------------------------------

def jinja_render(env, template):
    try:
        # A fresh copy each time: some filters change their argument in place (indent on a list).
        return "out", env.from_string(template).render(copy.deepcopy(CONTEXT))
    except jinja2.TemplateSyntaxError as e:
        return "syntax", str(e)
    except Exception as e:  # noqa: BLE001 - every failure is one outcome
        return "err", type(e).__name__ + ": " + str(e)


def reverse_as_list(value):
    """Jinja's reverse, with the reversed iterator made a list as this engine's is."""
    out = jinja2.filters.do_reverse(value)
    return out if isinstance(out, (str, list)) else list(out)


# The comparison environment, and one whose reverse gives a list: where ours answers as that one does,
# the difference is that reversed iterators are lists here (an empty one is false, it has a length).
ENV = jinja2.Environment(autoescape=True, loader=jinja2.DictLoader({"macros.html": MACROS}))
ENV.globals["g"] = "global"
LISTS_ENV = ENV.overlay()
LISTS_ENV.filters = dict(ENV.filters, reverse=reverse_as_list)


def same_with_reversed_lists(t, o):
    if "reverse" not in t:
        return False
    return same_in(LISTS_ENV, t, o)


def same_in(env, t, o):
    """Whether `env` renders `t` as this engine did (`o`), tuples printed as lists (the tuple-printing
    difference), or fails where it failed."""
    k, v = jinja_render(env, t)
    return (k == "out" and (v == o or tuples_as_lists(v) == o)) or (k != "out" and o.startswith("ERR"))


def tuples_as_lists(text):
    return text.replace("(", "[").replace(")", "]").replace(",]", "]")


# One whose range() gives a list: where ours answers as that one does, the difference is that ranges are
# lists here (they print, test, hash and filter as lists). Its reversed values are lists and its attributes
# and items of undefined values undefined, as ours are (the generator and undefined-attribute
# differences), so that those can meet a range in one template.
class ChainedUndefined(jinja2.Undefined):
    """Undefined whose attributes and items are undefined (Jinja's ChainableUndefined also counts as escaped)."""
    __slots__ = ()

    def __getattr__(self, name):
        if name[:2] == "__":
            raise AttributeError(name)
        return self

    def __getitem__(self, key):
        return self


RANGE_ENV = jinja2.Environment(autoescape=True, loader=jinja2.DictLoader({"macros.html": MACROS}),
                               undefined=ChainedUndefined)
RANGE_ENV.globals["g"] = "global"
RANGE_ENV.globals["range"] = lambda *a: list(range(*a))
RANGE_ENV.filters["reverse"] = reverse_as_list
# Jinja works a ~ of constants out while compiling into a plain text (its run-time ~ keeps a safe text
# safe), which is then escaped a second time. Where ours renders as Jinja does with that folding keeping
# the mark, the difference is that one.
CONCAT_ENV = jinja2.Environment(autoescape=True, loader=jinja2.DictLoader({"macros.html": MACROS}), cache_size=0)
CONCAT_ENV.globals["g"] = "global"


def concat_keeping_safe(self, eval_ctx=None):
    eval_ctx = jinja2.nodes.get_eval_context(self, eval_ctx)
    parts = [x.as_const(eval_ctx) for x in self.nodes]
    return jinja2.runtime.markup_join(parts) if eval_ctx.autoescape else "".join(str(p) for p in parts)


def same_with_safe_constant_concat(t, o):
    if "~" not in t or o.startswith("ERR"):
        return False
    folded = jinja2.nodes.Concat.as_const
    jinja2.nodes.Concat.as_const = concat_keeping_safe
    try:
        k, v = jinja_render(CONCAT_ENV, t)
    finally:
        jinja2.nodes.Concat.as_const = folded
    return k == "out" and v == o


DELIBERATE = [
    ("generator", lambda t, j, o: "<generator object" in j),
    ("tuple-printing", lambda t, j, o: "(" in j and tuples_as_lists(j) == o),
    # str % list: a list is one value to Python but the positional arguments here (tuples are lists).
    ("tuples-are-lists", lambda t, j, o: "%" in t and ("not all arguments converted" in o or
                                                       "not all arguments converted" in j)),
    # Jinja folds constant subscripts leniently (7[1:] is undefined) but raises at run time.
    ("constant-subscript-folding", lambda t, j, o: "object is not subscriptable" in o),
    ("tojson-key-order", lambda t, j, o: "tojson" in t),
    ("undefined-attribute", lambda t, j, o: j.startswith("UndefinedError")),
    # range() is a list: it prints, tests, hashes and filters as one ("range(0, 3)" is lower, [0, 1, 2] not).
    ("range-is-a-list", lambda t, j, o: "range(" in t and same_in(RANGE_ENV, t, o)),
    ("constant-concat-keeps-safe", lambda t, j, o: same_with_safe_constant_concat(t, o)),
    ("generator", lambda t, j, o: "'reversed'" in j or "reverseiterator" in j or "range_iterator" in j
     or "reversed object" in j.lower()
     or "reversekeyiterator" in j or ("|reverse" in t and "not " in t) or same_with_reversed_lists(t, o)),
    ("64-bit-integers", lambda t, j, o: beyond_64_bits(j, o)),
    # No complex numbers: the engine fails where Python raises a negative number to a fractional power.
    ("no-complex-numbers", lambda t, j, o: "negative number cannot be raised to a fractional power" in o
     and re.search(r"\dj\)", j) is not None),
    ("unknown-filter-or-test", lambda t, j, o: "no filter named" in o or "no test named" in o or "random_never" in t),
    # Filters this engine does not have: only where it refused one of them.
    ("filters-not-built", lambda t, j, o: "no filter named" in o and any(
        f in t for f in ("wordcount", "center", "indent", "batch", "slice(", "groupby", "urlencode"))),
    # d.items without a call prints a bound method in Jinja; calls are compared like anything else.
    ("items-without-call", lambda t, j, o: re.search(r"\.(items|keys|values)(?!\s*\()", t) is not None),
]


# The engine's own failures where a Python integer would outgrow 64 bits.
INT64_FAILURES = ("integer result too large", "integer too large", "int too large", "rounded value too large")


def beyond_64_bits(j, o):
    """Integers are 64-bit: the engine fails where Python's integer outgrows them, and prints as a float what
    Python prints as a longer integer. Nothing else (an OverflowError of Python's own is compared as any error)."""
    if o.startswith("ERR") and any(m in o for m in INT64_FAILURES):
        return True
    return any(abs(int(d)) >= 2**63 for d in re.findall(r"(?<![\d.])\d{19,}(?![\d.])", j))


def classify(template, jk, jv, ours):
    ok = "out" in ours
    if ours.get("invalid_utf8"):
        return "text not valid UTF-8"
    if jk == "out" and ok and jv == ours["out"]:
        return None
    if jk != "out" and not ok:
        return None
    o = ours.get("out", "ERR " + ours.get("err", ""))
    for name, test in DELIBERATE:
        if test(template, jv, o):
            return "deliberate:" + name
    if jk == "out" and not ok:
        return "we fail, jinja renders"
    if jk != "out" and ok:
        return "we render, jinja fails (" + jv.split(":")[0] + ")"
    return "different text"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--driver", help="a driver built already (the build's differential_*_driver), in place of compiling one")
    ap.add_argument("--cases", type=int, default=50000)
    ap.add_argument("--seed", type=int, default=27)
    ap.add_argument("-e", dest="one", action="append")
    ap.add_argument("--show", type=int, default=3, help="examples printed per class")
    args = ap.parse_args()
    driver = Driver(args.driver or build_driver("template_driver", args.build))
    env = ENV
    if args.one:
        for t in args.one:
            ours = json.loads(driver.ask(json.dumps({"t": t, "ctx": CONTEXT})))
            print("template:", repr(t))
            print("  jinja:", jinja_render(env, t))
            print("  ours: ", ours)
        return 0
    gen = Gen(random.Random(args.seed))
    templates = HAND + [gen.template() for _ in range(args.cases)]
    classes = collections.defaultdict(list)
    for t in templates:
        jk, jv = jinja_render(env, t)
        ours = json.loads(driver.ask(json.dumps({"t": t, "ctx": CONTEXT})))
        c = classify(t, jk, jv, ours)
        if c:
            classes[c].append((t, jv, ours))
    driver.close()
    total = len(templates)
    bad = sum(len(v) for k, v in classes.items() if not k.startswith("deliberate:"))
    print(f"{total} templates ({len(HAND)} hand-picked), {total - sum(len(v) for v in classes.values())} identical, "
          f"{bad} mismatches outside the deliberate differences")
    for name in sorted(classes, key=lambda k: (k.startswith("deliberate:"), k)):
        cases = classes[name]
        print(f"\n== {name}: {len(cases)}")
        for t, jv, ours in cases[:args.show]:
            print("  template:", repr(t))
            print("    jinja:", repr(jv)[:300])
            print("    ours: ", repr(ours.get("out", "ERR " + ours.get("err", "")))[:300])
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
