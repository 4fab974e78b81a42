#!/usr/bin/env bash
# A cluster of the parallel package on this machine, for the cluster test
# and the cluster benchmark: SERVERS servers (octave-pserver, no
# authentication), each a stand-in for a machine of its own, and COMMAND
# run as the client beside them; everything is stopped when COMMAND ends.
#
#   bash loopback_cluster.sh SERVERS WORKDIR COMMAND [ARGS...]
#
# The server refuses to run as root and listens on fixed ports (12501,
# 12502) on all addresses, so each machine is a network, host-name and
# mount namespace of its own (TAG is drawn afresh for each run):
#
#   client  127.0.1.1  mx-TAG-client    (bridge mxbr)
#   server  127.0.1.2  mx-TAG-server-1  (veth to the bridge)
#   server  127.0.1.3  mx-TAG-server-2  ...
#
# Every machine sees the one file system, /tmp included: the servers keep
# their pid files and error logs in /tmp under their host names
# (/tmp/.octave-<host>.pid, /tmp/octave_error-<host>_*.log), which the tag
# keeps apart from those of any other run, and this script removes them.
#
# Only loopback addresses are used, on links between these namespaces that
# lead nowhere else; the machine's own network is never touched.  The
# servers run as an unprivileged user (MATX_CLUSTER_USER, default nobody),
# the client as the caller, with umask 0 so that the servers can write the
# files it makes.  COMMAND finds the servers' names, in order and separated
# by spaces, in MATX_CLUSTER_HOSTS, and WORKDIR, which every machine sees
# under the same name (the shared file system of a real cluster), in
# MATX_CLUSTER_WORK; it must end within MATX_CLUSTER_SECONDS
# (default 240) or it is killed.  All of it runs in a PID namespace of its
# own, so no process outlives the script, however it ends.
#
# Exit status: COMMAND's; 77 (ctest's SKIP_RETURN_CODE) with a line saying
# why when the cluster cannot be made here: not root (namespaces need it),
# namespaces refused, the project closed to the servers' user, a tool or
# the server missing.  With CI=true a missing
# package is an error instead (.ci/run installs them).
set -euo pipefail

skip() {
  echo "SKIPPED: $*"
  exit 77
}
missing() {
  if [ "${CI:-}" = "true" ]; then
    echo "CI=true: $*" >&2
    exit 1
  fi
  skip "$*"
}

if [ "${1:-}" != "--inside" ]; then
  [ $# -ge 3 ] || { echo "usage: $0 SERVERS WORKDIR COMMAND [ARGS...]" >&2; exit 2; }
  [ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
  for tool in ip unshare nsenter runuser timeout; do
    command -v "$tool" >/dev/null || missing "$tool is missing (iproute2, util-linux, coreutils)"
  done
  server=""
  for s in /usr/libexec/octave-pserver $(command -v octave-pserver || true); do
    [ -x "$s" ] && { server="$s"; break; }
  done
  [ -n "$server" ] || missing "octave-pserver is missing (Debian: octave-parallel)"
  octave="$(command -v octave-cli || true)"
  [ -n "$octave" ] || missing "octave-cli is missing"
  user="${MATX_CLUSTER_USER:-nobody}"
  id -u "$user" >/dev/null 2>&1 || skip "no user $user to run the servers as"
  # The servers read the project (this script's tree) and WORKDIR's parent as
  # the user they run as: a checkout in a folder closed to others (a root
  # home, say) cannot be served.
  mkdir -p "$2"
  for f in "$0" "$2/.."; do
    runuser -u "$user" -- test -r "$f" || skip "$f cannot be read by $user"
  done
  unshare --net --pid --fork --mount-proc true 2>/dev/null || skip "namespaces are refused here"
  # unshare ignores TERM and INT while it waits: they go to the script
  # inside (the namespace's first process, which handles them), and a KILL
  # of unshare takes the whole namespace with it (--kill-child).
  unshare --pid --fork --kill-child --mount-proc \
    bash "$0" --inside "$server" "$octave" "$user" "$@" &
  inner=$!
  stopped=""
  stop() {
    stopped=1
    kill -TERM $(cat /proc/$inner/task/$inner/children 2>/dev/null) 2>/dev/null || true
    for i in $(seq 30); do
      kill -0 $inner 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL $inner 2>/dev/null || true
  }
  trap stop TERM INT HUP
  status=0
  wait $inner || status=$?
  # A signal ends the first wait early, with stop run: the namespace's own
  # status comes from waiting again.
  if [ -n "$stopped" ]; then
    status=0
    wait $inner || status=$?
  fi
  exit $status
fi

shift
server="$1" octave="$2" user="$3" servers="$4" work="$5"
shift 5
trap 'exit 143' TERM INT HUP
mkdir -p "$work"
work="$(cd "$work" && pwd)"
made=()
cleanup() {
  status=$?
  trap - EXIT
  # The servers first, politely; leaving this, the namespace's first
  # process, kills whatever is left.
  for p in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$p" -ne $$ ] && kill -TERM "$p" 2>/dev/null || true
  done
  sleep 0.2
  rm -rf "${made[@]}"
  [ -z "${tag:-}" ] || rm -f /tmp/octave_error-"mx-$tag"-*.log
  exit $status
}
trap cleanup EXIT

# One sleeping process holds each machine's namespaces.
holder() {
  unshare --net --uts --mount --propagation private sleep 100000 </dev/null >/dev/null 2>&1 &
  echo $!
}
in_ns() {
  local p=$1
  shift
  nsenter -t "$p" -n -u -m -- "$@"
}
address() { echo "127.0.1.$(($1 + 1))"; }

# The host names of this run, apart from any other run's (their pid files
# and logs in /tmp are named after them).
tag="$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')"
hosts="$work/hosts"
made+=("$hosts")
{
  echo "127.0.0.1 localhost"
  echo "$(address 0) mx-$tag-client"
  for k in $(seq 1 "$servers"); do echo "$(address "$k") mx-$tag-server-$k"; done
} > "$hosts"
chmod 644 "$hosts"

client=$(holder)
pids=("$client")
for k in $(seq 1 "$servers"); do pids+=("$(holder)"); done
for p in "${pids[@]}"; do
  for i in $(seq 100); do
    [ "$(readlink /proc/"$p"/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.05
  done
done

# A machine: its name, its /etc/hosts, loopback addresses on its link
# (127.0.0.0/8 is local only to 127.0.0.1 here, the rest goes over the link).
machine() {
  local p=$1 name=$2 dev=$3 addr=$4
  in_ns "$p" hostname "$name"
  in_ns "$p" mount --bind "$hosts" /etc/hosts
  in_ns "$p" ip link set lo up
  in_ns "$p" ip link set "$dev" up
  in_ns "$p" sh -c "echo 1 > /proc/sys/net/ipv4/conf/all/route_localnet; echo 1 > /proc/sys/net/ipv4/conf/$dev/route_localnet"
  in_ns "$p" ip route del 127.0.0.0/8 dev lo table local
  in_ns "$p" ip route add local 127.0.0.1/32 dev lo table local 2>/dev/null || true
  in_ns "$p" ip addr add "$addr/24" dev "$dev"
}
in_ns "$client" ip link add mxbr type bridge
for k in $(seq 1 "$servers"); do
  ip link add mxv netns "${pids[$k]}" type veth peer name "mxp$k" netns "$client"
  in_ns "$client" ip link set "mxp$k" master mxbr
  in_ns "$client" ip link set "mxp$k" up
done
machine "$client" "mx-$tag-client" mxbr "$(address 0)"
names=()
for k in $(seq 1 "$servers"); do
  machine "${pids[$k]}" "mx-$tag-server-$k" mxv "$(address "$k")"
  names+=("mx-$tag-server-$k")
done

# The servers, each with a folder in WORKDIR for what it prints at start;
# its pid file and error logs go to /tmp under its host name.
for k in $(seq 1 "$servers"); do
  dir="$work/server-$k"
  made+=("$dir" "/tmp/.octave-mx-$tag-server-$k.pid")
  rm -rf "$dir"
  mkdir -p "$dir"
  chown "$user" "$dir"
  in_ns "${pids[$k]}" runuser -u "$user" -- "$server" --octave-binary="$octave" --no-auth \
    >"$dir/start.log" 2>&1
done
# Listening: port 12502 (30D6) in state LISTEN (0A) in each namespace.
for k in $(seq 1 "$servers"); do
  for i in $(seq 200); do
    in_ns "${pids[$k]}" grep -qs ':30D6 [0-9A-F:]* 0A ' /proc/net/tcp /proc/net/tcp6 && break
    [ "$i" -lt 200 ] || { cat "$work/server-$k"/*.log /tmp/octave_error-"mx-$tag-server-$k"_*.log >&2; echo "server $k did not start" >&2; exit 1; }
    sleep 0.05
  done
done

# In the background, so that TERM is acted on at once (bash runs its traps
# between commands, and wait is one).
(umask 0; exec nsenter -t "$client" -n -u -m -- env MATX_CLUSTER_HOSTS="${names[*]}" \
   MATX_CLUSTER_WORK="$work" timeout -s KILL "${MATX_CLUSTER_SECONDS:-240}" "$@") &
set +e
wait $!
status=$?
set -e
if [ "$status" -ne 0 ]; then
  for k in $(seq 1 "$servers"); do
    for f in /tmp/octave_error-"mx-$tag-server-$k"_*.log; do
      [ -s "$f" ] && { echo "== $f"; cat "$f"; } >&2
    done
  done
fi
exit $status
