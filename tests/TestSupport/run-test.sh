#!/usr/bin/env bash
# Runs one test program under the sanitizers. LeakSanitizer stops every
# thread at exit and walks their stacks and thread storage; now and then
# that walk itself crashes ("Tracer caught signal") after every test has
# passed, more often on a loaded machine, and a second run can meet it
# again. Such a run says nothing about the program, so it runs again, up to
# three runs in all; every other failure, a leak report included, stands.
# The walk reads the dynamic thread storage of every thread through the
# blocks it saw handed out; with the driver's libraries loaded it met a
# block whose recorded range was garbage and crashed on every run of one
# suite. Not following those blocks ends that; nothing the tests check
# lives only there.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for attempt in 1 2 3; do
  "$@" 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] || ! grep -q "^Tracer caught signal" "$out" ||
     ! grep -q "LeakSanitizer has encountered a fatal error" "$out"; then
    exit "$status"
  fi
  [ "$attempt" -lt 3 ] && echo "The leak checker's own thread walk crashed at exit; running the program again."
done
exit "$status"
