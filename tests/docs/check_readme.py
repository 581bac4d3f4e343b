"""Runs the examples of the README as a reader would, with the programs on the PATH by the README's
own `export PATH=` line, and compares what they print with what the README shows.

- The walkthrough (the sections "Running scripts" and "Finding mistakes: luvex-lint") is typed
  as shown, in order, in a new empty folder; every other example runs in a copy of examples/ as
  a clone has it.
- A block that follows a line saying "Save this as `NAME`:" is saved under that name.
- Any other ```luvex block is run with `luvex run`; when an ```output block follows it, the
  standard output must be that block.
- In a ```console block every "$ " line is a command for bash; the lines up to the next command
  are its standard output.
Blocks of other kinds (sh, cmake) are build and install commands and are not run.

Usage: check_readme.py README LUVEX EXAMPLES_DIR SCRATCH_DIR [PROGRAM ...]
LUVEX and each PROGRAM lie where the README's PATH line finds them in their build tree
(BUILD/host/luvex, BUILD/lint/luvex-lint).
"""
import os
import re
import shutil
import subprocess
import sys

readme, luvex, examples, scratch = sys.argv[1:5]
luvex = os.path.abspath(luvex)
programs = [os.path.abspath(p) for p in [luvex] + sys.argv[5:]]
build = os.path.dirname(os.path.dirname(luvex))

WALKTHROUGH = {"Running scripts", "Finding mistakes: luvex-lint"}


def blocks(text):
    """(kind, body, the last non-blank line before the block, line number, section) for each
    fence, the section being the title of the "## " heading above it."""
    lines = text.split("\n")
    found, i, before, section = [], 0, "", ""
    while i < len(lines):
        m = re.match(r"^```(\w*)\s*$", lines[i])
        if m:
            start = i
            i += 1
            body = []
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                i += 1
            found.append((m.group(1), "\n".join(body) + "\n", before, start + 1, section))
            before = ""
        elif lines[i].strip():
            before = lines[i]
            if lines[i].startswith("## "):
                section = lines[i][3:].strip()
        i += 1
    return found


def readme_path(found, failures):
    """The PATH that the README's `export PATH=` line sets, run from the clone's root with the
    build tree at hand for build/release; None when it finds not every program."""
    lines = [line for kind, body, _, _, _ in found if kind == "sh"
             for line in body.split("\n") if line.startswith("export PATH=")]
    if len(lines) != 1:
        failures.append("the README has %d `export PATH=` lines, not one" % len(lines))
        return None
    line = lines[0].replace("$PWD/build/release", build)
    done = subprocess.run(["bash", "-c", line + ' && printf %s "$PATH"'], capture_output=True,
                          text=True, env={"PATH": os.environ["PATH"]})
    path = done.stdout
    for program in programs:
        found_at = shutil.which(os.path.basename(program), path=path)
        if found_at is None or not os.path.samefile(found_at, program):
            failures.append("`%s` finds %s at %s, not %s" % (line, os.path.basename(program),
                                                             found_at, program))
            return None
    return path


def main():
    shutil.rmtree(scratch, ignore_errors=True)
    clone = os.path.join(scratch, "examples")
    shutil.copytree(examples, clone, ignore=shutil.ignore_patterns("out"))
    os.makedirs(os.path.join(clone, "out"))
    new_folder = os.path.join(scratch, "new")
    os.makedirs(new_folder)
    failures = []
    found = blocks(open(readme, encoding="utf-8").read())
    path = readme_path(found, failures)
    if path is None:
        for failure in failures:
            print("FAIL: " + failure)
        return 1
    env = dict(os.environ)
    env.pop("LUVEX_LIB_PATH", None)
    env["PATH"] = path
    ran = walked = 0
    for n, (kind, body, before, line, section) in enumerate(found):
        cwd = new_folder if section in WALKTHROUGH else clone
        saved = re.search(r"[Ss]ave this as `([^`]+)`:\s*$", before)
        if saved:
            with open(os.path.join(cwd, saved.group(1)), "w") as f:
                f.write(body)
            continue
        if kind in ("luvex", "console"):
            walked += cwd == new_folder
        if kind == "luvex":
            with open(os.path.join(cwd, "snippet.lx"), "w") as f:
                f.write(body)
            done = subprocess.run(["luvex", "run", "snippet.lx"], cwd=cwd, env=env,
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
                done = subprocess.run(["bash", "-c", "set -o pipefail; " + command], cwd=cwd,
                                      env=env, capture_output=True, text=True, timeout=300)
                ran += 1
                if done.returncode != 0 or done.stdout != wanted:
                    failures.append("README line %d: `%s` (status %d) prints:\n%s%s\nthe README "
                                    "shows:\n%s" % (line, command, done.returncode, done.stdout,
                                                    done.stderr, wanted))
    for failure in failures:
        print("FAIL: " + failure)
    if ran == 0 or walked == 0:
        print("FAIL: no example found" if ran == 0 else "FAIL: no walkthrough found")
        return 1
    if failures:
        return 1
    shutil.rmtree(scratch, ignore_errors=True)
    print("readme: %d examples ran as shown" % ran)
    return 0


if __name__ == "__main__":
    sys.exit(main())
