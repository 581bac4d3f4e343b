#!/usr/bin/env bash
# The GNU parallel recipe of examples/batch (render.sh): on this machine, and over ssh with
# parallel -S to an sshd started here on a free port of the loopback, with its own host key, a
# fresh client key and no password (as root, where Debian's openssh-server is there; otherwise
# that half is left out, and the test says so). Every file must have the same bytes as the same
# frames rendered one after another. Exits with 77 (skipped) when parallel is missing.
# Usage: parallel.sh LUVEX EXAMPLES_DIR
set -euo pipefail
luvex=$(realpath "$1")
batch=$(realpath "$2")/batch
frames=8

command -v parallel >/dev/null ||
  { echo "skipped: parallel is missing (Debian's parallel; tools/run-tests installs it)"; exit 77; }

work=$(mktemp -d)
sshd_pid=
stop() {
  local status=$?
  if [ -n "$sshd_pid" ]; then
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
  fi
  [ "$status" -eq 0 ] || { [ -f "$work/sshd.log" ] && tail -n 20 "$work/sshd.log"; }
  rm -rf "$work"
  exit "$status"
}
trap stop EXIT
trap "exit 129" HUP
trap "exit 130" INT
trap "exit 143" TERM
fail() { echo "FAIL: $*"; exit 1; }

# A copy of the recipe's folder, its frames rendered one after another, in a folder of its own.
fresh() {
  mkdir -p "$work/$1/out"
  cp "$batch/frame.lx" "$batch/render.sh" "$work/$1/"
}
fresh serial
for ((i = 0; i < frames; i++)); do
  (cd "$work/serial" && FRAME=$i LUVEX_THREADS=1 "$luvex" run frame.lx >/dev/null)
done
[ "$(ls "$work/serial/out" | wc -l)" -eq $((2 * frames)) ] || fail "not every frame was written"

same_as_serial() {
  diff <(cd "$work/serial/out" && ls) <(cd "$work/$1/out" && ls) || fail "$1 wrote other files"
  local name
  for name in $(cd "$work/serial/out" && ls); do
    cmp "$work/serial/out/$name" "$work/$1/out/$name" || fail "$1: $name differs"
  done
  for ((i = 0; i < frames; i++)); do
    grep -qx "wrote out/frame_$i.ppm and out/tone_$i.wav" "$work/$1/printed" ||
      fail "$1 printed: $(cat "$work/$1/printed")"
  done
}

fresh here
(cd "$work/here" && LUVEX=$luvex ./render.sh 0 $((frames - 1)) >printed)
same_as_serial here
echo "parallel on this machine: $frames frames, the same bytes as one after another"

sshd=/usr/sbin/sshd
if [ "$(id -u)" -ne 0 ] || [ ! -x "$sshd" ] || ! command -v ssh >/dev/null; then
  echo "parallel over ssh left out: it needs root, $sshd and ssh (Debian's openssh-server)"
  exit 0
fi
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/id"
cp "$work/id.pub" "$work/authorized_keys"
port=$(/usr/bin/python3 -c '
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
EOF
# sshd wants its empty privilege separation folder, which the system's service makes at boot. It
# stays: another sshd started meanwhile needs it as well.
mkdir -p /run/sshd
"$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
export PARALLEL_SSH="ssh -i $work/id -p $port -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=$work/known_hosts -o LogLevel=ERROR"
for n in $(seq 50); do
  $PARALLEL_SSH root@127.0.0.1 true 2>/dev/null && break
  sleep 0.1
done
$PARALLEL_SSH root@127.0.0.1 true || fail "sshd did not come up"

fresh ssh
before=$(grep -c "Accepted publickey" "$work/sshd.log" || true)
(cd "$work/ssh" && LUVEX=$luvex ./render.sh 0 $((frames - 1)) -S 4/root@127.0.0.1 >printed)
same_as_serial ssh
logins=$(($(grep -c "Accepted publickey" "$work/sshd.log" || true) - before))
[ "$logins" -ge "$frames" ] || fail "the frames were not run over ssh ($logins logins)"
echo "parallel over ssh to 127.0.0.1: $frames frames, the same bytes as one after another"
