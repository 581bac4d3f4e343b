"""The code compiled for AVX2 stays in its own files. Every function that a *_avx2.cpp object of
the given static libraries offers the linker is one of the entries of the AVX2 path (named
*_avx2) or lies in an isa_avx2 namespace, which no other file uses: were it a function that the
ordinary files share by name (an inline function or a template of the standard library), the
linker could keep the copy compiled for AVX2 for everyone, and a processor without AVX2 would stop
on it. The unoptimised build, which inlines nothing, has the most such functions to check.
Skipped (status 77) without nm."""
import re
import shutil
import subprocess
import sys

nm = shutil.which("nm")
if not nm:
    print("no nm")
    sys.exit(77)
entry = re.compile(r"(?:^|::)\w+_avx2\(")
bad = []
objects = 0
for library in sys.argv[1:]:
    text = subprocess.run([nm, "-C", "--defined-only", library], check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    member = None
    for line in text.splitlines():
        if line.endswith(".o:"):
            member = line[:-1] if line[:-1].endswith("_avx2.cpp.o") else None
            objects += member is not None
            continue
        fields = line.split(None, 2)
        if member is None or len(fields) < 3:
            continue
        kind, name = fields[1], fields[2]
        # Code that other files may link to: global (T) or shared by name (W).
        if kind == "T" and not entry.search(name):
            bad.append(f"{member}: {name} is global but no entry of the AVX2 path")
        elif kind in "Ww" and "isa_avx2::" not in name:
            bad.append(f"{member}: {name} may be shared with files not compiled for AVX2")
if objects == 0:
    print("no *_avx2.cpp objects in " + " ".join(sys.argv[1:]))
    sys.exit(1)
print("\n".join(bad) or f"{objects} objects compiled for AVX2 offer only their entries")
sys.exit(1 if bad else 0)
