#!/usr/bin/env bash
# How fast the real web view makes the exports, in the Library window of a
# fresh program under Xvfb, pinned to two cores (VORSEL_BENCH_CORES, "0,1"
# unless set):
#  - the documents and the video of drawn 1920×1080 screens: a PDF and a
#    Word document of 50 steps and a 40 s video of 20 steps, each timed from
#    the guide's bytes to the written file; with a git revision as second
#    argument, the export modules of that revision make the same files in
#    turn with this tree's, in the same run, and both figures are given;
#    each is the median time on the clock and, in brackets, the processor
#    time the program used for it (a busy machine stretches the first far
#    more than the second); the log of the run (VORSEL_BENCH_LOG) tells
#    where each making's time went;
#  - the animated exports of the fixture's flat frames (a 20-step guide at
#    2 s a step made into a video at 1920 and at 1280 and a GIF at 640).
# Appends the figures, with the date, the machine and the load, to this
# folder's README.
#
#   apps/vorsel/bench/exports.sh build/apps/vorsel/vorsel-app_e2e_tests [REVISION | FOLDER]
set -euo pipefail
cd "$(dirname "$0")/../../.."
tests=${1:?the end-to-end test program}
before=${2:-}
cores=${VORSEL_BENCH_CORES:-0,1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The earlier revision's export modules, bundled with this tree's probe so
# both are asked and timed the same way.
before_bundle=
if [[ -n $before ]]; then
  if [[ -d $before ]]; then
    # That revision's web, contracts and apps/vorsel/e2e/pages already taken
    # out (where git cannot be reached), in a folder named for it.
    cp -r "$before"/. "$work"/
    before=$(basename "$before")
  else
    git archive "$before" web contracts apps/vorsel/e2e/pages | tar -x -C "$work"
  fi
  cp apps/vorsel/e2e/pages/export_probe.ts "$work/apps/vorsel/e2e/pages/"
  ln -s "$PWD/node_modules" "$work/node_modules"
  node_modules/.bin/esbuild "$work/apps/vorsel/e2e/pages/export_probe.ts" --bundle --format=iife --target=es2022 \
    --log-level=warning --outfile="$work/before.js"
  before_bundle=$work/before.js
fi

run() {
  local filter=$1 log=$work/$2.log
  taskset -c "$cores" e2e/run "$tests" --gtest_filter="$filter" > "$log" 2>&1 || {
    cat "$log" >&2
    exit 1
  }
  if [[ -n ${VORSEL_BENCH_LOG:-} ]]; then cat "$log" >> "$VORSEL_BENCH_LOG"; fi
}

VORSEL_PAGE_BENCH_OUT=$work/pages VORSEL_PAGE_BENCH_BEFORE=$before_bundle run 'PageExportsBench.*' pages
VORSEL_ANIMATED_BENCH_OUT=$work/animated run 'AnimatedExportsBench.*' animated
[[ -s $work/pages && -s $work/animated ]] || { echo "no figures were written" >&2; exit 1; }
{
  echo
  echo "### $(date -u +%F): exports (\`exports.sh\`)"
  echo
  echo "$(. /etc/os-release && echo "$PRETTY_NAME"), pinned to cores $cores of $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg) at the end."
  echo
  echo "| making | ${before:+$before | }this tree | ${before:+ratio}|"
  echo "|---|---|---|---|"
  cat "$work/pages"
  echo
  echo "| making | frames | time | frames/s |"
  echo "|---|---|---|---|"
  cat "$work/animated"
} | tee -a apps/vorsel/bench/README.md
