#!/usr/bin/env bash
# Runs the Link tests of the application test program inside a private network namespace where
# loopback is the only interface (with multicast, which Link's discovery uses). Nothing leaves the
# machine. Exits 77 (skipped) with a message when such a namespace cannot be made here.
set -u
tests="$1"

skip() {
    # In CI (root, packages installed by the set-up script) the namespace must be there.
    if [[ "${CI:-}" == true ]]; then
        echo "FAIL (CI): $*"
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}

if ! command -v unshare >/dev/null 2>&1 || ! command -v ip >/dev/null 2>&1; then
    skip "the Link test needs unshare and ip (util-linux, iproute2) for a loopback-only network"
fi
if ! unshare -n true 2>/dev/null; then
    skip "cannot create a private network namespace here (needs root or user namespaces)"
fi

exec unshare -n bash -c '
    set -e
    ip link set lo up
    ip link set lo multicast on
    ip route add 224.0.0.0/4 dev lo
    ZOMA_LINK_LOOPBACK=1 exec "$0" --gtest_filter="LinkLoopback.*"
' "$tests"
