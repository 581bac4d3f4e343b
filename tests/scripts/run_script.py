"""Runs one .lx script test: `luvex run FILE` in a scratch copy of the file's folder (so library
folders beside it are found and files it writes stay out of the source tree), then compares
standard output line by line with the file's `# expect: <text>` lines, in order.

Other directives, each a comment line of the script:
  # stdin: <text>     a line fed to standard input (in order; none means empty input)
  # env: NAME=VALUE   an environment variable for the run (LUVEX_LIB_PATH is unset otherwise)
  # exit: N           the expected exit status (default 0)

LUVEX_TEST_WRAPPER, when set, is a command that runs luvex (for example valgrind and its options).
"""
import os
import shutil
import subprocess
import sys
import tempfile


def directives(path):
    expect, stdin, env, status = [], [], {}, 0
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for raw in f:
            line = raw.rstrip("\n").lstrip(" \t")
            for key in ("# expect:", "# stdin:", "# env:", "# exit:"):
                if line.startswith(key):
                    value = line[len(key):]
                    if value.startswith(" "):
                        value = value[1:]
                    if key == "# expect:":
                        expect.append(value)
                    elif key == "# stdin:":
                        stdin.append(value)
                    elif key == "# env:":
                        name, _, val = value.partition("=")
                        env[name] = val
                    else:
                        status = int(value)
    return expect, stdin, env, status


def main():
    luvex, script = sys.argv[1], os.path.abspath(sys.argv[2])
    expect, stdin, extra_env, status = directives(script)
    env = dict(os.environ)
    env.pop("LUVEX_LIB_PATH", None)
    env.update(extra_env)
    feed = "".join(line + "\n" for line in stdin).encode()
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.join(scratch, "work")
        shutil.copytree(os.path.dirname(script), work)
        wrapper = os.environ.get("LUVEX_TEST_WRAPPER", "").split()
        proc = subprocess.run(wrapper + [luvex, "run", os.path.basename(script)], cwd=work, input=feed,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                              timeout=600)
    got = proc.stdout.decode("utf-8", errors="surrogateescape").split("\n")
    if got and got[-1] == "":
        got.pop()
    failures = []
    for i in range(max(len(expect), len(got))):
        want = expect[i] if i < len(expect) else "<nothing>"
        have = got[i] if i < len(got) else "<nothing>"
        if want != have:
            failures.append(f"line {i + 1}: expected {want!r}, got {have!r}")
    if proc.returncode != status:
        failures.append(f"exit status {proc.returncode}, expected {status}")
    if proc.stderr:
        failures.append("standard error: " + proc.stderr.decode(errors="replace"))
    if failures:
        print(f"{script}:")
        print("\n".join(failures[:20]))
        sys.exit(1)


if __name__ == "__main__":
    main()
