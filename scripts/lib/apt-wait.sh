# Sourced by the scripts that install packages. apt_wait_run CMD... runs an
# apt-get command line (with its sudo, if any); while another package manager
# holds apt's or dpkg's lock (a fresh machine's upgrade at boot does), it says
# so and tries again every few seconds, for up to APT_LOCK_WAIT seconds (600
# by default), then fails with the last error. Any other failure returns at
# once with apt-get's status.
apt_wait_run() {
    local limit=${APT_LOCK_WAIT:-600} pause=${APT_LOCK_PAUSE:-5}
    local start=$SECONDS err rc next_note=0 holder
    err=$(mktemp)
    while :; do
        rc=0
        # apt waits for the dpkg lock itself; the lists lock of an update it
        # does not, hence the loop.
        "$@" -o DPkg::Lock::Timeout="$limit" 2>"$err" || rc=$?
        if ((rc == 0)) || ! grep -qE 'Could not get lock|Unable to (acquire|lock)' "$err"; then
            cat "$err" >&2
            rm -f "$err"
            return "$rc"
        fi
        if ((SECONDS - start >= limit)); then
            cat "$err" >&2
            echo "apt: the package lock was still held after $limit s; giving up" >&2
            rm -f "$err"
            return "$rc"
        fi
        # Said at once, then once a minute.
        if ((SECONDS - start >= next_note)); then
            holder=$(grep -oE 'held by process [0-9]+( \([^)]*\))?' "$err" | head -n 1)
            echo "apt: another package manager holds the package lock${holder:+ ($holder)}; waiting for it (up to $limit s, $((SECONDS - start)) s so far)" >&2
            next_note=$((SECONDS - start + 60))
        fi
        sleep "$pause"
    done
}
