#!/usr/bin/env bash
# Prints where a build's processor time went, read from its .ninja_log:
# the total step time, the share of each kind of step and the heaviest
# steps. Step time is wall time per step, summed over the parallel steps,
# so it is close to the processor time the compiler and linker took.
#   scripts/build-cost.sh [build-dir] [how-many-heaviest]
# The log holds the last run of each step: read it after a cold build to
# see the whole cost, after a rebuild to see what that rebuild redid.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/sanitize}"
top="${2:-15}"
log="$dir/.ninja_log"
if [ ! -f "$log" ]; then
  echo "build-cost: no .ninja_log in $dir (build it first)" >&2
  exit 1
fi

python3 - "$log" "$top" <<'EOF'
import sys

log, top = sys.argv[1], int(sys.argv[2])
steps = {}
with open(log) as f:
    header = f.readline()
    if not header.startswith("# ninja log v"):
        sys.exit(f"build-cost: {log} is not a ninja log")
    for line in f:
        fields = line.rstrip("\n").split("\t")
        if len(fields) < 5:
            continue
        start, end, _, output, command = fields[:5]
        # A step with several outputs has one line per output; the last
        # run of an output replaces its earlier ones.
        steps[output] = (int(start), int(end), command)

runs = {}
for output, (start, end, command) in steps.items():
    runs.setdefault((start, end, command), []).append(output)


def kind(output):
    path = output.split("/build/", 1)[-1] if output.startswith("/") else output
    if path.endswith((".gch", ".pch")):
        return "precompiled headers"
    if path.endswith(".o"):
        if path.startswith("tests/"):
            return "tests"
        if path.startswith("bench/"):
            return "benchmarks"
        return "engine"
    if path.endswith((".cpp", ".h", ".hxx", ".cxx", ".blob", ".inc")):
        return "generated sources"
    return "links"


costs = []
for (start, end, _), outputs in runs.items():
    output = min(outputs, key=len)
    costs.append(((end - start) / 1000.0, kind(output), output))

total = sum(c for c, _, _ in costs)
if total == 0:
    sys.exit("build-cost: the log holds no steps")
print(f"{len(costs)} steps, {total:,.0f} s of step time")
kinds = {}
for cost, k, _ in costs:
    n, s = kinds.get(k, (0, 0.0))
    kinds[k] = (n + 1, s + cost)
for k, (n, s) in sorted(kinds.items(), key=lambda item: -item[1][1]):
    print(f"  {k:<20} {s:9,.0f} s  {100 * s / total:5.1f} %  {n:5} steps")
print(f"the {min(top, len(costs))} heaviest steps:")
for cost, k, output in sorted(costs, reverse=True)[:top]:
    print(f"  {cost:7.1f} s  {output}")
EOF
