#!/usr/bin/env bash
# velkor-headless as a script sees it: exit codes, messages and outputs.
# usage: cli_test.sh PATH/TO/velkor-headless
set -u
headless=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
passes=0

# expect NAME CODE PATTERN -- ARGS...: exit code CODE, and PATTERN (an extended
# regular expression) somewhere in stdout + stderr.
expect() {
  local name=$1 code=$2 pattern=$3
  shift 4
  local out rc
  out=$("$headless" "$@" 2>&1)
  rc=$?
  if [ "$rc" -ne "$code" ] || ! grep -Eq -- "$pattern" <<<"$out"; then
    echo "FAIL $name: exit $rc (want $code), output:"
    echo "$out" | head -5
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}

expect "help" 0 "^usage: velkor-headless" -- --help
expect "unknown option" 2 "unknown option --fast" -- --fast
expect "unknown model" 2 "unknown model" -- --model 64
expect "speed 3" 2 "--speed is 1, 2, 4 or 8" -- --speed 3
expect "missing value" 2 "--frames needs a value" -- --frames
expect "bad key" 2 "unknown key \"Å\"" -- --press 1:Å
expect "missing snapshot" 1 "cannot open .*none.sna" -- "$tmp/none.sna"
head -c 1000 /dev/zero >"$tmp/short.sna"
expect "short snapshot" 1 "short.sna: " -- "$tmp/short.sna"
expect "missing tape" 1 "cannot open .*none.tap" -- --tape "$tmp/none.tap"
expect "save on the Next" 1 "Next" -- --model next --frames 1 --save "$tmp/next.szx"
expect "save by extension" 1 "z80, .szx or .sna" -- --frames 1 --save "$tmp/game.tap"
# A 128K machine saved after its start-up loads back into a 48K one and carries on.
expect "save" 0 "" -- --model 128 --frames 300 --save "$tmp/saved.z80"
expect "load saved" 0 "© 19" -- --frames 5 --text "$tmp/saved.z80"
# An original image in the given folder wins over the installed ones, and is checked.
head -c 100 /dev/zero >"$tmp/128-0.rom"
expect "short ROM" 1 "ROM image .*128-0.rom is not 16384 bytes" -- --roms "$tmp" --model 128 --frames 1
expect "unwritable screen" 1 "cannot write" -- --frames 1 --scr "$tmp/no/such/dir.scr"

# The 48K ROM boots to its copyright line; typing PRINT 1 then prints 1.
expect "boot text" 0 "© 19" -- --frames 300 --text
expect "registers" 0 "^AF=[0-9A-F]{4} BC=[0-9A-F]{4} .* IM=1 IFF1=1 IFF2=1$" -- --frames 300 --regs
expect "typing" 0 "^OK, 0:1" -- --frames 450 --press 300:P --press 320:R --press 340:I \
  --press 360:N --press 380:T --press 400:SPACE --press 410:1 --press 430:ENTER --text
expect "bench line" 0 "^frames=20 seconds=[0-9.]+ fps=[0-9]+ mhz=[0-9.]+$" -- --frames 20 --bench

"$headless" --frames 300 --scr "$tmp/boot.scr" >/dev/null
size=$(stat -c %s "$tmp/boot.scr" 2>/dev/null || echo 0)
if [ "$size" -eq 6912 ]; then passes=$((passes + 1)); else
  echo "FAIL screen file: $size bytes"; failures=$((failures + 1)); fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
