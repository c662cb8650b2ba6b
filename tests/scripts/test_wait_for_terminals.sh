#!/usr/bin/env bash
# scripts/run's wait for the terminal, which keeps the broker up while a
# terminal started again through the launcher runs: it holds while a process
# with exactly the terminal's arguments runs, across the moment between the
# old one's exit and the new one's start, for a folder whose name a pattern
# would misread ("vx (copy) $HOME"), and a process of other arguments does
# not hold it.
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
wait_for_terminals "$dir/args"
took=$(( $(date +%s) - start ))
echo "waited $took s"
if [ "$took" -lt 6 ]; then
  echo "the wait ended before the terminal started again had ended"
  exit 1
fi
if [ "$took" -gt 60 ]; then
  echo "a process of other arguments held the wait"
  exit 1
fi
