#!/usr/bin/env bash
# The real program on the GTK shell and the X11 desktop under Xvfb (started
# through e2e/run): it comes up with its start windows made and hidden,
# says once that no tray host shows its tray,
# hands a second launch to the first, quits cleanly on SIGTERM, and leaves
# nothing that other users could read in the user's folders. A desktop it
# does not know ends the start with a sentence.
set -euo pipefail
program=$1
out=$(mktemp)
trap 'rm -f "$out" "$out.2"' EXIT
fail() { echo "FAIL: $*"; cat "$out"; exit 1; }

if QUELLMARK_DESKTOP=wayland QUELLMARK_SHELL=gtk "$program" > "$out" 2>&1; then fail "an unknown desktop started"; fi
grep -q "QUELLMARK_DESKTOP must be x11 or sim, not wayland" "$out" || fail "no sentence for an unknown desktop"

QUELLMARK_DESKTOP=x11 QUELLMARK_SHELL=gtk "$program" > "$out" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q "is running" "$out" && break; sleep 0.1; done
grep -q "Quellmark Vorsel 1.5.1 is running" "$out" || fail "the program did not come up"
if grep -q "No X display" "$out"; then fail "the X11 desktop found no display"; fi

# Xvfb's session bus has no StatusNotifier host: the start says so, once.
for _ in $(seq 100); do grep -q "No tray host" "$out" && break; sleep 0.1; done
[[ $(grep -c "No tray host is on this desktop" "$out") == 1 ]] || fail "no one line about the missing tray host"

# The review and Settings windows exist from the start, both hidden.
for _ in $(seq 50); do xwininfo -root -tree | grep -q '"Settings"' && break; sleep 0.1; done
for title in "Quellmark Vorsel" "Settings"; do
  id=$(xwininfo -root -tree | grep -F "\"$title\": (\"io.quellmark.vorsel\" \"io.quellmark.vorsel\")" | awk '{print $1}' | head -1)
  [[ -n "$id" ]] || fail "no window titled $title"
  xwininfo -id "$id" | grep -q "Map State: IsUnMapped" || fail "$title is shown at start"
done

QUELLMARK_SHELL=gtk "$program" guide.qmf > "$out.2" 2>&1 || fail "the second launch failed: $(cat "$out.2")"
grep -q "handed to it" "$out.2" || fail "the second launch did not hand over"
for _ in $(seq 50); do grep -q "handed over 1 argument" "$out" && break; sleep 0.1; done
grep -q "handed over 1 argument" "$out" || fail "the first instance did not hear the second launch"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[[ $status -eq 0 ]] || fail "exit status $status after SIGTERM"

# Everything the program and its web views wrote in the user's folders, in
# the run and at its end, is the user's alone.
open=$(find "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" \
  \( \( -type d ! -perm 0700 \) -o \( ! -type d ! -perm 0600 \) \) -printf '%m %p\n')
[[ -z "$open" ]] || fail "others may read what the program wrote:
$open"

# An X display that cannot be reached: the program still comes up, and
# says so in one line.
DISPLAY=:4711 QUELLMARK_DESKTOP=x11 QUELLMARK_SHELL=headless "$program" > "$out" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q "is running" "$out" && break; sleep 0.1; done
grep -q "Quellmark Vorsel 1.5.1 is running" "$out" || fail "the program did not come up without its display"
[[ $(grep -c "No X display could be opened at :4711" "$out") == 1 ]] || fail "no one line about the missing display"
kill -TERM "$pid"
wait "$pid" || fail "exit status $? after SIGTERM without a display"
echo "the program ran on the GTK shell and the X11 desktop and quit cleanly"
