#!/bin/bash
# The bash completion of the three programs, as bash-completion runs it.
#   bash_completion.sh BASH_COMPLETION COMPLETION_SCRIPT TAVRIN TAVRIN_PROGRAM TAVRIN_CONTROLLER
# Options come from each program's --help, whichever way it spells them;
# values from what each option takes.
set -uo pipefail
library=$1 script=$2 tavrin=$3 programmer=$4 controller=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No virtual controller of the machine's own is offered here: the runtime
# folder is the test's.
export XDG_RUNTIME_DIR=$work/runtime
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# shellcheck source=/dev/null
source "$library" || { echo "cannot read $library" >&2; exit 1; }
# shellcheck source=/dev/null
source "$script" || { echo "cannot read $script" >&2; exit 1; }
for name in tavrin tavrin-program tavrin-controller; do
    [[ $(complete -p "$name" 2>/dev/null) == *"-F _tavrin $name" ]] || fail "no completion registered for $name"
done

# The port list of a machine: a fake /dev and /sys under a root of its own.
make_root() {  # make_root ROOT CONSOLE
    mkdir -p "$1/dev/serial/by-id" "$1/sys/class/tty/console"
    touch "$1/dev/ttyUSB0" "$1/dev/ttyACM0" "$1/dev/ttyS0" "$1/dev/ttyS1" "$1/dev/ttyS2" "$1/dev/ttyS10"
    ln -s ../../ttyUSB0 "$1/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"
    # 0: a slot the serial driver reserves with no UART behind it. ttyS10
    # has no entry at all: no driver knows it.
    for slot in ttyS0:4 ttyS1:0 ttyS2:4; do
        mkdir -p "$1/sys/class/tty/${slot%:*}"
        echo "${slot#*:}" >"$1/sys/class/tty/${slot%:*}/type"
    done
    echo "$2" >"$1/sys/class/tty/console/active"
}
# root's console, then the ports expected, sorted
while IFS='|' read -r console expected; do
    root=$work/root-${console// /-}
    make_root "$root" "$console"
    actual=$(_tavrin_serial_ports "$root" | LC_ALL=C sort | paste -sd' ')
    [ "$actual" = "$expected" ] || fail "ports with console '$console': '$actual', expected '$expected'"
done <<'PORTS'
tty0 ttyS0|/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0 /dev/ttyACM0 /dev/ttyS2 /dev/ttyUSB0 COM3
ttyUSB0|/dev/ttyACM0 /dev/ttyS0 /dev/ttyS2 COM1 COM3
PORTS

# From here on the ports are a fixed list.
_tavrin_serial_ports() {
    printf '%s\n' /dev/serial/by-id/usb-FTDI_A1-if00-port0 /dev/ttyUSB0 /dev/ttyACM0 /dev/ttyS4 COM5
}

# A program whose --help spells options in every way getopt_long programs do.
fake=$work/fake-program
cat >"$fake" <<'PROGRAM'
#!/bin/sh
cat <<'HELP'
Usage: fake-program --io LIST [--port NAME] [-q | -v]
                    [--section NAME]
  -i, --io=LIST       the IOs
  -p, --port NAME     serial port
                      --not-an-option, the description carried on
  -s, --section=NAME  preset section
      --ini PATH      preset file
  -n, --dry-run       open no port
  --delay MS          pause after each frame
  -q, --quiet         print errors only
  -V, --version       show the version
  -h, --help          show this text

Exit status: 0 all sent, 2 usage error.
HELP
PROGRAM
chmod +x "$fake"
touch "$work/presets.ini" "$work/presets.txt"

# Completes the last of WORDS, split as bash splits a command line (an "="
# is a word of its own, with no blank on either side on the line), and
# prints the candidates sorted on one line.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$1
    local word previous=$1
    for word in "${@:2}"; do
        [[ $word == = || $previous == = ]] || COMP_LINE+=" "
        COMP_LINE+=$word previous=$word
    done
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tavrin "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' '
}

ports='/dev/ttyACM0 /dev/ttyS4 /dev/ttyUSB0 /dev/serial/by-id/usb-FTDI_A1-if00-port0 COM5'
sections=$(printf 'IO%s\n' -1 {0..32} | LC_ALL=C sort | paste -sd' ')
ports_sorted=$(printf '%s\n' $ports | LC_ALL=C sort | paste -sd' ')
# After a comma of an IO list, the IOs again, never file names.
after_comma=$(printf '1,%s\n' {1..32} | LC_ALL=C sort | paste -sd' ')
# words split as bash splits them, one a field, then => and the candidates
# expected, sorted (none after a lone =>)
while IFS= read -r line; do
    IFS='|' read -r -a words <<<"${line%=>*}|"
    expected=${line##*=>}
    [ "$expected" = PORTS ] && expected=$ports_sorted
    actual=$(complete_words "${words[@]}")
    [ "$actual" = "$expected" ] || fail "completing '${words[*]}': '$actual', expected '$expected'"
done <<CASES
$fake|-=>--delay --dry-run --help --ini --io --port --quiet --section --version -V -h -i -n -p -q -s
$fake|--s=>--section
$fake|--io|5|--d=>--delay --dry-run
$fake|-q|=>
$fake|--port|=>PORTS
$fake|-p|=>PORTS
$fake|--port|=|=>PORTS
$fake|-p|/dev/ttyU=>/dev/ttyUSB0
$fake|-p|tty=>ttyACM0 ttyS4 ttyUSB0
$fake|--port|CO=>COM5
$fake|-pCO=>-pCOM5
$fake|-s|IO3=>IO3 IO30 IO31 IO32
$fake|--section|=|IO-=>IO-1
$fake|--section|IO=>$sections
$fake|-i|3=>3 30 31 32
$fake|--io|1,3-3=>1,3-3 1,3-30 1,3-31 1,3-32
$fake|--io|=|2=>2 20 21 22 23 24 25 26 27 28 29
$fake|--delay|=>
$fake|--ini|$work/presets.i=>$work/presets.ini
$fake|--not=>
$programmer|--section|IO3=>IO3 IO30 IO31 IO32
$programmer|--new-section|IO-=>IO-1
$programmer|--io|3=>3 30 31 32
$programmer|--io|1,=>$after_comma
$programmer|--io|=|1,=>$after_comma
CASES

# The IOs in their own order, 1 to 32, which bash keeps as given.
compopt() { compopt_words+=" $*"; }
compopt_words=
complete_words "$fake" --io "" >/dev/null
actual=$(printf '%s ' "${COMPREPLY[@]}")
[ "$actual" = "$(printf '%s ' {1..32})" ] || fail "--io offers '$actual', not 1 to 32 in order"
[[ $compopt_words == *"-o nosort"* ]] || fail "--io leaves its values to bash's sorting: '$compopt_words'"
unset -f compopt

# A running virtual controller's link, for --port: a link to a terminal in
# the user's own runtime folder; none once it is gone or leads nowhere.
mkdir -p -m 700 "$XDG_RUNTIME_DIR/tavrin"
virtual=$XDG_RUNTIME_DIR/tavrin/virtual-controller
ln -s /dev/null "$virtual"
actual=$(complete_words "$fake" --port "")
[ "$actual" = "$(printf '%s\n' $ports "$virtual" | LC_ALL=C sort | paste -sd' ')" ] ||
    fail "--port with a virtual controller: '$actual'"
actual=$(complete_words "$fake" --port "$XDG_RUNTIME_DIR/")
[ "$actual" = "$virtual" ] || fail "--port $XDG_RUNTIME_DIR/: '$actual'"
rm "$virtual"
ln -s "$work/gone" "$virtual"
actual=$(complete_words "$fake" --port "")
[ "$actual" = "$ports_sorted" ] || fail "--port with a link that leads nowhere: '$actual'"
rm "$virtual"

# The real programs' options, whatever else they gain.
while read -r program needed; do
    offered=" $(complete_words "$program" --) "
    for option in $needed; do
        [[ $offered == *" $option "* ]] || fail "$program: $option not among '$offered'"
    done
done <<PROGRAMS
$programmer --io --port --section --ini --dry-run --delay --quiet --verbose --help --check --show --new-section
$controller --listen --save --help --version
$tavrin --port --help --version
PROGRAMS
[ "$failures" -eq 0 ]
