"""Two builds write the same bytes: every example, and the writers at their corners (counts of
samples and pixels that end inside a group of lanes, every voice count up to the cap, arguments
that are huge, infinite or NaN), run by this build's luvex and by a peer build's (another build
type or compiler) in separate folders, then every file written, the printed output and the exit
status compared.

Usage: peer_build.py LUVEX PEER_LUVEX EXAMPLES"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

CORNERS = """\
print wendrel.write_wav('w1.wav', 0.05, 220, 0.25, 0.5, 0.8, 44100, 8)
print wendrel.write_wav('w2.wav', 0.0123, 97.5, -3, 2, 4, 8001, 64)
print wendrel.write_wav('w3.wav', 0.001, 1e300, 1e20, 0, 1, 8000, 1)
print wendrel.write_wav('w4.wav', 0.01, 1 / 0, 0 / 0, 0.5, 0.5, 8000, 3)
print wendrel.write_wav('w5.wav', 0 / 0, 220, 0, 0, 0.5, 8000, 5)
print wendrel.write_wav('w6.wav', 0.002, 440, 0.1, -7, 1e10, 48000, 63)
print wendrel.write_frame('f1.ppm', 37, 5, 0.5, 0.25, 0, 32)
print wendrel.write_frame('f2.ppm', 1, 1, 1e10, -2, 3, 100)
print wendrel.write_frame('f3.ppm', 259, 2, 0.1, 0.2, 1e20, 7)
print wendrel.write_frame('f4.ppm', 6, 3, 0 / 0, 1 / 0, 0, 3)
print wendrel.write_frame('f5.ppm', 3, 4, 0.5, 0.25, -(1 / 0), 1)
print audio.write_groove_wav('g1.wav', 0.0517, 440, 0.3, 0.9, 8000)
print audio.write_groove_wav('g2.wav', 0.01, 1e12, -1, 4, 8000.5)
print audio.write_groove_wav('g3.wav', 0.003, 0 / 0, 1 / 0, 0.5, 8000)
"""
for voices in range(1, 66):
    CORNERS += f"print wendrel.write_wav('v{voices}.wav', 0.0011, 261.6, 0.7, 0.4, 0.9, 8000, {voices})\n"


def run_all(luvex, examples, folder):
    """Runs the examples and the corners in a copy of the examples folder; returns what each
    printed, with its status."""
    shutil.copytree(examples, folder)
    with open(os.path.join(folder, "corners.lx"), "w") as f:
        f.write(CORNERS)
    env = dict(os.environ)
    env.pop("LUVEX_LIB_PATH", None)
    results = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".lx"):
            r = subprocess.run([luvex, "run", name], cwd=folder, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=600)
            results[name] = (r.returncode, r.stdout, r.stderr)
    return results


def written(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            full = os.path.join(root, name)
            files[os.path.relpath(full, folder)] = full
    return files


def main():
    luvex, peer, examples = (os.path.abspath(arg) for arg in sys.argv[1:4])
    with tempfile.TemporaryDirectory() as scratch:
        mine, theirs = os.path.join(scratch, "this"), os.path.join(scratch, "peer")
        runs = run_all(luvex, examples, mine), run_all(peer, examples, theirs)
        failures = [f"{name}: this build {runs[0][name]!r}, the peer {runs[1][name]!r}"
                    for name in runs[0] if runs[0][name] != runs[1][name]]
        if set(runs[0]["corners.lx"][1].split()) != {b"true"}:
            failures.append(f"corners.lx printed {runs[0]['corners.lx'][1]!r}")
        files = written(mine), written(theirs)
        if sorted(files[0]) != sorted(files[1]):
            failures.append(f"files: this build {sorted(files[0])}, the peer {sorted(files[1])}")
        differ = [name for name in files[0]
                  if name in files[1] and not filecmp.cmp(files[0][name], files[1][name], False)]
        failures += [f"{name} differs" for name in sorted(differ)]
        print("\n".join(failures) or f"{len(files[0])} files and {len(runs[0])} runs agree")
        return 1 if failures else 0


sys.exit(main())
