# Installs Debian packages that are missing, for the set-up and test scripts that source this file.
# As root it calls apt-get itself, otherwise through sudo where that is there; without either it
# names the packages to install and stops. A failed install is tried once more after an update of
# the package lists, which a fresh machine may not have yet.

# need_packages SCRIPT PACKAGE...: SCRIPT names the caller in its messages. "npm" counts as present
# when any npm is on the PATH, and "nodejs" when any node is, since both may come from elsewhere.
need_packages() {
  local who=$1 pkg
  shift
  local missing=()
  for pkg in "$@"; do
    case "$pkg" in
      nodejs) command -v node >/dev/null && continue ;;
      npm) command -v npm >/dev/null && continue ;;
    esac
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
  done
  ((${#missing[@]})) || return 0
  local apt
  if [ "$(id -u)" -eq 0 ]; then
    apt=(apt-get)
  elif command -v sudo >/dev/null; then
    apt=(sudo apt-get)
  else
    echo "$who: missing Debian packages: ${missing[*]}" >&2
    echo "install them as root (apt-get install ${missing[*]}) or install sudo, then run this again" >&2
    exit 1
  fi
  echo "$who: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${apt[@]}" -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" </dev/null ||
    { "${apt[@]}" -o DPkg::Lock::Timeout=600 update </dev/null && "${apt[@]}" -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" </dev/null; }
}
