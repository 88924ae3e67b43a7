#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" sanitize "$root/build/sanitize"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

cd "$root/build/sanitize"
# The GPU suites say how many gigabytes each takes at its peak; four fifths
# of the machine's memory are theirs to share, the rest is left to the CPU
# tests and the system. Never fewer slots than the largest suite asks.
gigabytes=$(awk '/^MemTotal:/ { print int($2 * 0.8 / 1048576) }' /proc/meminfo)
[ "$gigabytes" -ge 6 ] || gigabytes=6
resources="$root/build/sanitize/test-resources.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"memory": [{"id": "0", "slots": %d}]}]}\n' \
  "$gigabytes" > "$resources"
ctest --output-on-failure -j "$(nproc)" --resource-spec-file "$resources" "$@"
