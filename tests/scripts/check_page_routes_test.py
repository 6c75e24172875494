#!/usr/bin/python3
"""scripts/check-page-routes reads pages without their comments: the comment blanking over a table
of script and template texts, then the whole check on copies of this checkout's pages, where a
route or a parameter that only comments name is reached or sent by no page.

Usage: tests/scripts/check_page_routes_test.py --route-map build/route_map
"""

import argparse
import importlib.machinery
import importlib.util
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check-page-routes"
ROUTE_MAP = None


def load_script():
    loader = importlib.machinery.SourceFileLoader("check_page_routes", str(SCRIPT))
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


check = load_script()


def blanked(text, comments):
    """`text` with each of `comments` (in their order in it) blanked but for its line breaks."""
    out, at = text, 0
    for comment in comments:
        at = out.index(comment, at)
        out = out[:at] + "".join(c if c == "\n" else " " for c in comment) + out[at + len(comment):]
        at += len(comment)
    return out


class CommentBlanking(unittest.TestCase):
    def test_script_comments_go_and_code_stays(self):
        cases = [
            # (text, its comments)
            ('u = "http://x/a"; // see /b', ["// see /b"]),
            ("a(); /* /b\n c */ d()", ["/* /b\n c */"]),
            ("s = '/*'; t = '*/';", []),
            ('s = "a \\" // b";', []),
            ("t = `a // ${ '//' } b`; // c", ["// c"]),
            ("t = `x ${ y /* c */ } ${ `in ${ z } // ` } w`", ["/* c */"]),
            ("t = `${ { a: 1 }.a } // no`", []),
            ("r = /\\/\\//g; // c", ["// c"]),
            ("r = /[/*]/.test(s); x()", []),
            ("if (a) return /\\/*x/; // c", ["// c"]),
            ("h = w / 2; // half / of it", ["// half / of it"]),
            ("q = a / b / c", []),
            ("p = x.replace(/\\/+$/, '') // end", ["// end"]),
            ("n = (a) / 2 /* x */ / 4", ["/* x */"]),
            ("// only\n//\n", ["// only", "//"]),
            ("s = 'unclosed // here\nf() // c", ["// c"]),
        ]
        for text, comments in cases:
            with self.subTest(text=text):
                self.assertEqual(check.script_without_comments(text), blanked(text, comments))

    def test_template_comments_go_and_markup_stays(self):
        cases = [
            ('{# "forecast" #}<p>x</p>', ['{# "forecast" #}']),
            ("{#- a\n b -#}y", ["{#- a\n b -#}"]),
            ('<!-- ?forecast=1 -->\n<a href="http://h//p">', ["<!-- ?forecast=1 -->"]),
            ('<script>\n// "forecast"\nf("a");\n</script>', ['// "forecast"']),
            ('<script type="module">var u = "<!-- not -->"; /* c */</script>', ["/* c */"]),
            ("<p>a // b /* c */</p>", []),
            ("<SCRIPT>x() // c</SCRIPT><!-- d -->e", ["// c", "<!-- d -->"]),
        ]
        for text, comments in cases:
            with self.subTest(text=text):
                self.assertEqual(check.template_without_comments(text), blanked(text, comments))


def copy_pages(into):
    """This checkout's page files (templates, the areas' templates, page scripts) under `into`."""
    resources = ROOT / "resources"
    for part in ("templates", "app", "static/js"):
        shutil.copytree(resources / part, into / part)
    return into


def run_check(resources):
    return subprocess.run([sys.executable, str(SCRIPT), "--route-map", ROUTE_MAP, "--resources", str(resources)],
                          capture_output=True, text=True)


def pages_of(resources):
    return [p for p in resources.rglob("*") if p.suffix in (".html", ".js")]


class OnCopiesOfThePages(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="page-routes-")
        self.pages = copy_pages(pathlib.Path(self.folder.name))

    def tearDown(self):
        self.folder.cleanup()

    def test_the_pages_as_they_are_pass(self):
        result = run_check(self.pages)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_parameter_sent_only_in_comments_is_sent_by_no_page(self):
        # Every mention of forecast outside comment lines is renamed; the comments that name it
        # stay (one with it quoted, as a real send is written), and each kind of comment is added.
        for path in pages_of(self.pages):
            lines = path.read_text(encoding="utf-8").split("\n")
            for i, line in enumerate(lines):
                if not line.lstrip().startswith(("//", "*", "/*", "{#", "<!--")):
                    lines[i] = line.replace("forecast", "prognosis")
            path.write_text("\n".join(lines), encoding="utf-8")
        with open(self.pages / "static/js/dashboard_charts.js", "a", encoding="utf-8") as js:
            js.write('\n// query.set("forecast", "true")\n/* { forecast: true } ?forecast=1 */\n')
        with open(self.pages / "templates/chart_detail.html", "a", encoding="utf-8") as page:
            page.write('\n{# url_for("x", forecast=1) #}<!-- "forecast" -->\n'
                       '<script>// "forecast"\n/* forecast: 1 */</script>\n')
        left = "\n".join(p.read_text(encoding="utf-8") for p in pages_of(self.pages))
        self.assertIn("`forecast`", left, "the comment that names the parameter is still there")
        result = run_check(self.pages)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("NO PAGE SENDS THE PARAMETER: get_chart_data_api forecast", result.stderr)

    def test_a_route_named_only_in_comments_is_reached_by_no_page(self):
        # /api/verify_password is a route no page names (it has its reason); comments naming it
        # leave it so, the same address in a script's string reaches it.
        mention = "/api/verify_password"
        with open(self.pages / "static/js/shell.js", "a", encoding="utf-8") as js:
            js.write(f'\n// fetch("{mention}")\n/* "{mention}" */\n')
        with open(self.pages / "templates/login.html", "a", encoding="utf-8") as page:
            page.write(f'\n{{# "{mention}" #}}<!-- <a href="{mention}"> -->\n<script>// "{mention}"\n</script>\n')
        result = run_check(self.pages)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.pages / "static/js/shell.js", "a", encoding="utf-8") as js:
            js.write(f'\nconst check = "{mention}";\n')
        result = run_check(self.pages)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("REASON FOR A ROUTE A PAGE NOW REACHES: verify_password", result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--route-map", required=True)
    args, rest = parser.parse_known_args()
    ROUTE_MAP = args.route_map
    unittest.main(argv=[sys.argv[0], *rest])
