#!/usr/bin/env bash
# A recording on a slow, busy machine: the 20-click recording of the
# fixture app's dense page (memory.sh --recording, MemoryFigures'
# ClicksOnADensePage) run twice on the same two cores, first with the
# cores to itself and then with two CPU-bound processes (`yes`) pinned on
# those cores for the whole recording. Each run prints the steps written,
# the clicks dropped by reason, the time from the countdown's end to the
# first step file and from each click to its step file.
#
#   apps/vorsel/bench/busy.sh build/apps/vorsel/vorsel-app_e2e_tests [cores] [clicks]
#
# cores is a taskset list of two cores (default 0,1), clicks the length of
# the recording (default 20).
set -euo pipefail

tests=$(realpath "$1")
cores=${2:-0,1}
clicks=${3:-20}
here=$(cd "$(dirname "$0")" && pwd)

echo "== ${clicks} clicks, cores ${cores} to itself"
taskset -c "$cores" "$here/memory.sh" --recording "$tests" "$clicks"

echo "== ${clicks} clicks, cores ${cores} shared with two CPU-bound processes"
hogs=()
stop_hogs() {
  local pid
  for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${hogs[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_hogs EXIT
for _ in 1 2; do
  taskset -c "$cores" yes > /dev/null &
  hogs+=($!)
done
taskset -c "$cores" "$here/memory.sh" --recording "$tests" "$clicks"
