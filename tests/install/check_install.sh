#!/usr/bin/env bash
# Installs the build tree into a scratch prefix with `cmake --install` and checks one side of the
# result: the installed files (layout), a CMake consumer (cmake), a pkg-config consumer
# (pkg-config), or the Debian packages that cpack makes of the same tree (deb).
# Usage: check_install.sh MODE BUILD_DIR SCRATCH_DIR LIBDIR; CMAKE, CPACK, CC, GENERATOR, SANITIZE
# from the environment. Exits 0 when every check passes, 77 when a tool the mode needs is missing.
set -euo pipefail

mode=$1 build=$2 scratch=$3 libdir=$4
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
prefix=$scratch/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a command quietly, showing its output only when it fails.
quietly() {
  local log=$scratch/last.log
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

rm -rf "$scratch"
mkdir -p "$scratch"
quietly "$CMAKE" --install "$build" --prefix "$prefix"
lib=$prefix/$libdir
export LD_LIBRARY_PATH=$lib

# Under the sanitizers the libraries need the sanitizer runtimes in the program that loads them.
san_flags=()
[ "${SANITIZE:-OFF}" = ON ] && san_flags=(-fsanitize=address,undefined)

# The shared objects an ELF file names as SONAME or NEEDED, one a line.
dynamic_names() {
  readelf -d "$2" | sed -n "s/.*($1).*\[\(.*\)\]\$/\1/p"
}
soname() { dynamic_names SONAME "$1"; }

check_layout() {
  local f
  for f in bin/luvex include/qor_mathbridge.h include/qor_wendrel.h share/man/man1/luvex.1 \
           share/bash-completion/completions/luvex share/luvex/libs/music/scale.lx \
           share/luvex/examples/bundle.lx share/luvex/examples/luvex/libs/music/scale.lx \
           share/vim/vimfiles/syntax/luvex.vim share/vim/vimfiles/ftdetect/luvex.vim \
           share/luvex/editors/luvex.tmLanguage.json share/luvex/editors/vscode/package.json \
           "$libdir"/libqor_mathbridge.a "$libdir"/libqor_wendrel.a \
           "$libdir"/pkgconfig/qor_mathbridge.pc "$libdir"/pkgconfig/qor_wendrel.pc \
           "$libdir"/cmake/qor_mathbridge/qor_mathbridge-config.cmake \
           "$libdir"/cmake/qor_wendrel/qor_wendrel-config.cmake; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
  done
  # The link-time name, the SONAME and the file, each one symlink away from the next.
  [ "$(readlink "$lib/libqor_mathbridge.so")" = libqor_mathbridge.so.2 ] || fail "mathbridge link"
  [ "$(readlink "$lib/libqor_wendrel.so")" = libqor_wendrel.so.1 ] || fail "wendrel link"
  [ "$(soname "$lib/libqor_mathbridge.so.2")" = libqor_mathbridge.so.2 ] || fail "mathbridge SONAME"
  [ "$(soname "$lib/libqor_wendrel.so.1")" = libqor_wendrel.so.1 ] || fail "wendrel SONAME"
  # Nothing installed may point back into the source or build tree (the scratch prefix itself may
  # lie inside them).
  local leaks
  leaks=$(find "$lib/cmake" "$lib/pkgconfig" -type f -exec sed "s|$prefix|PREFIX|g" {} + |
          grep -F -e "$source_dir" -e "$(cd "$build" && pwd)" || true)
  [ -z "$leaks" ] || fail "installed package files name the source or build tree: $leaks"
  "$prefix/bin/luvex" version | grep -q '^Luvex 10 ' || fail "installed luvex does not run"
  # bash-completion finds the completion in the prefix's data folder (/usr/share and
  # /usr/local/share are where it looks by default).
  local loader=/usr/share/bash-completion/bash_completion
  if [ -f "$loader" ]; then
    XDG_DATA_DIRS=$prefix/share bash -c "source $loader; __load_completion luvex; complete -p luvex" \
      2>/dev/null | grep -q '_luvex' || fail "bash-completion does not find the completion"
  fi
}

# The demo, run from a copy of the installed examples, and the installed library scripts found
# through LUVEX_LIB_PATH from any folder.
check_demo() {
  local work=$scratch/demo output
  cp -r "$prefix/share/luvex/examples" "$work"
  output=$(cd "$work" && "$prefix/bin/luvex" run bundle.lx) || fail "the demo fails: $output"
  [ "$(grep -c '^wrote ' <<<"$output")" = 6 ] || fail "the demo wrote less than six files: $output"
  output=$(cd / && LUVEX_LIB_PATH=$prefix/share/luvex/libs "$prefix/bin/luvex" run "$work/scale.lx")
  grep -q '^null' <<<"$output" && fail "the installed library scripts are not found: $output"
  [ "$(sed -n 1p <<<"$output")" = "A  440" ] || fail "scale.lx prints '$(sed -n 1p <<<"$output")'"
}

# Runs a consumer and checks that it passed and linked the libraries the way it should.
run_consumer() {
  local exe=$1 linkage=$2 output ours
  output=$("$exe" "$scratch") || fail "$exe: $output"
  [ "$output" = ok ] || fail "$exe: $output"
  ours=$(dynamic_names NEEDED "$exe" | { grep '^libqor_' || true; } | sort | tr '\n' ' ')
  if [ "$linkage" = shared ]; then
    [ "$ours" = "libqor_mathbridge.so.2 libqor_wendrel.so.1 " ] ||
      fail "$exe loads '$ours' instead of both libraries by their SONAMEs"
  else
    [ -z "$ours" ] || fail "$exe is static but loads $ours"
  fi
}

check_cmake() {
  local out=$scratch/cmake-consumer
  quietly "$CMAKE" -S "$here/consumer" -B "$out" -G "$GENERATOR" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_C_FLAGS="${san_flags[*]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  quietly "$CMAKE" --build "$out"
  run_consumer "$out/consumer_shared" shared
  run_consumer "$out/consumer_static" static
}

check_pkg_config() {
  command -v pkg-config >/dev/null || { echo "pkg-config is not installed"; exit 77; }
  export PKG_CONFIG_PATH=$lib/pkgconfig
  [ "$(pkg-config --modversion qor_mathbridge)" = 2.0.0 ] || fail "qor_mathbridge version"
  [ "$(pkg-config --modversion qor_wendrel)" = 1.1.0 ] || fail "qor_wendrel version"
  # qor_wendrel alone brings the math bridge along. The headers are plain C99.
  # shellcheck disable=SC2046
  quietly "$CC" -std=c99 -pedantic -Wall -Wextra -Werror "${san_flags[@]}" \
    "$here/consumer/consumer.c" -o "$scratch/pc_shared" $(pkg-config --cflags --libs qor_wendrel)
  run_consumer "$scratch/pc_shared" shared
  # The README's C example, built as the README says with the library folder recorded in the
  # program, runs without LD_LIBRARY_PATH (not for the unpacked packages, whose .pc files name
  # /usr, where they are not).
  if [ -z "${PKG_CONFIG_SYSROOT_DIR:-}" ]; then
    awk '/^Save this as `app.c`:/ { found = 1; next } found && /^```c/ { inside = 1; next }
         inside && /^```/ { exit } inside { print }' "$source_dir/README.md" >"$scratch/app.c"
    [ -s "$scratch/app.c" ] || fail "the README has no C example"
    # shellcheck disable=SC2046
    quietly "$CC" "${san_flags[@]}" "$scratch/app.c" $(pkg-config --cflags --libs qor_wendrel) \
      -Wl,-rpath,"$(pkg-config --variable=libdir qor_wendrel)" -o "$scratch/app"
    local printed
    printed=$(cd "$scratch" && env -u LD_LIBRARY_PATH ./app) || fail "the README's C example fails"
    [ "$(sed -n 2p <<<"$printed")" = 94056637 ] || fail "the README's C example prints $printed"
    [ -s "$scratch/tone.wav" ] || fail "the README's C example wrote no tone.wav"
  fi
  # A fully static program cannot carry the sanitizer runtimes.
  if [ ${#san_flags[@]} -eq 0 ]; then
    # shellcheck disable=SC2046
    quietly "$CC" -static "$here/consumer/consumer.c" -o "$scratch/pc_static" \
      $(pkg-config --static --cflags --libs qor_wendrel)
    run_consumer "$scratch/pc_static" static
  fi
}

# The files under a root, one relative path a line, sorted; compressed manual pages by their
# uncompressed names, the packages' own documentation folders left out.
list_files() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||; s|^\(share/man/.*\)\.gz$|\1|' |
    grep -v '^share/doc/' | sort)
}

check_deb() {
  [ "${SANITIZE:-OFF}" = ON ] && { echo "packages are made from the release build"; exit 77; }
  local tool
  for tool in dpkg-deb lintian fakeroot; do
    command -v $tool >/dev/null || { echo "$tool is not installed"; exit 77; }
  done
  local debs=$scratch/debs root=$scratch/root
  quietly "$CPACK" --config "$build/CPackConfig.cmake" -G DEB -B "$debs"
  local names
  names=$(cd "$debs" && ls ./*.deb | sed 's|^\./||; s|_.*||' | sort | paste -sd ' ')
  [ "$names" = "libqor-dev libqor-mathbridge2 libqor-wendrel1 luvex" ] || fail "packages: $names"
  # Debian's checker may warn, but must find no error.
  local report
  report=$(lintian --fail-on error "$debs"/*.deb 2>&1) || fail "lintian reports errors: $report"
  # Each file in exactly one package, and together they hold what `cmake --install` installs.
  local pkg duplicates
  for pkg in "$debs"/*.deb; do
    dpkg-deb -x "$pkg" "$root"
    dpkg-deb -c "$pkg" | awk '{print $6}' | grep -v '/$' >>"$scratch/contents"
  done
  duplicates=$(sort "$scratch/contents" | uniq -d)
  [ -z "$duplicates" ] || fail "files in more than one package: $duplicates"
  diff <(list_files "$prefix") <(list_files "$root/usr") >"$scratch/diff" ||
    fail "the packages differ from cmake --install (< installed only, > packaged only): $(cat "$scratch/diff")"
  # Where each kind of file went.
  in_package() { dpkg-deb -c "$debs/$1"_*.deb | grep >/dev/null " \./usr/$2\$" || fail "$2 is not in $1"; }
  in_package luvex bin/luvex
  in_package luvex share/man/man1/luvex.1.gz
  in_package luvex share/bash-completion/completions/luvex
  in_package libqor-mathbridge2 "$libdir/libqor_mathbridge.so.2.*"
  in_package libqor-wendrel1 "$libdir/libqor_wendrel.so.1.*"
  in_package libqor-dev include/qor_wendrel.h
  in_package libqor-dev "$libdir/libqor_wendrel.a"
  in_package libqor-dev "$libdir/libqor_mathbridge.so -> .*"
  dpkg-deb -f "$debs"/libqor-wendrel1_*.deb Depends | grep -q 'libqor-mathbridge2 (= ' ||
    fail "libqor-wendrel1 does not depend on libqor-mathbridge2"
  # The unpacked packages work where they lie: the demo runs, C programs build against them.
  prefix=$root/usr
  lib=$prefix/$libdir
  export LD_LIBRARY_PATH=$lib
  grep -qx 'prefix=/usr' "$lib/pkgconfig/qor_wendrel.pc" || fail "qor_wendrel.pc names another prefix"
  check_demo
  check_cmake
  export PKG_CONFIG_SYSROOT_DIR=$root
  check_pkg_config
}

case $mode in
  layout) check_layout && check_demo ;;
  deb) check_deb ;;
  cmake) check_cmake ;;
  pkg-config) check_pkg_config ;;
  *) fail "unknown mode $mode" ;;
esac
rm -rf "$scratch"
echo "install $mode: ok"
