#!/usr/bin/env bash
# How fast the real web view makes the animated exports: a 20-step guide at
# 2 s a step (40 s) made into a video at 1920 and at 1280 and a GIF at 640
# in the Library window of a fresh program under Xvfb, each timed from the
# guide's bytes to the made file. Appends the figures, with the date and
# the machine, to this folder's README.
#
#   apps/vorsel/bench/exports.sh build/apps/vorsel/vorsel-app_e2e_tests
set -euo pipefail
cd "$(dirname "$0")/../../.."
tests=${1:?the end-to-end test program}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
VORSEL_ANIMATED_BENCH_OUT=$out e2e/run "$tests" --gtest_filter='AnimatedExportsBench.*' > "$out.log" 2>&1 || {
  cat "$out.log" >&2
  exit 1
}
rm -f "$out.log"
[[ -s $out ]] || { echo "no figures were written" >&2; exit 1; }
{
  echo
  echo "### $(date -u +%F): animated exports (\`exports.sh\`)"
  echo
  echo "$(. /etc/os-release && echo "$PRETTY_NAME"), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the end."
  echo
  echo "| making | frames | time | frames/s |"
  echo "|---|---|---|---|"
  cat "$out"
} | tee -a apps/vorsel/bench/README.md
