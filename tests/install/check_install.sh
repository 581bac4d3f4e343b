#!/usr/bin/env bash
# Installs the build tree into a scratch prefix with `cmake --install` and checks one side of the
# result: the installed files (layout), a CMake consumer (cmake), a pkg-config consumer
# (pkg-config), the Debian packages that cpack makes of the same tree (deb), or those packages
# installed into this system with apt and removed again (system).
# Usage: check_install.sh MODE BUILD_DIR SCRATCH_DIR LIBDIR; CMAKE, CPACK, CC, GENERATOR, SANITIZE,
# COVERAGE and PACKAGED_BUILD from the environment. Exits 0 when every check passes, 77 when a tool
# the mode needs is missing or the mode cannot run here.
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

# Under the sanitizers the libraries need the sanitizer runtimes in the program that loads them,
# and in a coverage build the coverage runtime.
san_flags=()
[ "${SANITIZE:-OFF}" = ON ] && san_flags=(-fsanitize=address,undefined)
[ "${COVERAGE:-OFF}" = ON ] && san_flags+=(--coverage)

# The shared objects an ELF file names as SONAME or NEEDED, one a line.
dynamic_names() {
  readelf -d "$2" | sed -n "s/.*($1).*\[\(.*\)\]\$/\1/p"
}
soname() { dynamic_names SONAME "$1"; }

check_layout() {
  local f
  for f in bin/luvex bin/luvex-lint include/qor_mathbridge.h include/qor_wendrel.h \
           share/luvex/libs/music/scale.lx \
           share/luvex/examples/bundle.lx share/luvex/examples/luvex/libs/music/scale.lx \
           share/vim/vimfiles/syntax/luvex.vim share/vim/vimfiles/ftdetect/luvex.vim \
           share/luvex/editors/luvex.tmLanguage.json share/luvex/editors/vscode/package.json \
           "$libdir"/libqor_mathbridge.a "$libdir"/libqor_wendrel.a \
           "$libdir"/pkgconfig/qor_mathbridge.pc "$libdir"/pkgconfig/qor_wendrel.pc \
           "$libdir"/cmake/qor_mathbridge/qor_mathbridge-config.cmake \
           "$libdir"/cmake/qor_wendrel/qor_wendrel-config.cmake; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
  done
  # The language server, its completion and the editors' configurations that start it.
  for f in bin/luvex-lsp share/man/man1/luvex-lsp.1 share/bash-completion/completions/luvex-lsp \
           share/luvex/editors/vscode/extension.js share/luvex/editors/neovim/ftplugin/luvex.lua \
           share/luvex/editors/helix/languages.toml share/luvex/editors/emacs/luvex-mode.el; do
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
  check_programs
}

# Every program in the prefix's bin/ (or each one named) comes with its manual page and its bash
# completion, which bash-completion finds in the prefix's data folder (/usr/share and
# /usr/local/share are where it looks by default); every one but luvex, whose command line is its
# command words, prints its help.
check_programs() {
  local program loader=/usr/share/bash-completion/bash_completion
  (($#)) || set -- $(ls "$prefix/bin")
  for program in "$@"; do
    [ -f "$prefix/share/man/man1/$program.1" ] || [ -f "$prefix/share/man/man1/$program.1.gz" ] ||
      [ "${man_pages_excluded:-0}" = 1 ] || fail "$program has no manual page"
    [ -f "$prefix/share/bash-completion/completions/$program" ] || fail "$program has no completion"
    if [ -f "$loader" ]; then
      XDG_DATA_DIRS=$prefix/share bash -c "source $loader; __load_completion $program; complete -p $program" \
        2>/dev/null | grep -q -- " -F " || fail "bash-completion does not find $program's completion"
    fi
    [ "$program" = luvex ] && continue
    local help
    help=$("$prefix/bin/$program" --help) || fail "$program --help fails"
    grep -qi "^usage: .*$program" <<<"$help" || fail "$program --help prints no usage: $help"
  done
}

# The demo, run from a copy of the installed examples with its output folder made first, as the
# README says, and the installed library scripts found through LUVEX_LIB_PATH from any folder.
check_demo() {
  local work=$scratch/demo output
  cp -r "$prefix/share/luvex/examples" "$work"
  [ ! -e "$work/out" ] || fail "the examples are installed with an output folder"
  mkdir -p "$work/out"
  output=$(cd "$work" && "$prefix/bin/luvex" run bundle.lx) || fail "the demo fails: $output"
  [ "$(grep -c '^wrote ' <<<"$output")" = 6 ] || fail "the demo wrote less than six files: $output"
  output=$(cd / && LUVEX_LIB_PATH=$prefix/share/luvex/libs "$prefix/bin/luvex" run "$work/scale.lx")
  grep -q '^null' <<<"$output" && fail "the installed library scripts are not found: $output"
  [ "$(sed -n 1p <<<"$output")" = "A  440" ] || fail "scale.lx prints '$(sed -n 1p <<<"$output")'"
  local module
  for module in draw/svg image/ppm music/abc music/notes data/csv; do
    [ -f "$prefix/share/luvex/libs/$module.lx" ] || fail "not installed: share/luvex/libs/$module.lx"
  done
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
# uncompressed names, the packages' own documentation folders and lintian overrides left out.
list_files() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||; s|^\(share/man/.*\)\.gz$|\1|' |
    grep -v -e '^share/doc/' -e '^share/lintian/' | sort)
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
  # Debian's checker has nothing to say, not even at its pedantic and informational levels, beyond
  # what the packages' overrides explain.
  local report
  # Packages of another build than the one they are made from are spared the findings that
  # depend on the build (tests/install/CMakeLists.txt); everything else holds there too.
  local other_build=(-e '^$')
  [ "${PACKAGED_BUILD:-ON}" = OFF ] &&
    other_build=(-e ': hardening-no-fortify-functions ' -e ': unused-override spelling-error-in-binary '
                 -e '^N: .* unused overrides\?$')
  report=$(lintian --display-info --pedantic "$debs"/*.deb 2>&1 |
           grep -v -e '^running with root privileges' "${other_build[@]}" || true)
  [ -z "$report" ] || fail "lintian reports: $report"
  # The library packages: no maintainer scripts, so that `apt remove` leaves nothing behind (the
  # loader's cache follows through dpkg's trigger), and symbols files that list exactly the
  # functions the libraries export (a function added to a library needs its line there).
  local pkg control unpacked library
  for pkg in libqor-mathbridge2 libqor-wendrel1; do
    control=$(dpkg-deb --ctrl-tarfile "$debs/$pkg"_*.deb | tar t | sed 's|^\./||' | sort | paste -sd ' ')
    [ "$control" = "control md5sums shlibs symbols triggers" ] || fail "$pkg has the control files $control"
    command -v dpkg-gensymbols >/dev/null || continue
    unpacked=$scratch/symbols/$pkg
    mkdir -p "$unpacked"
    dpkg-deb -x "$debs/$pkg"_*.deb "$unpacked"
    dpkg-deb --ctrl-tarfile "$debs/$pkg"_*.deb | tar xO ./symbols >"$unpacked.symbols"
    library=$(find "$unpacked" -type f -name 'libqor_*.so.*')
    quietly dpkg-gensymbols -p"$pkg" -v"$(dpkg-deb -f "$debs/$pkg"_*.deb Version)" -e"$library" \
      -I"$unpacked.symbols" -O/dev/null -c4
  done
  dpkg-deb -f "$debs"/luvex_*.deb Recommends | grep -qx bash-completion ||
    fail "luvex does not recommend bash-completion"
  # The libraries lie in the architecture's own folder, as Debian's do.
  local multiarch
  multiarch=$("$CC" -print-multiarch 2>/dev/null || true)
  [ -z "$multiarch" ] || [ "$libdir" = "lib/$multiarch" ] || fail "the libraries go to $libdir, not lib/$multiarch"
  # Each file in exactly one package, and together they hold what `cmake --install` installs.
  local duplicates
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
  in_package luvex bin/luvex-lsp
  in_package luvex share/man/man1/luvex-lsp.1.gz
  in_package luvex share/bash-completion/completions/luvex-lsp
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
  check_programs
  check_demo
  check_cmake
  export PKG_CONFIG_SYSROOT_DIR=$root
  check_pkg_config
}

# The packages installed into this system with apt, used where they lie (the programs on the PATH,
# a C program built through pkg-config and started without help, the completions found), then
# removed with `apt remove`, installed again and removed with `apt purge`: each time nothing of
# them may stay behind, neither a file nor a folder they made nor a package in any state, and the
# loader's cache forgets the libraries. Runs only as root, only when LUVEX_TEST_SYSTEM_INSTALL=1
# (tools/run-tests sets it), and only when none of the packages' files is there already, so that
# it never replaces an installation.
packages=(luvex libqor-mathbridge2 libqor-wendrel1 libqor-dev)

skip() {
  echo "$*"
  exit 77
}

# The packages' state letters in dpkg's database, nothing for a package it does not know.
package_states() {
  local pkg
  for pkg in "${packages[@]}"; do
    dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "$pkg" 2>/dev/null | grep -v ' un *$' || true
  done
}

apt_get() {
  quietly env DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=300 "$@"
}

# Fails when anything of the packages is left: $1 says after what.
check_nothing_left() {
  local states path left=""
  states=$(package_states)
  [ -z "$states" ] || fail "after $1, dpkg still knows: $states"
  while IFS= read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then
      left+=" $path"
    fi
  done <"$scratch/system-new"
  [ -z "$left" ] || fail "after $1, these are left:$left"
  ! ldconfig -p | grep -q libqor_ || fail "after $1, the loader's cache still lists the libraries"
}

check_system() {
  [ "${SANITIZE:-OFF}" = ON ] && skip "packages are made from the release build"
  [ "${LUVEX_TEST_SYSTEM_INSTALL:-}" = 1 ] ||
    skip "installs into this system only with LUVEX_TEST_SYSTEM_INSTALL=1 (as tools/run-tests sets it)"
  [ "$(id -u)" = 0 ] || skip "installing packages needs root"
  local tool
  for tool in apt-get dpkg-query dpkg-deb ldconfig fakeroot pkg-config; do
    command -v $tool >/dev/null || skip "$tool is not installed"
  done
  [ -z "$(package_states)" ] || skip "the packages are installed already: $(package_states)"
  local debs=$scratch/debs path
  quietly "$CPACK" --config "$build/CPackConfig.cmake" -G DEB -B "$debs"
  # Every file and folder the packages hold that is not there yet: what must go again.
  for pkg in "$debs"/*.deb; do
    dpkg-deb -c "$pkg" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep -v '^$'
  done | sort -u >"$scratch/system-all"
  : >"$scratch/system-new"
  while IFS= read -r path; do
    if [ -d "$path" ] && [ ! -L "$path" ]; then
      continue
    elif [ -e "$path" ] || [ -L "$path" ]; then
      skip "$path is there already"
    fi
    echo "$path" >>"$scratch/system-new"
  done <"$scratch/system-all"

  # Whatever happens, the system is left without the packages (dpkg, unlike apt, passes over the
  # names it does not know).
  trap 'dpkg --purge "${packages[@]}" >/dev/null 2>&1 </dev/null' EXIT
  unset LD_LIBRARY_PATH
  local round
  for round in remove purge; do
    apt_get install --no-install-recommends "$debs"/*.deb </dev/null
    use_installed_packages
    apt_get "$round" "${packages[@]}" </dev/null
    check_nothing_left "apt $round"
  done
  trap - EXIT
}

# The installed programs and libraries, used as a newcomer would, with nothing set up.
use_installed_packages() {
  local work=$scratch/use output
  rm -rf "$work" && mkdir -p "$work"
  [ "$(command -v luvex)" = /usr/bin/luvex ] || fail "luvex is not on the PATH"
  cp -r /usr/share/luvex/examples "$work/lx"
  output=$(cd "$work/lx" && mkdir -p out && luvex run bundle.lx) || fail "the demo fails: $output"
  [ "$(grep -c '^wrote ' <<<"$output")" = 6 ] || fail "the demo wrote less than six files: $output"
  printf 'count = 0\ncount += 1\n' >"$work/song.lx"
  output=$(cd "$work" && luvex-lint song.lx) && fail "luvex-lint finds nothing wrong in song.lx"
  grep -q '^song.lx:2:1: .*\[compound-assignment\]$' <<<"$output" || fail "luvex-lint prints: $output"
  prefix=/usr
  # A system that keeps no manual pages (as small container images do) has none of ours either.
  man_pages_excluded=0
  grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/* && man_pages_excluded=1
  # shellcheck disable=SC2046
  check_programs $(sed -n 's|^/usr/bin/||p' "$scratch/system-all")
  # shellcheck disable=SC2046
  quietly "$CC" "$here/consumer/consumer.c" -o "$work/consumer" $(env -u PKG_CONFIG_PATH pkg-config --cflags --libs qor_wendrel)
  run_consumer "$work/consumer" shared
}

case $mode in
  layout) check_layout && check_demo ;;
  deb) check_deb ;;
  system) check_system ;;
  cmake) check_cmake ;;
  pkg-config) check_pkg_config ;;
  *) fail "unknown mode $mode" ;;
esac
rm -rf "$scratch"
echo "install $mode: ok"
