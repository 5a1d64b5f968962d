# bash completion for tavrin, tavrin-program and tavrin-controller       -*- shell-script -*-
#
# The options come from the program's own --help, so that an option is
# completed as soon as the program has it; only the kinds of value that some
# options take are known here.

# Prints the serial ports a user would name, one a line: the /dev/serial/by-id
# links of USB adapters (which keep their name when adapters are plugged in
# another order), the USB and on-board devices, and the COM names of the
# on-board UARTs (COMn is ttySn-1). UART slots with no UART behind them are
# left out, and so is the kernel's console: the programs refuse it unless it
# is named in full. ROOT, where given, stands before /dev and /sys.
_tavrin_serial_ports()
{
    local root=${1-} device name type console=" "
    local -a uarts=()
    read -r -a uarts 2>/dev/null <"$root/sys/class/tty/console/active" &&
        console=" ${uarts[*]} "
    uarts=()
    for device in "$root"/dev/serial/by-id/* "$root"/dev/ttyUSB* \
        "$root"/dev/ttyACM* "$root"/dev/ttyS*; do
        [[ -e $device ]] || continue
        name=$(readlink -f -- "$device") || continue
        name=${name##*/}
        [[ $console == *" $name "* ]] && continue
        if [[ $name =~ ^ttyS[0-9]+$ ]]; then
            read -r type 2>/dev/null <"$root/sys/class/tty/$name/type" &&
                [[ $type != 0 ]] || continue
            uarts+=("COM$((${name#ttyS} + 1))")
        fi
        printf '%s\n' "${device#"$root"}"
    done
    ((${#uarts[@]})) && printf '%s\n' "${uarts[@]}"
    return 0
}

# Prints the link of the virtual controller (tavrin-controller) while one
# runs: <runtime folder>/virtual-controller, leading to its terminal, in a
# folder of the user's own.
_tavrin_virtual_port()
{
    local folder
    if [[ ${XDG_RUNTIME_DIR-} == /* ]]; then
        folder=$XDG_RUNTIME_DIR/tavrin
    else
        folder=/tmp/tavrin-$EUID
    fi
    [[ -d $folder && ! -L $folder && -O $folder ]] || return 1
    [[ -L $folder/virtual-controller && -c $folder/virtual-controller ]] || return 1
    printf '%s\n' "$folder/virtual-controller"
}

# Reads a program's --help on standard input. A line that starts with an
# option gives its spellings before two spaces and the description:
# "-p, --port NAME", "-p, --port=NAME", "--dry-run"; a description carried
# on to the next line is indented further. Fills the caller's
# options (every spelling), long_of (a short spelling's long one) and valued
# (the spellings that take a value).
_tavrin_read_help()
{
    local line word name long takes_value
    local -a words names
    while IFS= read -r line; do
        [[ $line =~ ^[[:blank:]]{1,8}(-[^[:blank:]].*)$ ]] || continue
        line=${BASH_REMATCH[1]%%$'\t'*}
        read -r -a words <<<"${line%%  *}"
        names=() long= takes_value=
        for word in "${words[@]}"; do
            word=${word%,}
            if [[ $word == -* ]]; then
                name=${word%%[=[]*}
                [[ $name =~ ^--?[[:alnum:]][-[:alnum:]]*$ ]] || continue
                names+=("$name")
                [[ $name == --* && ! $long ]] && long=$name
                [[ $word == *=* ]] && takes_value=1
            elif ((${#names[@]})); then
                takes_value=1 # the value's placeholder: NAME, N, PATH
            fi
        done
        for name in "${names[@]}"; do
            options+=("$name")
            [[ $long && $name != --* ]] && long_of[$name]=$long
            [[ $takes_value ]] && valued[$name]=1
        done
    done
    return 0
}

# Fills COMPREPLY with the values of OPTION (its long spelling) that start
# with CUR; fails for an option whose values are not known here.
_tavrin_values()
{
    local option=$1 cur=$2 port head
    case $option in
        --port | --listen)
            while IFS= read -r port; do
                [[ $port == "$cur"* ]] && COMPREPLY+=("$port")
                # ttyUSB0 for /dev/ttyUSB0, once the user has begun so.
                [[ $cur && $cur != /* && $port == /dev/tty* && ${port#/dev/} == "$cur"* ]] &&
                    COMPREPLY+=("${port#/dev/}")
            done < <(_tavrin_serial_ports)
            # The running virtual controller, as a port to program.
            if [[ $option == --port ]] && port=$(_tavrin_virtual_port); then
                [[ $port == "$cur"* ]] && COMPREPLY+=("$port")
            fi
            # A pseudo-terminal or another link.
            ((${#COMPREPLY[@]})) || [[ $cur != */* ]] || _filedir
            ;;
        --section | --new-section)
            COMPREPLY=($(compgen -W 'IO-1 IO{0..32}' -- "$cur"))
            ;;
        --io)
            # The last member of a list such as 1,3,5-8, in the order of the
            # IOs rather than bash's order of text (1, 10, 11 ... 2, 20).
            head=${cur%"${cur##*[,-]}"}
            COMPREPLY=($(compgen -P "$head" -W '{1..32}' -- "${cur#"$head"}"))
            compopt -o nosort 2>/dev/null
            ;;
        --ini | --save)
            _filedir
            ;;
        *)
            return 1
            ;;
    esac
    return 0
}

_tavrin()
{
    local cur prev words cword split
    _init_completion -s || return

    local -a options=()
    local -A long_of=() valued=()
    _tavrin_read_help < <(LC_ALL=C "$(dequote "$1")" --help 2>/dev/null)

    if [[ $prev == -* ]]; then
        local option=$prev
        [[ ${long_of[$prev]-} ]] && option=${long_of[$prev]}
        _tavrin_values "$option" "$cur" && return
        # A value of a kind not known here (--delay MS): nothing to offer.
        [[ ${valued[$prev]-} ]] && return
    fi
    $split && return

    # A value joined to its short option: -p/dev/ttyUSB0.
    if [[ $cur == -[!-]?* && ${valued[${cur:0:2}]-} ]]; then
        local option=${long_of[${cur:0:2}]:-${cur:0:2}}
        _tavrin_values "$option" "${cur:2}" &&
            COMPREPLY=("${COMPREPLY[@]/#/${cur:0:2}}")
        return
    fi
    [[ $cur == -* ]] && COMPREPLY=($(compgen -W '${options[*]}' -- "$cur"))
} &&
    complete -F _tavrin tavrin tavrin-program tavrin-controller

# ex: filetype=sh
