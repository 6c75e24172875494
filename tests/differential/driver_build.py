# Builds a differential driver (a .cpp beside this file) against the static libraries of a
# CMake build folder, the way the fuzz targets are built by hand. Used by the *_vs_*.py scripts.
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

LIBS = ["platform/templates", "platform/text", "platform/os", "platform/py", "platform/json"]
PKGS = ["libpcre2-8", "icu-uc", "icu-i18n"]


def build_driver(name, build_dir, extra_flags=(), libs=LIBS, pkgs=PKGS):
    build_dir = os.path.abspath(build_dir)
    # A sanitizer build folder (configured with -fsanitize=...) needs the same flags to link.
    cache = os.path.join(build_dir, "CMakeCache.txt")
    if os.path.exists(cache):
        for line in open(cache):
            if line.startswith("CMAKE_CXX_FLAGS:") and "-fsanitize" in line:
                extra_flags = tuple(extra_flags) + tuple(f for f in line.split("=", 1)[1].split() if f.startswith("-f"))
    targets = ["vx_" + lib.replace("/", "_") for lib in libs]
    subprocess.run(["cmake", "--build", build_dir, "-j4", "--target", *targets], check=True,
                   stdout=subprocess.DEVNULL)
    out = os.path.join(build_dir, "differential", name)
    src = os.path.join(HERE, name + ".cpp")
    archives = [os.path.join(build_dir, "lib" + t + ".a") for t in targets]
    newest = max(os.path.getmtime(p) for p in archives + [src])
    if os.path.exists(out) and os.path.getmtime(out) >= newest:
        return out
    os.makedirs(os.path.dirname(out), exist_ok=True)
    linked = subprocess.run(["pkg-config", "--libs", *pkgs], check=True, capture_output=True, text=True).stdout.split()
    cmd = ["c++", "-std=c++20", "-O2", *extra_flags, "-I", os.path.join(ROOT, "src"), src, "-o", out,
           *archives, *linked, "-lcrypto", "-lpthread"]
    subprocess.run(cmd, check=True)
    return out


class Driver:
    """A driver process fed one JSON line per case."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     encoding="utf-8", errors="surrogateescape", bufsize=1)

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if not answer:
            raise RuntimeError("driver died on: " + line)
        return answer

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


if __name__ == "__main__":
    print(build_driver(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build")))
