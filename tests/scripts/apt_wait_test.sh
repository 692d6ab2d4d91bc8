#!/usr/bin/env bash
# apt_wait_run against a stand-in for apt-get that reports a held lock a
# given number of times before it succeeds: the wait goes on while the lock is
# held, ends with the lock's error once its limit has passed, and any other
# failure returns at once with its own status.
set -uo pipefail
ROOT=$1
. "$ROOT/scripts/lib/apt-wait.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# fake_apt LOCKED_TIMES [OTHER_STATUS]: the stand-in; counts its calls.
cat >"$work/fake-apt" <<'FAKE'
#!/usr/bin/env bash
n=$(( $(cat "$FAKE_DIR/calls" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$FAKE_DIR/calls"
echo "$*" >"$FAKE_DIR/args"
if (( n <= FAKE_LOCKED )); then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
fi
if (( ${FAKE_STATUS:-0} )); then echo "E: Unable to locate package nosuch" >&2; fi
exit "${FAKE_STATUS:-0}"
FAKE
chmod +x "$work/fake-apt"
export FAKE_DIR=$work APT_LOCK_PAUSE=0

run() { rm -f "$work/calls"; apt_wait_run "$work/fake-apt" update -qq 2>"$work/err"; }

# Held twice, then free: three tries, success, and the wait is said once
# with the process that holds the lock.
FAKE_LOCKED=2 run; rc=$?
((rc == 0)) || fail "a lock released in time: status $rc, not 0"
[[ $(cat "$work/calls") == 3 ]] || fail "a lock released in time: $(cat "$work/calls") tries, not 3"
grep -q 'waiting for it' "$work/err" || fail "the wait is not said"
grep -q 'held by process 4242 (apt-get)' "$work/err" || fail "the lock's holder is not named"
[[ $(grep -c 'waiting for it' "$work/err") == 1 ]] || fail "the wait is said more than once a minute"
grep -q 'DPkg::Lock::Timeout=600' "$work/args" || fail "apt is not told to wait for dpkg's lock"

# Never free: gives up at the limit with the lock's error and apt's status.
APT_LOCK_WAIT=0 FAKE_LOCKED=1000 run; rc=$?
((rc == 100)) || fail "a lock held past the limit: status $rc, not 100"
grep -q 'Could not get lock' "$work/err" || fail "the lock's error is not shown at the end"
grep -q 'giving up' "$work/err" || fail "giving up is not said"

# Another failure: one try, its own status and message.
FAKE_LOCKED=0 FAKE_STATUS=100 run; rc=$?
((rc == 100)) || fail "another failure: status $rc, not 100"
[[ $(cat "$work/calls") == 1 ]] || fail "another failure is tried again"
grep -q 'Unable to locate package' "$work/err" || fail "another failure's message is lost"

((failures == 0)) && echo "apt_wait: all cases pass"
exit $((failures > 0))
