# Sourced by the benchmarks' run.sh: starts zr56service from $build in the
# board root $root, in private network and mount namespaces (loopback up),
# with its output in $work, and waits until start-up has ended. Sets $service
# to its process id (the caller's cleanup kills it).
start_service() {
  ZR56_ROOT=$root unshare -n -m --propagation private sh -c 'ip link set lo up && exec "$@"' sh \
    "$build/zr56service" </dev/null >"$work/service.stdout" 2>"$work/service.stderr" &
  service=$!

  # Start-up ends with "Service started" on standard error.
  local started=false
  for _ in $(seq 600); do
    grep -q ' Service started$' "$work/service.stderr" && { started=true; break; }
    sleep 0.1
  done
  $started || { echo "the service did not start" >&2; cat "$work/service.stderr" >&2; exit 1; }
  sleep 1
}
