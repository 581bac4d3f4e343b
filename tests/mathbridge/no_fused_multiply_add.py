"""The machine code of the given programs and libraries contains no fused multiply-add: the series
and everything built on them are defined by separately rounded products and sums, also in the
functions compiled for AVX2. Skipped (status 77) without objdump."""
import re
import shutil
import subprocess
import sys

objdump = shutil.which("objdump")
if not objdump:
    print("no objdump")
    sys.exit(77)
found = 0
for path in sys.argv[1:]:
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    fused = re.findall(r"\bv?f(?:n?m(?:add|sub)|maddsub|msubadd)\w*\b", text)
    if fused:
        print(f"{path}: {len(fused)} fused multiply-add instructions, e.g. {fused[0]}")
        found += len(fused)
sys.exit(1 if found else 0)
