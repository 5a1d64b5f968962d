#!/bin/bash
# The program run as a user runs it, on a display and a COM1 of its own: start
# it, tick the include boxes of rows 1 and 2, click the IO button captioned
# "20", take a screenshot, close the window; then check what reached COM1.
# The default entries give two frames to IO 14 (hex), 600 ms apart.
#
# Usage, as root from the source tree:  tests/manual/real_run.sh [BUILD]
# Needs Xvfb, xdotool, ImageMagick's import and python3. COM1 (/dev/ttyS0) is
# a pseudo-terminal made by with-virtual-com1 (WITH_VIRTUAL_COM1 names it):
# the machine's own serial port is never opened. The program runs from a copy
# in a temporary folder, so that its Save.ini is that folder's.
# Leaves BUILD/screenshots/real-run.png (look at it: the open/close button
# should read "关闭串口" and the light be lit) and exits 0 when every check
# passed.
set -eu

build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
# The shared tools stand beside the source tree.
wrapper=${WITH_VIRTUAL_COM1:-$here/../../../shared/tools/with-virtual-com1}
title="新版本Tavrin控制器设置软件"

[ -x "$wrapper" ] || { echo "with-virtual-com1 not found ($wrapper): not starting the program" >&2; exit 2; }
[ -x "$build/bin/tavrin" ] || { echo "$build/bin/tavrin not built" >&2; exit 2; }

folder=$(mktemp -d /tmp/tavrin-real-run.XXXXXX)
xvfb_pid=
run_pid=
cleanup() {
    [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$folder"
}
trap cleanup EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
failures=0
check() {  # check <description> <command...>
    local what=$1; shift
    if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; failures=$((failures + 1)); fi
}

# A display of its own, on the first free number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 3>"$folder/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$folder/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$folder/display")

cp "$build/bin/tavrin" "$folder/"
started=$(now_ms)
"$wrapper" --log "$folder/com1.log" -- "$folder/tavrin" >"$folder/output" 2>&1 &
run_pid=$!

window=$(timeout 15 xdotool search --sync --onlyvisible --name "$title" | head -1)
shown=$(now_ms)
read -r x y < <(xdotool getwindowgeometry "$window" | sed -n 's/ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
echo "window $window at $x,$y, found $((shown - started)) ms after the start"

# Places in the window's client area: the data box starts 49 pixels down;
# the include boxes stand at x 568 (rows 1 and 2 at y 16 and 39 in the box),
# the IO column at 644,15 in the box and its button "20" at 64,280 in it.
click() { xdotool mousemove $((x + $1)) $((y + $2)) click 1; sleep 0.3; }
click 576 73     # include box of row 1
click 576 96     # include box of row 2
check "nothing written to COM1 before the IO button is clicked" test ! -s "$folder/com1.log"
click 733 356    # IO button "20", hint "14"

# Two frames of 20 bytes, then time for the screen to settle.
for _ in $(seq 50); do
    [ "$(cut -d' ' -f2- "$folder/com1.log" | wc -w)" -ge 40 ] && break
    sleep 0.1
done
sleep 1
mkdir -p "$build/screenshots"
import -window root "$build/screenshots/real-run.png"

python3 "$here/close_window.py" "$window"
for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
status=0
wait "$run_pid" || status=$?
run_pid=
check "the program exited with status 0 after its window was closed (status $status)" test "$status" -eq 0
check "no Save.ini was written" test ! -e "$folder/Save.ini"

echo "bytes written to COM1 (ms since the start of with-virtual-com1, bytes):"
sed 's/^/    /' "$folder/com1.log"
frames_ok() {
    python3 - "$folder/com1.log" <<'PY'
import sys
expected = [bytes.fromhex("3B 00 07 01 14 01 03 0B 0D 3A 00 08 00 03 03 03 0D 31 56 31"),
            bytes.fromhex("3B 00 07 00 14 02 03 0B 0D 3A 00 08 00 03 03 03 0D 31 56 32")]
stream, stamps = b"", []
for line in open(sys.argv[1]):
    stamp, _, data = line.strip().partition(" ")
    chunk = bytes.fromhex(data)
    stream += chunk
    stamps += [float(stamp)] * len(chunk)
if stream != b"".join(expected):
    print("      the bytes differ from the two expected frames")
    sys.exit(1)
gap = stamps[len(expected[0])] - stamps[0]
print("      second frame %.1f ms after the first" % gap)
sys.exit(0 if 550 <= gap <= 800 else 1)
PY
}
check "two frames to IO 14, entries 1 and 2, MoreFlag 01 then 00, about 600 ms apart" frames_ok
echo "screenshot: $build/screenshots/real-run.png"
[ "$failures" -eq 0 ]
