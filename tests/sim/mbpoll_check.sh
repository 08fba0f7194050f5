#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The simulator against an independent MODBUS master: mbpoll, built on libmodbus.
# Usage: mbpoll_check.sh KT5830_SIM MBPOLL
# Reads the live registers, gets an exception, writes a setting and reads it
# back, and moves the controller to another bus address. Exits non-zero on the
# first failure.

sim=$1
mbpoll=$2
work=$(mktemp -d)
pid=

finish() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM

fail() {
    echo "FAIL: $*"
    echo "--- simulator log:"
    cat "$work/sim.err"
    exit 1
}

"$sim" --steady --seed 1 --verbose >"$work/sim.out" 2>"$work/sim.err" &
pid=$!

dev=
tries=0
while [ -z "$dev" ] && [ $tries -lt 300 ]; do
    dev=$(sed -n 's/^KT5830_COM1=//p' "$work/sim.out")
    [ -n "$dev" ] || sleep 0.1
    tries=$((tries + 1))
done
[ -n "$dev" ] || fail "the simulator printed no KT5830_COM1= line"

# One poll, PDU addressing (-0), 9600 8N1; values as "index=value ...". A
# reply is waited for 3 s, far longer than it takes on a loaded machine.
poll() {
    timeout 30 "$mbpoll" -m rtu -b 9600 -d 8 -s 1 -P none -0 -1 -o 3 "$@" >"$work/poll.out" 2>&1
    rc=$?
    values=$(sed -n 's/^\[\([0-9]*\)\]:[[:space:]]*\(-\{0,1\}[0-9]*\).*/\1=\2/p' "$work/poll.out" |
        tr '\n' ' ')
    return $rc
}

expect_values() { # what, expected values, mbpoll arguments...
    what=$1
    want=$2
    shift 2
    poll "$@" || fail "$what: mbpoll failed: $(cat "$work/poll.out")"
    [ "$values" = "$want" ] || fail "$what: got '$values', want '$want'"
}

expect_failure() { # what, text mbpoll must report, mbpoll arguments...
    what=$1
    text=$2
    shift 2
    if poll "$@"; then
        fail "$what: mbpoll succeeded: $values"
    fi
    grep -q "$text" "$work/poll.out" || fail "$what: no '$text' in: $(cat "$work/poll.out")"
}

expect_values "live registers at address 1" "0=2500 1=100 2=30 3=0 4=9600 " \
    -a 1 -r 0 -c 5 "$dev"
expect_failure "register 8" "Illegal data address" -a 1 -r 8 -c 1 "$dev"

# Register 0x0A00 (2560): a setting, written and read back.
poll -a 1 -r 2560 "$dev" 1234 || fail "write 0x0A00: $(cat "$work/poll.out")"
expect_values "0x0A00 after the write" "2560=1234 " -a 1 -r 2560 -c 1 "$dev"

# Register 0x0B00 (2816): the bus address; the echo comes from address 1.
poll -a 1 -r 2816 "$dev" 2 || fail "write 0x0B00: $(cat "$work/poll.out")"
expect_values "live registers at address 2" "0=2500 1=100 2=30 3=0 4=9600 " \
    -a 2 -r 0 -c 5 "$dev"
expect_failure "address 1 after the move" "timed out" -a 1 -r 0 -c 1 "$dev"
expect_values "0x0B00 at address 2" "2816=2 " -a 2 -r 2816 -c 1 "$dev"

# SIGTERM ends it cleanly.
kill "$pid"
wait "$pid"
rc=$?
pid=
[ $rc -eq 0 ] || fail "the simulator exited with $rc after SIGTERM"
echo "PASS"
