# quietly LOG COMMAND...: runs COMMAND with its output in LOG, and shows the
# end of LOG and fails when COMMAND fails.
quietly() {
    log=$1
    shift
    "$@" >"$log" 2>&1 || { tail -n 60 "$log"; exit 1; }
}
