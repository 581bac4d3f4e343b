"""Runs the examples of the README as a reader would, in a copy of examples/ with luvex on the
PATH, and compares what they print with what the README shows.

- A block that follows a line saying "Save this as `NAME`:" is saved under that name.
- Any other ```luvex block is run with `luvex run`; when an ```output block follows it, the
  standard output must be that block.
- In a ```console block every "$ " line is a command for bash; the lines up to the next command
  are its standard output.
Blocks of other kinds (sh, cmake) are build and install commands and are not run.

Usage: check_readme.py README LUVEX EXAMPLES_DIR SCRATCH_DIR [PROGRAM ...]
(each further PROGRAM's folder is put on the PATH too)
"""
import os
import re
import shutil
import subprocess
import sys

readme, luvex, examples, scratch = sys.argv[1:5]
luvex = os.path.abspath(luvex)
programs = [os.path.abspath(p) for p in [luvex] + sys.argv[5:]]


def blocks(text):
    """(kind, body, the last non-blank line before the block, line number) for each fence."""
    lines = text.split("\n")
    found, i, before = [], 0, ""
    while i < len(lines):
        m = re.match(r"^```(\w*)\s*$", lines[i])
        if m:
            start = i
            i += 1
            body = []
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                i += 1
            found.append((m.group(1), "\n".join(body) + "\n", before, start + 1))
            before = ""
        elif lines[i].strip():
            before = lines[i]
        i += 1
    return found


def main():
    shutil.rmtree(scratch, ignore_errors=True)
    shutil.copytree(examples, scratch, ignore=shutil.ignore_patterns("out"))
    os.makedirs(os.path.join(scratch, "out"))
    env = dict(os.environ)
    env.pop("LUVEX_LIB_PATH", None)
    env["PATH"] = os.pathsep.join([os.path.dirname(p) for p in programs] + [env["PATH"]])
    failures = []
    found = blocks(open(readme, encoding="utf-8").read())
    ran = 0
    for n, (kind, body, before, line) in enumerate(found):
        saved = re.search(r"[Ss]ave this as `([^`]+)`:\s*$", before)
        if saved:
            with open(os.path.join(scratch, saved.group(1)), "w") as f:
                f.write(body)
            continue
        if kind == "luvex":
            with open(os.path.join(scratch, "snippet.lx"), "w") as f:
                f.write(body)
            done = subprocess.run([luvex, "run", "snippet.lx"], cwd=scratch, env=env,
                                  capture_output=True, text=True, timeout=120)
            ran += 1
            wanted = found[n + 1][1] if n + 1 < len(found) and found[n + 1][0] == "output" else None
            if done.returncode != 0 or done.stderr:
                failures.append("README line %d: status %d, %s" % (line, done.returncode, done.stderr))
            elif wanted is not None and done.stdout != wanted:
                failures.append("README line %d prints:\n%s\nthe README shows:\n%s" %
                                (line, done.stdout, wanted))
        elif kind == "console":
            commands, command = [], None
            for text in body.rstrip("\n").split("\n"):
                if text.startswith("$ "):
                    command = [text[2:], ""]
                    commands.append(command)
                elif command is not None:
                    command[1] += text + "\n"
            for command, wanted in commands:
                done = subprocess.run(["bash", "-c", "set -o pipefail; " + command], cwd=scratch,
                                      env=env, capture_output=True, text=True, timeout=300)
                ran += 1
                if done.returncode != 0 or done.stdout != wanted:
                    failures.append("README line %d: `%s` (status %d) prints:\n%s%s\nthe README "
                                    "shows:\n%s" % (line, command, done.returncode, done.stdout,
                                                    done.stderr, wanted))
    for failure in failures:
        print("FAIL: " + failure)
    if ran == 0:
        print("FAIL: no example found")
        return 1
    if failures:
        return 1
    shutil.rmtree(scratch, ignore_errors=True)
    print("readme: %d examples ran as shown" % ran)
    return 0


if __name__ == "__main__":
    sys.exit(main())
