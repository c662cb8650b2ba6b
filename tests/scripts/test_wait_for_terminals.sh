#!/usr/bin/env bash
# scripts/run's wait for the terminal, which keeps the broker up while a
# terminal started again through the launcher runs: it holds while a process
# with exactly the terminal's arguments runs, across the moment between the
# old one's exit and the new one's start, for a folder whose name a pattern
# would misread ("vx (copy) $HOME"), and a process of other arguments does
# not hold it. It starts no program but its one sleep a second: the wait
# runs with a PATH that holds only a counting sleep.
set -euo pipefail
source "$1/scripts/common.sh"
dir="$(mktemp -d "${TMPDIR:-/tmp}/vx (copy) \$HOME.XXXXXX")"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$dir"' EXIT
cp "$(command -v sleep)" "$dir/Vortanex"
printf '%s\0' "$dir/Vortanex" 2 > "$dir/args"
start=$(date +%s)
"$dir/Vortanex" 2 &               # the terminal, 0 to 2 s
pids+=($!)
(sleep 3.5; exec "$dir/Vortanex" 2) &   # started again, 3.5 to 5.5 s
pids+=($!)
"$dir/Vortanex" 90 &              # other arguments: not the terminal
pids+=($!)
mkdir "$dir/bin"
export VX_REAL_SLEEP="$(command -v sleep)" VX_SLEEPS="$dir/sleeps"
printf '#!%s\necho >> "$VX_SLEEPS"\nexec "$VX_REAL_SLEEP" "$@"\n' "$BASH" > "$dir/bin/sleep"
chmod +x "$dir/bin/sleep"
PATH="$dir/bin" wait_for_terminals "$dir/args" 2> "$dir/wait.err"
took=$(( $(date +%s) - start ))
if [ -s "$dir/wait.err" ]; then
  echo "the wait started a program other than its sleep:"
  head -n 3 "$dir/wait.err"
  exit 1
fi
sleeps=$(wc -l < "$dir/sleeps")
echo "slept $sleeps times"
if [ "$sleeps" -gt $((took + 2)) ]; then
  echo "the wait read the process table more than once a second"
  exit 1
fi
echo "waited $took s"
if [ "$took" -lt 6 ]; then
  echo "the wait ended before the terminal started again had ended"
  exit 1
fi
if [ "$took" -gt 60 ]; then
  echo "a process of other arguments held the wait"
  exit 1
fi
