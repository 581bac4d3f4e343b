#!/usr/bin/env bash
# luvex-fmt as a command: --check, --diff and -i on a careless script, standard input, the exit
# statuses; then every example and every library file, formatted, runs as it did: the same output
# and the same files (compared byte for byte), from copies of the examples folder.
# Usage: check_command.sh LUVEX_FMT LUVEX SOURCE_DIR SCRATCH
set -uo pipefail
fmt=$(realpath "$1") luvex=$(realpath "$2") source_dir=$(realpath "$3") scratch=$(realpath -m "$4")
status=0
fail() { echo "FAIL: $*"; status=1; }
rm -rf "$scratch" && mkdir -p "$scratch/cli" && cd "$scratch/cli" || exit 1

printf 'x=1\nif x>0 :\n      print x*2\n' >song.lx
printf 'x = 1\n' >tidy.lx
"$fmt" --check song.lx tidy.lx >out.txt; [ $? = 1 ] || fail "--check of a careless script exits 0"
[ "$(cat out.txt)" = "song.lx: not formatted" ] || fail "--check says: $(cat out.txt)"
"$fmt" --diff song.lx >diff.txt || fail "--diff fails"
grep -qx '+if x > 0:' diff.txt && grep -qx -- '-if x>0 :' diff.txt || fail "--diff shows: $(cat diff.txt)"
# The diff applies as a patch.
cp song.lx patched.lx && patch -s patched.lx <diff.txt && [ "$(cat patched.lx)" = "$("$fmt" song.lx)" ] ||
  fail "the diff is no patch of the script"
[ "$("$fmt" <song.lx)" = "$(printf 'x = 1\nif x > 0:\n  print x * 2')" ] || fail "standard input: $("$fmt" <song.lx)"
before=$(stat -c %Y tidy.lx)
"$fmt" -i song.lx tidy.lx || fail "-i fails"
"$fmt" --check song.lx || fail "-i left the script unformatted"
[ "$(stat -c %Y tidy.lx)" = "$before" ] || fail "-i wrote a file that did not change"
printf 'x  =  1\0print 2\n' >nul.lx
"$fmt" --check nul.lx 2>err.txt; [ $? = 1 ] || fail "a script with a NUL byte is not refused"
grep -q 'left as it is: the text holds a NUL byte' err.txt || fail "the refusal says: $(cat err.txt)"
"$fmt" --indent 9 song.lx 2>/dev/null; [ $? = 2 ] || fail "--indent 9 is no usage error"
"$fmt" missing.lx 2>/dev/null; [ $? = 2 ] || fail "a missing file does not exit 2"
"$fmt" --help | grep -q '^usage: luvex-fmt' || fail "--help"

# The examples and the library: formatted copies run as the originals do.
for tree in before after; do
  cp -r "$source_dir/examples" "$scratch/$tree"
  find "$scratch/$tree" -name out -type d -prune -exec rm -rf {} +
done
(cd "$scratch/after" && find . -name '*.lx' -print0 | xargs -0 "$fmt" -i) ||
  fail "formatting the examples refused a file"
changed=$(diff -rq "$scratch/before" "$scratch/after" | wc -l)
[ "$changed" -gt 0 ] || echo "note: no example needed formatting"
for tree in before after; do
  (cd "$scratch/$tree" && mkdir -p out && for script in *.lx; do
     echo "== $script"
     LUVEX_THREADS=1 timeout 120 "$luvex" run "$script" </dev/null 2>&1
     echo "status $?"
   done) >"$scratch/$tree.txt"
  (cd "$scratch/$tree/out" && find . -type f | sort | xargs -r sha256sum) >"$scratch/$tree.files"
done
cmp -s "$scratch/before.txt" "$scratch/after.txt" || fail "the formatted examples print otherwise: $(diff "$scratch/before.txt" "$scratch/after.txt" | head)"
cmp -s "$scratch/before.files" "$scratch/after.files" || fail "the formatted examples write otherwise: $(diff "$scratch/before.files" "$scratch/after.files" | head)"
[ "$(wc -l <"$scratch/before.files")" -gt 10 ] || fail "the examples wrote almost nothing"
echo "fmt command: $changed files formatted; status $status"
exit $status
