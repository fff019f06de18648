#!/usr/bin/env bash
# Builds the guide-file reader's fuzz target with clang-14 (address and
# undefined-behaviour sanitizers), seeds it and runs it for QMF_FUZZ_SECONDS
# (60 by default). A crash fails the run; its input is kept under
# <build>/crashes/ and belongs in qmf/tests/data/fuzz-crashes/ as a fixture.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v clang-14 >/dev/null || ! command -v clang++-14 >/dev/null; then
  echo "qmf fuzzing needs clang-14 and libclang-rt-14-dev (scripts/deps installs them)" >&2
  exit 1
fi
seconds=${QMF_FUZZ_SECONDS:-60}
build=${QMF_FUZZ_BUILD_DIR:-build-fuzz}

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S qmf/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 > /dev/null
fi
cmake --build "$build" --parallel "$(nproc)"

corpus="$build/corpus"
crashes="$build/crashes"
mkdir -p "$corpus" "$crashes"
"$build/qmf_fuzz_seeds" "$corpus"
cp qmf/tests/data/fuzz-crashes/* "$corpus/" 2>/dev/null || true

# Inputs stay small: an entry may inflate to 100 times its stored bytes, and
# tens of megabytes of guide JSON read twice under the sanitizers take
# seconds, while hostile structure needs a few kilobytes (the seeds are that
# size). Caps beyond this reach are the reader's tests' business.
if ! "$build/qmf_read_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -max_len=16384 \
    -dict=qmf/fuzz/qmf.dict -artifact_prefix="$crashes/" -print_final_stats=1 "$corpus" 2> "$build/fuzz.log"; then
  tail -n 60 "$build/fuzz.log" >&2
  echo "qmf fuzzing found a failing input in $crashes/: add it to qmf/tests/data/fuzz-crashes/" >&2
  exit 1
fi
grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)" "$build/fuzz.log" || true
echo "qmf fuzzing: no crash in ${seconds} s"
