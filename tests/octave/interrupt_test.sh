#!/bin/bash
# Ctrl-C during a long call: octave-cli runs CALL (several seconds alone)
# on I = rand(4000) with a tenth of it voids, from FOLDER; 2 s into the call
# the test sends SIGINT, and the call must end within LIMIT seconds with
# Octave's usual interrupt: the statement after the call does not run (nor
# the rest of the script: octave-cli ends it), so a call that ran to its
# end fails the test however fast it was.  The limit is generous for a
# loaded machine; the time taken is printed.
#
# usage: interrupt_test.sh OCTAVE_CLI FOLDER CALL [LIMIT]
#        interrupt_test.sh octave-cli build/kinds/oct 'fillVoids(I, 201)'
set -u
octave=$1 folder=$2 call=$3 limit=${4:-5}

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*"
    echo "--- octave's output:"; cat "$work/out" "$work/err"
    exit 1
}

cat > "$work/long.m" <<EOF
addpath('$folder');
I = rand(4000);
I(rand(4000) < 0.1) = 0;
printf('calling\n');
fflush(stdout);
A = $call;
printf('finished\n');
fflush(stdout);
EOF

"$octave" --no-gui -q "$work/long.m" > "$work/out" 2> "$work/err" &
pid=$!

# The call has begun once 'calling' is out (the image takes a moment, more
# on a loaded machine); then let it run into its long loops.
for _ in $(seq 1200); do
    grep -q calling "$work/out" && break
    kill -0 "$pid" 2>/dev/null || fail "octave-cli ended before the call"
    sleep 0.1
done
grep -q calling "$work/out" || fail "the call did not begin within 120 s"
sleep 2
kill -0 "$pid" 2>/dev/null || fail "octave-cli ended before SIGINT"
grep -q finished "$work/out" && fail "the call ended before SIGINT: not long enough"

start=$(date +%s%N)
kill -INT "$pid"
steps=$((limit * 20))
for _ in $(seq "$steps"); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
    fail "$call still running ${limit} s after SIGINT"
fi
wait "$pid"
status=$?
pid=
ms=$((($(date +%s%N) - start) / 1000000))
grep -q finished "$work/out" && fail "$call ran to its end despite SIGINT"
[ "$status" -ne 0 ] || fail "octave-cli ended with status 0 after the interrupt"
echo "$call: octave-cli ended ${ms} ms after SIGINT (exit status $status)"
