#!/usr/bin/env python3
"""Times whole programs: each script workload under luvex, LuaJIT's interpreter (luajit -joff),
LuaJIT with its JIT, Lua 5.4 and, where a .py peer exists, Python 3, side by side; the peak memory
of a 10 MB line; the two heavy media writers against their arithmetic floor; and the library
written in Luvex against its targets (a 256 x 256 P3 picture and an SVG of 10,000 shapes, each
within 300 ms). Prints medians and ratios.

Usage: bench/run.py [--runs N] [--no-build] [--save-baseline] [--scale]

Equivalent programs must print the same result; the runner checks that before it times them.
Timing uses hyperfine when it is installed and a plain loop otherwise. --save-baseline stores
luvex's medians in bench/baseline.json; later runs print the change against it. Last, the writers
run in process against the floor program's figures, round by round (bench_writers_floor), and with
--scale a 3840 x 2160 frame and 10 minutes of sound on 1, 2, 4 and 8 threads.
"""
import argparse
import json
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WORK = os.path.join(HERE, "workloads")
BUILD = os.path.join(ROOT, "build", "bench")
LUVEX = os.path.join(BUILD, "host", "luvex")
FLOOR = os.path.join(BUILD, "bench", "lib", "bench_series_floor")
WRITERS = os.path.join(BUILD, "bench", "lib", "bench_writers_floor")
BASELINE = os.path.join(HERE, "baseline.json")

# chord_dat imports sound.dat and mandel_ppm image.ppm, so the scripts run with the library
# folder of the examples.
SCRIPTS = ["loop", "fib", "text", "calls", "buildtext", "helpers", "builtins", "textrec", "empty",
           "chord_dat", "mandel_ppm"]
# Scripts that write a file into $LUVEX_BENCH_OUT: every peer's file must hold the same bytes.
WRITTEN = {"mandel_ppm": "mandel.ppm"}
LONG_LINE_BYTES = 10 * 1000 * 1000
MEDIA = {"wav": "wav 10 s", "frame": "frame 512x512"}
FLOOR_PATHS = ["sse2", "avx2"]
# Workloads that import the library modules of examples/luvex/libs, and their targets in ms.
LIBRARY = {"lib_ppm": ("P3 256x256", 300), "lib_svg": ("SVG 10,000 shapes", 300)}
LIBS = os.path.join(ROOT, "examples", "luvex", "libs")


def build():
    subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "bench"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def peers(name):
    cmds = {"luvex": [LUVEX, "run", os.path.join(WORK, name + ".lx")]}
    luajit = shutil.which("luajit")
    if luajit:
        cmds["luajit"] = [luajit, "-joff", os.path.join(WORK, name + ".lua")]
        cmds["luajit-jit"] = [luajit, os.path.join(WORK, name + ".lua")]
    lua = shutil.which("lua5.4")
    if lua:
        cmds["lua5.4"] = [lua, os.path.join(WORK, name + ".lua")]
    python = shutil.which("python3")
    if python and os.path.exists(os.path.join(WORK, name + ".py")):
        cmds["python3"] = [python, os.path.join(WORK, name + ".py")]
    return cmds


def output(cmd, env=None):
    return subprocess.run(cmd, stdout=subprocess.PIPE, check=True, env=env).stdout.strip()


def median_ms(cmd, runs, env=None):
    hyperfine = shutil.which("hyperfine")
    if hyperfine:
        with tempfile.NamedTemporaryFile(suffix=".json") as report:
            subprocess.run([hyperfine, "-N", "--warmup", "2", "--runs", str(runs), "--export-json",
                            report.name, " ".join(cmd)], check=True, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return json.load(open(report.name))["results"][0]["median"] * 1000
    times = []
    for _ in range(runs + 2):
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True, env=env)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times[2:])


def peak_rss_kb(cmd, env):
    """Peak resident memory of one run, from the kernel's accounting of the child."""
    code = ("import resource,subprocess,sys;subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL);"
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    return int(subprocess.run([sys.executable, "-c", code] + cmd, env=env, check=True,
                              stdout=subprocess.PIPE).stdout)


def floors():
    """The floor program's best times, by writer and path (sse2, and avx2 where the CPU has it)."""
    text = output([FLOOR]).decode()
    found = {}
    for key, label in MEDIA.items():
        for path in FLOOR_PATHS:
            m = re.search(re.escape(label) + r".*\b" + path + r"\b.*best of \d+:\s*([\d.]+) ms", text)
            if m:
                found[key, path] = float(m.group(1))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--save-baseline", action="store_true")
    parser.add_argument("--scale", action="store_true")
    args = parser.parse_args()
    if not args.no_build:
        build()
    baseline = json.load(open(BASELINE)) if os.path.exists(BASELINE) else {}
    results = {}

    print(f"{'workload':<10} {'luvex ms':>9} {'luajit ms':>10} {'lua ms':>8} {'jit ms':>8} "
          f"{'py ms':>8} {'luvex/luajit':>13} {'luvex/lua':>10} {'luvex/jit':>10} "
          f"{'vs baseline':>12}")
    for name in SCRIPTS:
        cmds = peers(name)
        scratch = tempfile.mkdtemp()
        env = dict(os.environ, LUVEX_LIB_PATH=LIBS, LUVEX_BENCH_OUT=scratch)
        outs = {}
        for peer, cmd in cmds.items():
            outs[peer] = output(cmd, env)
            if name in WRITTEN:
                with open(os.path.join(scratch, WRITTEN[name]), "rb") as f:
                    outs[peer] += f.read()
        if len(set(outs.values())) != 1:
            sys.exit(f"{name}: the programs disagree: "
                     f"{ {peer: out[:200] for peer, out in outs.items()} }")
        ms = {peer: median_ms(cmd, args.runs, env) for peer, cmd in cmds.items()}
        shutil.rmtree(scratch)
        results[name] = ms["luvex"]
        jit, lua, py = ms.get("luajit"), ms.get("lua5.4"), ms.get("python3")
        on = ms.get("luajit-jit")
        change = f"{(ms['luvex'] / baseline[name] - 1) * 100:+.0f}%" if name in baseline else ""
        print(f"{name:<10} {ms['luvex']:9.1f} {jit or 0:10.1f} {lua or 0:8.1f} {on or 0:8.1f} "
              f"{py or 0:8.1f} {ms['luvex'] / jit if jit else 0:13.2f} "
              f"{ms['luvex'] / lua if lua else 0:10.2f} {ms['luvex'] / on if on else 0:10.2f} "
              f"{change:>12}")

    with tempfile.TemporaryDirectory() as out:
        line = os.path.join(out, "long_line.lx")
        with open(line, "w") as f:
            f.write("print 1" + "+1" * ((LONG_LINE_BYTES - 7) // 2) + "\n")
        size = os.path.getsize(line)
        if output([LUVEX, "run", line]) != str((size - 6) // 2).encode():
            sys.exit("long line: wrong sum")
        rss = peak_rss_kb([LUVEX, "run", line], os.environ)
        print(f"\n10 MB line of 1+1+...: peak RSS {rss} KiB, {rss * 1024 / size:.1f} x the file")
        # A variable in every term, so nothing folds while the line is read.
        terms = (LONG_LINE_BYTES - 14) // 2
        with open(line, "w") as f:
            f.write("x = 1\nx = x" + "+x" * terms + "\nprint x\n")
        if output([LUVEX, "run", line]) != str(terms + 1).encode():
            sys.exit("long line of x+x: wrong sum")
        rss = peak_rss_kb([LUVEX, "run", line], os.environ)
        print(f"10 MB line of x+x+...: peak RSS {rss} KiB, {rss * 1024 / size:.1f} x the file")
        # A call in every term, and then as many distinct texts as a 10 MB line holds.
        calls = (LONG_LINE_BYTES - 20) // 7
        abs_line = "print abs(x)" + "+abs(x)" * calls + "\n"
        with open(line, "w") as f:
            f.write("x = -1\n" + abs_line)
        if output([LUVEX, "run", line]) != str(calls + 1).encode():
            sys.exit("long line of abs(x): wrong sum")
        rss = peak_rss_kb([LUVEX, "run", line], os.environ)
        print(f"10 MB line of abs(x)+...: peak RSS {rss} KiB, {rss * 1024 / size:.1f} x the file")
        texts = 1100000
        with open(line, "w") as f:
            f.write("t = " + "+".join(f"'s{i}'" for i in range(texts)) + "\nprint 1\n")
        if output([LUVEX, "run", line]) != b"1":
            sys.exit("1.1 M literals: wrong result")
        rss = peak_rss_kb([LUVEX, "run", line], os.environ)
        print(f"1.1 M distinct literals: peak RSS {rss} KiB")
        if args.scale:
            with open(line, "w") as f:
                f.write("x = -1\n" + abs_line * 25)
            rss = peak_rss_kb([LUVEX, "run", line], os.environ)
            print(f"25 lines of abs(x)+..., 250 MB: peak RSS {rss} KiB")

    floor = floors()
    print(f"\n{'writer':<8} {'luvex ms':>9} {'sse2 floor':>10} {'avx2 floor':>10} {'/sse2':>6} "
          f"{'/avx2':>6} {'peak RSS small/large KiB':>26}")
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, LUVEX_BENCH_OUT=out)
        for name in MEDIA:
            cmd = [LUVEX, "run", os.path.join(WORK, name + ".lx")]
            if output(cmd, env) != b"true":
                sys.exit(f"{name}: the writer failed")
            ms = median_ms(cmd, args.runs, env)
            results[name] = ms
            small = os.path.join(out, name + "_small.lx")
            with open(os.path.join(WORK, name + ".lx")) as f:
                text = f.read()
            with open(small, "w") as f:
                f.write(text.replace("10, 220", "1, 220").replace("512, 512", "128, 128"))
            rss = (peak_rss_kb([LUVEX, "run", small], env), peak_rss_kb(cmd, env))
            base = [floor.get((name, path), 0) for path in FLOOR_PATHS]
            ratios = [ms / f if f else 0 for f in base]
            print(f"{name:<8} {ms:9.1f} {base[0]:10.1f} {base[1]:10.1f} {ratios[0]:6.2f} "
                  f"{ratios[1]:6.2f} {rss[0]:>12} / {rss[1]:<12}")

    print(f"\n{'library':<10} {'what':<18} {'luvex ms':>9} {'target ms':>10} {'within':>7}")
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, LUVEX_BENCH_OUT=out, LUVEX_LIB_PATH=LIBS)
        for name, (label, target) in LIBRARY.items():
            cmd = [LUVEX, "run", os.path.join(WORK, name + ".lx")]
            if output(cmd, env) != b"true":
                sys.exit(f"{name}: the file was not written")
            ms = median_ms(cmd, args.runs, env)
            results[name] = ms
            print(f"{name:<10} {label:<18} {ms:9.1f} {target:10d} {'yes' if ms <= target else 'NO':>7}")

    print("\nthe writers in process, one thread, against the floor program, round by round:")
    sys.stdout.flush()
    subprocess.run([WRITERS, "--rounds", "5"], check=True)
    if args.scale:
        print("\none large file on 1, 2, 4 and 8 threads:")
        sys.stdout.flush()
        subprocess.run([WRITERS, "--scale"], check=True)

    if args.save_baseline:
        with open(BASELINE, "w") as f:
            json.dump({k: round(v, 2) for k, v in results.items()}, f, indent=1, sort_keys=True)
        print(f"\nsaved {BASELINE}")


if __name__ == "__main__":
    main()
