#!/usr/bin/env bash
# velkor-headless's --joy and --joystick on a program that reads the joystick each
# frame (make_joystick_snapshot.cpp): what it read in frames 1-16, as hex bytes.
# usage: joystick_test.sh PATH/TO/velkor-headless PATH/TO/joystick.sna
set -u
headless=$1
snapshot=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
passes=0

# reads NAME PAGE WANT -- ARGS...: run 17 frames; the 16 bytes the program kept
# from page PAGE (0 the Kempston port, 1 keys 6-0, 2 keys 1-5) must be WANT.
reads() {
  local name=$1 page=$2 want=$3
  shift 4
  local got
  if ! "$headless" --frames 17 "$@" --scr "$tmp/out.scr" "$snapshot" >"$tmp/log" 2>&1; then
    echo "FAIL $name: $(head -1 "$tmp/log")"
    failures=$((failures + 1))
    return
  fi
  got=$(od -An -tx1 -v -j $((page * 256)) -N 16 "$tmp/out.scr" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
  if [ "$got" != "$want" ]; then
    echo "FAIL $name: page $page read"
    echo "  got  $got"
    echo "  want $want"
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}

# expect_usage NAME PATTERN -- ARGS...: exit 2 with PATTERN in the message.
expect_usage() {
  local name=$1 pattern=$2 out rc
  shift 3
  out=$("$headless" "$@" 2>&1)
  rc=$?
  if [ "$rc" -ne 2 ] || ! grep -Eq -- "$pattern" <<<"$out"; then
    echo "FAIL $name: exit $rc, output: $(head -1 <<<"$out")"
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}

idle="bf bf bf bf bf bf bf bf bf bf bf bf bf bf bf bf"
# Frame n is byte n - 1. The port answers with every high byte the program uses.
reads "kempston" 0 "00 00 00 00 11 11 19 08 08 08 00 00 00 00 00 00" -- \
  --joy 5:RIGHT+FIRE:3 --joy 7:UP:4
reads "kempston leaves the keys" 1 "$idle" -- --joy 5:RIGHT+FIRE:3
reads "kempston default count" 0 "00 00 02 02 02 02 02 00 00 00 00 00 00 00 00 00" -- --joy 3:LEFT
reads "sinclair1 keys" 1 "bf bf bf bf ae ae ae b7 bf bf bf bf bf bf bf bf" -- \
  --joystick sinclair1 --joy 5:LEFT+FIRE:3 --joy 8:RIGHT:1
reads "sinclair1 port" 0 "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" -- \
  --joystick sinclair1 --joy 5:LEFT+FIRE:3
reads "sinclair2 keys" 2 "bf bf bf bf bf b7 b7 bb bf bf bf bf bf bf bf bf" -- \
  --joystick sinclair2 --joy 6:UP:2 --joy 8:DOWN:1
# The cursor joystick's down and a pressed 6 hold the same key: it stays down until
# both have let go.
reads "cursor with --press, keys 6-0" 1 "bf bf bf bf af af af af af af bf bf bf bf bf bf" -- \
  --joystick cursor --joy 5:DOWN:4 --press 7:6:4 --press 8:5
reads "cursor with --press, keys 1-5" 2 "bf bf bf bf bf bf bf af af af af af bf bf bf bf" -- \
  --joystick cursor --joy 5:DOWN:4 --press 7:6:4 --press 8:5

expect_usage "bad direction" "unknown direction \"JUMP\" in --joy" -- --joy 1:UP+JUMP
expect_usage "bad joy frame" "bad frame in --joy" -- --joy x:UP
expect_usage "joy without frame" "--joy wants F:DIRS\[:N\]" -- --joy UP
expect_usage "bad joy count" "bad count in --joy" -- --joy 1:UP:0
expect_usage "bad joystick" "--joystick is kempston, sinclair1, sinclair2 or cursor" -- --joystick atari

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
