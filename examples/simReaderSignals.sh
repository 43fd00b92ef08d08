#!/usr/bin/env bash
# kelm-sim-reader started in the background of a script (standard input
# /dev/null, SIGINT ignored by the shell) keeps serving until it is
# signalled, and ends with 0 on SIGTERM and on SIGINT.
#   simReaderSignals.sh <kelm-sim-reader>
set -euo pipefail
program=$1
pid=""
cleanup() { if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
fail() { echo "simulated reader: $*" >&2; exit 1; }

for signal in TERM INT; do
    coproc SIM { exec "$program" </dev/null; }
    pid=$SIM_PID
    read -t 30 -r word port <&"${SIM[0]}" || fail "printed no port"
    if [ "$word" != port ] || ! [ "$port" -gt 0 ]; then fail "printed \"$word $port\" instead of its port"; fi
    # A connection after its input has ended: the reader still serves
    # (one that stopped at the end of its input refuses it).
    (: <>"/dev/tcp/127.0.0.1/$port") || fail "$signal: refuses a connection after its input ended"
    kill -0 "$pid" 2>/dev/null || fail "ended before it was signalled"
    kill -"$signal" "$pid"
    rc=0
    wait "$pid" || rc=$?
    pid=""
    [ "$rc" -eq 0 ] || fail "SIG$signal: exit status $rc"
done
echo "simulated reader: ends with 0 on SIGTERM and on SIGINT"
