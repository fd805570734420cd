# Sourced by the build and test scripts: `phase NAME` starts a phase and ends
# the one before; `phase_end` ends the last. Each end prints how long the phase
# took, so a CI log shows where the time went; a phase still open when the
# script exits is printed as failed. When VEKO_PHASE_LOG names a file, each
# phase also adds a line to it, and `phase_table` prints them as one table.

phase_name=""
phase_start=0

phase_end()
{
    [ -n "$phase_name" ] || return 0
    local took=$((SECONDS - phase_start)) note="${1:-}"
    printf '== phase %-20s %3d min %02d s%s\n' "$phase_name" $((took / 60)) $((took % 60)) "$note"
    [ -z "${VEKO_PHASE_LOG:-}" ] || printf '%s\t%d\t%s\n' "$phase_name" "$took" "$note" >>"$VEKO_PHASE_LOG"
    phase_name=""
}

phase()
{
    phase_end
    phase_name=$1
    phase_start=$SECONDS
    echo "== phase $phase_name"
}

phase_table()
{
    [ -n "${VEKO_PHASE_LOG:-}" ] && [ -s "$VEKO_PHASE_LOG" ] || return 0
    echo "== phases"
    local name took note
    while IFS=$'\t' read -r name took note; do
        printf '   %-20s %3d min %02d s%s\n' "$name" $((took / 60)) $((took % 60)) "$note"
    done <"$VEKO_PHASE_LOG"
    printf '   %-20s %3d min %02d s (wall clock; phases beside others overlap)\n' "total" $((SECONDS / 60)) $((SECONDS % 60))
}

trap 'phase_end " (failed)"' EXIT
