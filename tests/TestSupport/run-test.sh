#!/usr/bin/env bash
# Runs one test program under the sanitizers. LeakSanitizer stops every
# thread at exit and walks their stacks and thread storage; now and then
# that walk itself crashes ("Tracer caught signal") after every test has
# passed. Such a run says nothing about the program, so it runs once more;
# every other failure, a leak report included, stands.
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && grep -q "^Tracer caught signal" "$out" &&
   grep -q "LeakSanitizer has encountered a fatal error" "$out"; then
  echo "The leak checker's own thread walk crashed at exit; running the program once more."
  "$@"
  exit $?
fi
exit "$status"
