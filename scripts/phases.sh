# Sourced by the test scripts: `phase NAME COMMAND...` runs COMMAND and, when scripts/test
# collects them (UPLINKER_PHASES names its file), records how long it took, so that a run
# ends with one table of where its time went, failed phases included.
phase() {
  local name=$1 started=$SECONDS rc=0
  shift
  "$@" || rc=$?
  if [ -n "${UPLINKER_PHASES:-}" ]; then
    printf '%s\t%d\t%s\n' "$name" $((SECONDS - started)) \
      "$([ "$rc" -eq 0 ] && echo ok || echo "FAILED ($rc)")" >>"$UPLINKER_PHASES"
  fi
  return "$rc"
}
