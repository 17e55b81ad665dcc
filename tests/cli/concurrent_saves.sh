#!/usr/bin/env bash
# Two saves of one file's tag that meet, by `vodaz tags` and by the plug-in's cataloguing
# (`vxplay --set`), in two processes. The first save is held at a named point of its work by
# the test hook (VODAZ_TEST_HOLD: it announces the point on its standard error, then waits for
# a line on its standard input); the second is started, and the first is let go once the second
# says it waits for the file's lock (VODAZ_TEST_NOTIFY=tag-lock-wait) or has ended. No timing:
# every step waits for what the other process says.
#
# Usage: concurrent_saves.sh WORK VODAZ VXPLAY APEENC FIXTUREGEN [EMULATOR...]
# Prints a table per scenario (trials, old tag, new tag, no tag, audio changed, edits lost
# silently) and exits 1 when any save lost another's tag or edit without saying so.
set -u
work=$1 vodaz=$2 vxplay=$3 apeenc=$4 fixturegen=$5
shift 5
emulator=("$@")
mkdir -p "$work" && cd "$work" || exit 2
rm -f -- *.fifo song.ape base.ape

run() { "${emulator[@]}" "$@"; }

run "$fixturegen" song.wav --signal music --seconds 1 --rate 8000 --channels 1 --bits 16 >/dev/null || exit 2
run "$apeenc" song.wav base.ape --level 1000 --tag Title=Old --tag Artist=Band >/dev/null || exit 2
cp base.ape stripped.ape && run "$vodaz" -q tags stripped.ape --strip || exit 2
audio_bytes=$(stat -c %s stripped.ape)

# The program and arguments of one side's edit: KIND is vodaz or plugin, KEY the item it sets.
edit_command() {
  local kind=$1 key=$2
  if [[ $kind == vodaz ]]; then
    echo "$vodaz" -q tags song.ape --set "$key=$key"
  else
    echo "$vxplay" -q song.ape --set "$key=$key"
  fi
}

# Reads lines from file descriptor $1 until one is "vodaz-test-hook: $2" (0) or the end (1).
await_hook() {
  local line
  while IFS= read -r line <&"$1"; do
    [[ ${line%$'\r'} == "vodaz-test-hook: $2" ]] && return 0
  done
  return 1
}

item() { run "$vodaz" tags song.ape --show "$1" 2>/dev/null | tr -d '\r'; }

failures=0
printf '%-44s %6s %8s %8s %7s %13s %12s %11s %14s\n' scenario trials "old tag" "new tag" "no tag" "audio changed" \
  "silent loss" "both edits" "one refused"

# scenario NAME KIND_A POINT KIND_B: A is held at POINT while B saves.
scenario() {
  local name=$1 kind_a=$2 point=$3 kind_b=$4
  local trials=3 old=0 new=0 none=0 audio=0 silent=0 both=0 refused=0
  for ((trial = 0; trial < trials; ++trial)); do
    cp base.ape song.ape
    rm -f a.in.fifo a.err.fifo b.err.fifo
    mkfifo a.in.fifo a.err.fifo b.err.fifo
    # shellcheck disable=SC2046
    VODAZ_TEST_HOLD=$point run $(edit_command "$kind_a" EditA) <a.in.fifo 2>a.err.fifo >a.out &
    local pid_a=$!
    exec 4>a.in.fifo 3<a.err.fifo
    local held=held
    await_hook 3 "$point" || held="not held"
    # shellcheck disable=SC2046
    VODAZ_TEST_NOTIFY=tag-lock-wait run $(edit_command "$kind_b" EditB) </dev/null 2>b.err.fifo >b.out &
    local pid_b=$!
    exec 5<b.err.fifo
    local waited=waited
    await_hook 5 tag-lock-wait || waited="did not wait"
    echo >&4
    exec 4>&-
    wait "$pid_a"
    local rc_a=$?
    local err_a
    err_a=$(cat <&3)
    exec 3<&-
    wait "$pid_b"
    local rc_b=$?
    local err_b
    err_b=$(cat <&5)
    exec 5<&-

    local a b title
    a=$(item EditA)
    b=$(item EditB)
    title=$(item Title)
    if ! cmp -s -n "$audio_bytes" base.ape song.ape; then
      ((++audio))
    elif [[ -z $title && -z $a && -z $b ]]; then
      ((++none))
    elif [[ -z $a && -z $b ]]; then
      ((++old))
    else
      ((++new))
    fi
    if [[ $a == EditA && $b == EditB ]]; then
      ((++both))
    elif [[ ($a == EditA && $rc_b != 0) || ($b == EditB && $rc_a != 0) ]]; then
      ((++refused))
    fi
    # An edit missing from the file must have been refused with a failing exit and a message.
    if [[ -z $title || ($a != EditA && ($rc_a == 0 || -z $err_a)) || ($b != EditB && ($rc_b == 0 || -z $err_b)) ]]; then
      ((++silent))
      echo "  $name, trial $trial: A ($held) exit $rc_a [$err_a] EditA=$a; B ($waited) exit $rc_b [$err_b] EditB=$b" >&2
    fi
  done
  printf '%-44s %6d %8d %8d %7d %13d %12d %11d %14d\n' "$name" "$trials" "$old" "$new" "$none" "$audio" "$silent" \
    "$both" "$refused"
  ((failures += audio + none + silent))
}

scenario "vodaz held before its final cut, vodaz" vodaz tag-save-cut vodaz
scenario "vodaz held with the lock, vodaz" vodaz tag-save-locked vodaz
scenario "vodaz held before its final cut, plug-in" vodaz tag-save-cut plugin
scenario "plug-in held before its final cut, vodaz" plugin tag-save-cut vodaz
scenario "plug-in held before its final cut, plug-in" plugin tag-save-cut plugin
scenario "plug-in held before locking, vodaz" plugin tag-save-begin vodaz
rm -f -- *.fifo
exit $((failures > 0))
