#!/usr/bin/env bash
# The memory of the whole program after start: the program and every process
# it started (web process, network process), once the start windows' pages
# have loaded and the figures have settled. Each run starts the program as
# scripts/run does without a display (Xvfb and a session bus of its own), in
# a fresh home folder, and reads resident and proportional set sizes from
# /proc/<pid>/smaps_rollup. The last line gives the medians over the runs.
#
#   apps/vorsel/bench/memory.sh build/bin/quellmark-vorsel [runs]
#
# A proportional size shares each page among every process on the machine
# that maps it, so other programs using WebKit at the same time lower it:
# compare figures taken side by side on a quiet machine.
#
# With --recording, the figures of recordings instead, taken by the
# end-to-end program's MemoryFigures tests on a 1920x1080 display with the
# x11 desktop. A user's recording: the fixture app's editor page (an
# editor's window over the whole screen, its menus, a tab and a status
# line, and 2,000 numbered lines in five languages, each with an e-mail
# address, a phone number, an IBAN or a street address) clicked at a
# user's pace whatever the program does: the first click 1 s after the
# countdown, then one every 2.5 s, each at a place of its own over the
# text, and half-way between two clicks the inputs given in turn: "scroll"
# (two notches of the mouse wheel), "typing" (a few words at the caret),
# "pagedown" (the Page Down key), parted by "/" ("scroll/typing" takes the
# two in turn); "mixed" is all three (the default). Finish 3 s after the
# last click (VORSEL_MEMORY_FINISH_AFTER_S=<s> waits that long instead, to
# see how long the clicks still waiting take). For each: the clicks kept
# as steps and the ones lost, the click steps covered without being read
# (marks of kind "other" alone), the clicks the recording dropped by reason
# (the manifest's accounting), the first step file after the countdown,
# the time from each kept click to its step file (median and slowest),
# from Finish to Review, the tree's proportional size once settled after
# start, its peak during the recording (the start's warm-up read
# included), its peak from review opening to 60 s after review closed (the
# recogniser's release included), the figure at that minute's end
# (VORSEL_MEMORY_AFTER_REVIEW_S=<s> watches that long instead), and the
# web process's growth per step. A run that does not get to its end prints
# what it had measured, with the step it did not get past.
# "idle" instead: a recording on the older dense page with nothing
# changing on screen and no input: the tree's processor time over a minute
# once the start's read is over. Each figure of the tree is told apart into
# the program and its web processes (each with its anonymous part) and the
# rest. VORSEL_MEMORY_TRACE=<file> also writes each second's figures there,
# with the program's threads and what its allocator holds. Give the inputs
# and the lengths in clicks to run (default mixed 20); each input is run
# at each length.
#
#   apps/vorsel/bench/memory.sh --recording build/apps/vorsel/vorsel-app_e2e_tests [options] [input…] [20] [100] [idle]
#
# Options: --cores LIST pins every run to those cores with taskset (give
# two: "0,1"); --busy runs two CPU-bound processes on the same cores
# through each run; --wm runs each under a window manager (openbox), as a
# user's desktop has one: without one, which window has the keyboard may
# be unknown, and the runs without one recorded no typing step; --runs N runs each N times (default 1); --vs OTHER runs
# a second end-to-end program (another build's) the same way, the two in
# turn run by run, and ends with each one's medians side by side. Give
# each where its build put it: the recogniser's runtime library is found
# beside the program, and a copy elsewhere records without it.
#
#   apps/vorsel/bench/memory.sh --recording main/build/apps/vorsel/vorsel-app_e2e_tests \
#     --vs branch/build/apps/vorsel/vorsel-app_e2e_tests --cores 0,1 --runs 3 scroll/typing pagedown
#
# With --library, the Library window's over 5,000 guides (below); with
# --viewer, a guide of many steps in the Library and the Viewer (below).
#
# With --steps, the web process's growth per step without the recogniser:
# the program's pages hear a recording's steps announced every 250 ms, each
# with a new screen-sized picture the frame scheme serves; the figure is the
# web process (and its anonymous part) once the first step has settled
# against once the last has; and the tree at start, at the last step, in
# review, and a minute after review closed. Give the number of steps (default 100), and
# "open" to have the steps flyout open beside the bar throughout.
#
#   apps/vorsel/bench/memory.sh --steps build/apps/vorsel/vorsel-app_e2e_tests [100] [open]
set -euo pipefail

# One figure of the program's tree told apart (awk, over "name value" lines).
parts_of='
  function parts(name) {
    printf "  %-22s %4d MB: program %d MB (anonymous %d MB), web %d MB (anonymous %d MB), other %d MB\n", name,
      v[name "_pss_kb"] / 1024, v[name "_program_pss_kb"] / 1024, v[name "_program_anon_kb"] / 1024,
      v[name "_web_pss_kb"] / 1024, v[name "_web_anon_kb"] / 1024, v[name "_other_pss_kb"] / 1024
  }'

# The end-to-end program's path, the checkout, and a file for one run's
# figures, kept until the script ends; then the machine's load.
begin_figures() {
  tests=$(realpath "$1")
  root=$(cd "$(dirname "$0")/../../.." && pwd)
  figures=$(mktemp)
  trap 'rm -f "$figures"' EXIT
  echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
}

if [[ "${1:-}" == --steps ]]; then
  begin_figures "$2"
  open=()
  [[ ${4:-} == open ]] && open=(VORSEL_MEMORY_STEPS_OPEN=1)
  env "${open[@]}" VORSEL_E2E_SCREEN=1920x1080 VORSEL_MEMORY_FIGURES="$figures" VORSEL_MEMORY_STEPS="${3:-100}" \
    "$root/e2e/run" "$tests" --gtest_filter=MemoryFigures.StepsIntoThePages >&2
  awk "$parts_of"'
    { v[$1] = $2 }
    END {
      n = v["steps"] - 1
      printf "%d steps, pictures of %d KB, the flyout %s: web process %d MB at the first step, %d MB at the last: %+.2f MB a step (anonymous %d to %d MB: %+.2f MB a step); %d full pictures and %d list pictures served\n",
        v["steps"], v["picture_kb"], v["flyout_open"] ? "open" : "closed", v["web_first_step_kb"] / 1024, v["web_last_step_kb"] / 1024,
        (v["web_last_step_kb"] - v["web_first_step_kb"]) / 1024 / n, v["web_first_step_anon_kb"] / 1024,
        v["web_last_step_anon_kb"] / 1024, (v["web_last_step_anon_kb"] - v["web_first_step_anon_kb"]) / 1024 / n,
        v["full_pictures_served"], v["list_pictures_served"]
      parts("start")
      parts("last_step")
      parts("review")
      parts("after_review")
    }' "$figures"
  exit 0
fi

if [[ "${1:-}" == --recording ]]; then
  programs=("$(realpath "$2")")
  shift 2
  root=$(cd "$(dirname "$0")/../../.." && pwd)
  cores=""
  busy=0
  wm=()
  runs=1
  inputs=()
  lengths=()
  idle=0
  while (($#)); do
    case $1 in
      --vs) programs+=("$(realpath "$2")"); shift ;;
      --cores) cores=$2; shift ;;
      --busy) busy=1 ;;
      --wm) wm=(--wm) ;;
      --runs) runs=$2; shift ;;
      idle) idle=1 ;;
      *[!0-9]*) inputs+=("$1") ;;
      *) lengths+=("$1") ;;
    esac
    shift
  done
  if ((busy)) && [[ -z $cores ]]; then
    echo "--busy needs --cores: the busy processes share the recording's cores" >&2
    exit 2
  fi
  ((${#inputs[@]} || ${#lengths[@]} || idle)) || { inputs=(mixed); lengths=(20); }
  ((${#inputs[@]} == 0 && ${#lengths[@]})) && inputs=(mixed)
  ((${#lengths[@]} == 0 && ${#inputs[@]})) && lengths=(20)
  figures=$(mktemp)
  kept=$(mktemp)
  hogs=()
  stop_hogs() {
    local pid
    for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${hogs[@]}"; do wait "$pid" 2>/dev/null || true; done
    hogs=()
  }
  trap 'stop_hogs; rm -f "$figures" "$kept"' EXIT
  pinned=()
  [[ -n $cores ]] && pinned=(taskset -c "$cores")
  # One run of one program's test $2, with the environment's settings
  # after them; its figures left in $figures.
  run_one() {
    local tests=$1 filter=$2
    shift 2
    : > "$figures"
    if ((busy)); then
      for _ in 1 2; do
        taskset -c "$cores" yes > /dev/null &
        hogs+=($!)
      done
    fi
    local status=0
    env VORSEL_E2E_SCREEN=1920x1080 VORSEL_MEMORY_FIGURES="$figures" "$@" \
      "${pinned[@]}" "$root/e2e/run" "${wm[@]}" --accessibility "$tests" --gtest_filter="$filter" >&2 || status=$?
    stop_hogs
    return $status
  }
  # The programs' labels in the lines: A, and B for --vs's; none alone.
  labels=(A B)
  ((${#programs[@]} > 1)) || labels=("")
  echo "load $(cut -d' ' -f1-3 /proc/loadavg)${cores:+; cores $cores}$( ((busy)) && echo ', two CPU-bound processes on them')"
  for p in "${!programs[@]}"; do [[ -n ${labels[$p]} ]] && echo "${labels[$p]}: ${programs[$p]}"; done
  for run in $(seq "$runs"); do
    for input in "${inputs[@]}"; do
      for length in "${lengths[@]}"; do
        for p in "${!programs[@]}"; do
          label=${labels[$p]}
          # A run that did not get to its end still gives what it measured,
          # with the step it did not get past.
          if ! run_one "${programs[$p]}" MemoryFigures.ClicksOnADensePage VORSEL_MEMORY_CLICKS="$length" \
              VORSEL_MEMORY_INPUT="$input"; then
            echo "${label:+$label: }$input, $length clicks, run $run: the recording did not finish (its output above)"
            [[ -s $figures ]] || continue
          fi
          awk -v label="$label" -v input="$input" -v run="$run" -v kept="$kept" "$parts_of"'
            { v[$1] = $2 }
            $1 == "dropped_by" { dropped = dropped " " $2 }
            $1 == "click_ms" { each = each " " $2 ":" $3 }
            $1 == "failed" { failed = substr($0, 8) }
            END {
              if (failed != "") printf "%s%s, %d clicks, run %d: %s; the figures so far:\n", label == "" ? "" : label ": ", input, v["clicks"], run, failed
              printf "%s%s, %d clicks, run %d: %d kept as steps%s; %d dropped%s%s\n", label == "" ? "" : label ": ", input, v["clicks"], run,
                v["clicks_kept"], v["clicks_lost"] == "" ? "" : " (lost: clicks " v["clicks_lost"] ")",
                v["dropped"], dropped == "" ? "" : " (" substr(dropped, 2) ")",
                v["ended_because"] == "" ? "" : "; the recording ended by itself: " v["ended_because"]
              printf "  first step file %s ms after the countdown; click to its step file: median %s ms, slowest %s ms; Finish to Review %s ms\n",
                v["first_step_after_countdown_ms"] == "" ? "-" : v["first_step_after_countdown_ms"],
                v["median_click_ms"] == "" ? "-" : v["median_click_ms"], v["slowest_click_ms"] == "" ? "-" : v["slowest_click_ms"],
                v["finish_to_review_ms"] == "" ? "-" : v["finish_to_review_ms"]
              printf "  steps: %d step files; %d click (%d covered whole, not read), %d type, %d key steps, %d typing records after steps\n",
                v["steps"], v["steps_click"], v["covered_unread"], v["steps_type"], v["steps_key"], v["typed_after"]
              if (each != "") printf "  each kept click to its step file (click:ms):%s\n", each
              printf "  pss: start %d MB, peak during the recording %d MB, peak from review to the watch'"'"'s end (a minute unless set) %d MB, at its end %d MB (%+d MB)\n",
                v["start_pss_kb"] / 1024, v["recording_peak_pss_kb"] / 1024, v["review_peak_pss_kb"] / 1024,
                v["after_review_pss_kb"] / 1024, (v["after_review_pss_kb"] - v["start_pss_kb"]) / 1024
              parts("start")
              parts("recording_peak")
              parts("review_peak")
              parts("after_review")
              if (v["clicks_kept"] > 1)
                printf "  web process %d MB at the first step file, %d MB at the last: %+.2f MB a step\n", v["web_first_step_kb"] / 1024,
                  v["web_last_step_kb"] / 1024, (v["web_last_step_kb"] - v["web_first_step_kb"]) / 1024 / (v["steps"] - 1)
              # What the medians side by side are taken from.
              key = (label == "" ? "-" : label) "|" input "|" v["clicks"]
              printf "%s kept %d\n%s first %s\n%s median %s\n%s slowest %s\n%s review %d\n%s peak %d\n", key, v["clicks_kept"],
                key, v["first_step_after_countdown_ms"] == "" ? -1 : v["first_step_after_countdown_ms"],
                key, v["median_click_ms"] == "" ? -1 : v["median_click_ms"], key, v["slowest_click_ms"] == "" ? -1 : v["slowest_click_ms"],
                key, v["finish_to_review_ms"] == "" ? -1 : v["finish_to_review_ms"], key, v["recording_peak_pss_kb"] / 1024 >> kept
            }' "$figures"
        done
      done
    done
    if ((idle)); then
      for p in "${!programs[@]}"; do
        label=${labels[$p]}
        run_one "${programs[$p]}" MemoryFigures.IdleRecording || {
          echo "${label:+$label: }idle recording, run $run: did not finish (its output above)"
          continue
        }
        awk -v label="$label" '{ v[$1] = $2 }
          END {
            printf "%sidle recording: tree %.1f %% of a core (program %.1f %%, web %.1f %%) over a minute, the start'"'"'s read over after %d s\n",
              label == "" ? "" : label ": ", v["idle_cpu_percent"], v["idle_program_cpu_percent"], v["idle_web_cpu_percent"], v["read_over_after_s"]
          }' "$figures"
      done
    fi
  done
  # Medians over the runs, the programs side by side; a run with no kept
  # click gives no time to them.
  if ((runs > 1 || ${#programs[@]} > 1)) && [[ -s $kept ]]; then
    awk -v labels="$( ((${#programs[@]} > 1)) && echo "A B" || echo -)" '
      { split($1, k, "|"); case_ = k[2] " " k[3]; cases[case_] = 1 }
      $3 != -1 {
        n = ++count[k[1] "|" case_ "|" $2]; value[k[1] "|" case_ "|" $2 "|" n] = $3 }
      function median(key,   n, i, j, t, a) {
        n = count[key]
        if (n == 0) return "-"
        for (i = 1; i <= n; ++i) a[i] = value[key "|" i] + 0
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return a[int((n + 1) / 2)]
      }
      END {
        split("kept first median slowest review peak", names, " ")
        n_labels = split(labels, label, " ")
        split("clicks kept as steps|first step after the countdown (ms)|click to step, median (ms)|click to step, slowest (ms)|Finish to Review (ms)|peak pss during the recording (MB)", titles, "|")
        for (c in cases) {
          split(c, parts_, " ")
          printf "%s, %s clicks, medians over the runs:", parts_[1], parts_[2]
          for (l = 1; l <= n_labels; ++l) printf "  %8s", label[l] == "-" ? "" : label[l]
          printf "\n"
          for (i = 1; i <= 6; ++i) {
            printf "  %-38s", titles[i]
            for (l = 1; l <= n_labels; ++l) printf "  %8s", median(label[l] "|" c "|" names[i])
            printf "\n"
          }
        }
      }' "$kept"
  fi
  exit 0
fi

# With --library, the Library window's figures over 5,000 guides the size
# of saved ones: the listing benchmark writes the guides (manifests of 52 to
# 130 KB with their marks, controls, notes and screen words) into a folder
# kept for the run; the end-to-end program's MemoryFigures test links them
# into a fresh data folder, gives every guide a screen-sized cover, writes
# the listing's record as an earlier run would have, and drives the real
# program on a 1920x1080 display: the tray opens the Library (cold), three
# searches, the whole list scrolled a screen at a time, the window closed
# for a minute, the Library opened again (warm). Times are the page's, to a tenth of a second; a search's time
# holds the page's 150 ms wait after the last key. Beside each opening: the
# longest gap between the page's frames in its first two seconds, and what
# the shell traced (QUELLMARK_SHELL_TRACE) from 5 s before the tray to a
# second after the last cover: windows shown and hidden, the pages' loads
# and their files asked and answered, the web process's collections, and
# each turn of the program's or the web process's main loop that came more
# than 150 ms late.
# Pin with taskset.
#
#   apps/vorsel/bench/memory.sh --library build/bench/recorder-core_bench build/apps/vorsel/vorsel-app_e2e_tests
if [[ "${1:-}" == --library ]]; then
  bench=$(realpath "$2")
  tests=$(realpath "$3")
  root=$(cd "$(dirname "$0")/../../.." && pwd)
  # VORSEL_MEMORY_GUIDES_AT names a folder whose guides are written once
  # and kept, so that runs side by side link the same library.
  kept=${VORSEL_MEMORY_GUIDES_AT:-}
  figures=$(mktemp)
  trace=$(mktemp)
  if [[ -z $kept ]]; then
    kept=$(mktemp -d)
    trap 'rm -rf "$kept" "$figures" "$trace"' EXIT
  else
    mkdir -p "$kept"
    trap 'rm -f "$figures" "$trace"' EXIT
  fi
  VORSEL_BENCH_LARGE_LIBRARY=1 VORSEL_BENCH_LIBRARY_AT="$kept" \
    "$bench" --benchmark_filter='BM_RealStartWithRecord/5000' >&2
  VORSEL_E2E_SCREEN=1920x1080 VORSEL_MEMORY_FIGURES="$figures" VORSEL_MEMORY_LIBRARY="$kept/library.noindex" \
    QUELLMARK_SHELL_TRACE="$trace" "$root/e2e/run" "$tests" --gtest_filter=MemoryFigures.LibraryOfManyGuides >&2
  awk "$parts_of"'
    FILENAME == ARGV[1] { event[++events] = $0; next }
    { v[$1] = $2 }
    $1 == "search_ms" { searches = searches " " $2 }
    $1 == "search_sent_ms" { sent = sent " " $2 }
    $1 == "search_back_ms" { back = back " " $2 }
    function stages(o) {
      printf "  %s after the tray: visible %d, list asked %d, answered %d (%d KB, parsed in %d), views %d, first card %d, last of %d covers %d ms\n",
        o, v[o "_visible_ms"], v[o "_guides_sent_ms"], v[o "_guides_back_ms"], v[o "_guides_kb"], v[o "_parse_ms"],
        v[o "_views_back_ms"], v[o "_first_card_ms"], v[o "_covers"], v[o "_last_cover_ms"]
      printf "    longest gap between frames %d ms, from %d ms", v[o "_longest_gap_ms"], v[o "_longest_gap_at_ms"]
      if (o == "cold_open") printf "; the page'"'"'s script began at %d ms", v[o "_script_ms"]
      printf "\n"
      # The windows and collections from 5 s before the tray to a second
      # after the last cover, as the shell traced them.
      tray = v[o "_tray_at"]
      line = ""
      for (i = 1; i <= events; ++i) {
        split(event[i], f, " ")
        at = f[1] - tray
        if (tray == "" || at < -5000 || at > v[o "_last_cover_ms"] + 1000) continue
        what = event[i]
        sub(/^[0-9]+ /, "", what)
        sub(/ +$/, "", what)
        if (f[2] ~ /^(collection-(start|end)|(web|shell)-loop-late-)/) what = f[2]
        line = line sprintf(" %s %d;", what, at)
      }
      if (line != "") printf "    traced:%s\n", line
      # The first collection after the tray, however late.
      for (i = 1; i <= events; ++i) {
        split(event[i], f, " ")
        if (tray == "" || f[1] < tray || f[2] != "collection-start") continue
        printf "    first collection after the tray: %d ms\n", f[1] - tray
        break
      }
    }
    END {
      printf "%d guides: first cards with their covers %d ms cold, %d ms warm; searches (ms):%s\n",
        v["guides"], v["cold_open_ms"], v["warm_open_ms"], searches
      stages("cold_open"); stages("warm_open")
      printf "  searches after the typed text: asked at%s ms, answered at%s ms\n", sent, back
      printf "pss before opening %d MB, peak while scrolling %d MB, after scrolling %d MB, a minute after closing %d MB (%+d MB)\n",
        v["start_pss_kb"] / 1024, v["scroll_peak_pss_kb"] / 1024, v["scrolled_pss_kb"] / 1024,
        v["after_close_pss_kb"] / 1024, (v["after_close_pss_kb"] - v["start_pss_kb"]) / 1024
      parts("start"); parts("scroll_peak"); parts("scrolled"); parts("after_close")
    }' "$trace" "$figures"
  exit 0
fi

# With --viewer, the figures of one guide of many steps (100 unless given),
# each a screen-sized picture of its own, in a fresh data folder: the
# end-to-end program's MemoryFigures test opens the Library from the tray,
# the guide in the Viewer, and steps through it to its last step, each
# once its picture is drawn; then both windows close. The tree's
# proportional size at each settled moment, its peak while stepping, and a
# minute after the windows closed. Pin with taskset.
#
#   apps/vorsel/bench/memory.sh --viewer build/apps/vorsel/vorsel-app_e2e_tests [steps]
if [[ "${1:-}" == --viewer ]]; then
  begin_figures "$2"
  VORSEL_E2E_SCREEN=1920x1080 VORSEL_MEMORY_FIGURES="$figures" VORSEL_MEMORY_VIEWER_STEPS="${3:-100}" \
    "$root/e2e/run" "$tests" --gtest_filter=MemoryFigures.AGuideOfManyStepsInTheLibraryAndTheViewer >&2
  awk "$parts_of"'
    { v[$1] = $2 }
    END {
      printf "a guide of %d steps: start %d MB pss, Library open %d MB, Viewer open %d MB, peak stepping through %d MB, at the last step %d MB, a minute after closing %d MB (%+d MB)\n",
        v["steps"], v["start_pss_kb"] / 1024, v["library_pss_kb"] / 1024, v["viewer_pss_kb"] / 1024,
        v["stepping_peak_pss_kb"] / 1024, v["last_step_pss_kb"] / 1024, v["after_close_pss_kb"] / 1024,
        (v["after_close_pss_kb"] - v["start_pss_kb"]) / 1024
      parts("start"); parts("library"); parts("viewer"); parts("stepping_peak"); parts("last_step"); parts("after_close")
    }' "$figures"
  exit 0
fi

# The tree under one process, the process first.
tree() {
  echo "$1"
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do tree "$child"; done
}

# "<rss kB> <pss kB>" of the whole tree under $1.
tree_memory() {
  local rss=0 pss=0 p r s
  for p in $(tree "$1"); do
    r=$(awk '/^Rss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || true)
    s=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || true)
    rss=$((rss + ${r:-0}))
    pss=$((pss + ${s:-0}))
  done
  echo "$rss $pss"
}

# Inside the virtual display: start, wait for the figures to settle, print
# one line per process and a total line, quit the program.
if [[ "${1:-}" == --inside ]]; then
  program=$2
  out=$(mktemp)
  "$program" > "$out" 2>&1 &
  pid=$!
  for _ in $(seq 100); do grep -q "is running" "$out" && break; sleep 0.1; done
  grep -q "is running" "$out" || { cat "$out" >&2; exit 1; }
  # Settled: a web process is there and the resident total moved by less
  # than 1 % over three seconds in a row; at most a minute.
  last=0
  steady=0
  for _ in $(seq 60); do
    sleep 1
    read -r rss _ < <(tree_memory "$pid")
    web=0
    for p in $(tree "$pid"); do grep -q WebKitWebProcess /proc/"$p"/cmdline 2>/dev/null && web=1; done
    if ((web && last > 0 && (rss - last) * 100 / last == 0 && (last - rss) * 100 / last == 0)); then
      steady=$((steady + 1))
    else
      steady=0
    fi
    last=$rss
    ((steady >= 3)) && break
  done
  for p in $(tree "$pid"); do
    name=$(tr '\0' ' ' < /proc/"$p"/cmdline | awk '{print $1}')
    r=$(awk '/^Rss:/ {print $2}' /proc/"$p"/smaps_rollup)
    s=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup)
    printf '  %-26s rss %7d kB  pss %7d kB\n' "$(basename "$name")" "$r" "$s"
  done
  read -r rss pss < <(tree_memory "$pid")
  echo "total $rss $pss"
  kill -TERM "$pid"
  wait "$pid" || true
  rm -f "$out"
  exit 0
fi

program=$(realpath "$1")
runs=${2:-3}
self=$(realpath "$0")
rss_all=()
pss_all=()
for run in $(seq "$runs"); do
  scratch=$(mktemp -d /tmp/vorsel-memory.XXXXXX)
  mkdir -m 0700 -p "$scratch/run" "$scratch/home"
  report=$(HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" QUELLMARK_SHELL=gtk \
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u DISPLAY -u WAYLAND_DISPLAY \
    xvfb-run -a dbus-run-session -- "$self" --inside "$program" 2> "$scratch/log") || {
    cat "$scratch/log" >&2
    rm -rf "$scratch"
    exit 1
  }
  rm -rf "$scratch"
  grep -v '^total' <<< "$report"
  read -r _ rss pss < <(grep '^total' <<< "$report")
  printf 'run %d: rss %d MB, pss %d MB\n' "$run" $((rss / 1024)) $((pss / 1024))
  rss_all+=("$rss")
  pss_all+=("$pss")
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf 'median of %d runs: rss %d MB, pss %d MB\n' "$runs" $(($(median "${rss_all[@]}") / 1024)) \
  $(($(median "${pss_all[@]}") / 1024))
