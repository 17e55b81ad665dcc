#!/usr/bin/env bash
# Tags the reader does not show are never buried or lost, through vodaz and through the
# plug-in (vxplay): stacked tags (an APE tag before the tag that is read), a tag added to a file
# cut short inside its audio, and a footer whose flags promise a header that is not there.
#
# Usage: hidden_tags.sh WORK VODAZ VXPLAY APEENC FIXTUREGEN [EMULATOR...]; exits 1 on the first
# check that fails, saying which.
set -u
work=$1 vodaz=$2 vxplay=$3 apeenc=$4 fixturegen=$5
shift 5
emulator=("$@")
mkdir -p "$work" && cd "$work" || exit 2
run() { "${emulator[@]}" "$@"; }
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
show() { run "$vodaz" tags "$1" --show "$2" 2>/dev/null | tr -d '\r'; }
expect_show() { [[ $(show "$1" "$2") == "$3" ]] || fail "$1: $2 is '$(show "$1" "$2")', expected '$3'"; }

run "$fixturegen" song.wav --signal music --seconds 1 --rate 8000 --channels 1 --bits 16 >/dev/null || exit 2
run "$apeenc" song.wav plain.ape --level 1000 >/dev/null || exit 2
run "$apeenc" song.wav early.ape --level 1000 --tag Title=Early --tag Album=Kept >/dev/null || exit 2
run "$apeenc" song.wav late.ape --level 1000 --tag Title=Late >/dev/null || exit 2
audio=$(stat -c %s plain.ape)
tail -c +$((audio + 1)) early.ape >early.tag
tail -c +$((audio + 1)) late.ape >late.tag

# Stacked: the earlier tag is shown as there, every save refuses until told, merging keeps it.
cat plain.ape early.tag late.tag >stacked.ape
cp stacked.ape stacked-before.ape
listing=$(run "$vodaz" tags stacked.ape | tr -d '\r')
[[ $listing == *"Stacked: 1 earlier tag in front of this one"* ]] || fail "the listing does not say: $listing"
[[ $(run "$vodaz" tags --json stacked.ape) == *'"stacked_tags":1'* ]] || fail "--json does not say"
run "$vodaz" tags stacked.ape --set Year=1999 2>err.txt && fail "an edit of stacked tags saved"
grep -q "earlier tag in front of the tag" err.txt || fail "no reason given: $(cat err.txt)"
cmp -s stacked.ape stacked-before.ape || fail "a refused edit changed the file"
run "$vxplay" -q stacked.ape --set Year=1999 >/dev/null 2>&1
[[ $? == 3 ]] || fail "the plug-in's save of stacked tags was not refused"
cmp -s stacked.ape stacked-before.ape || fail "the plug-in's refused save changed the file"
cp stacked.ape dropped.ape
run "$vodaz" -q tags stacked.ape --merge-stacked --set Year=1999 || fail "--merge-stacked"
expect_show stacked.ape Album Kept
expect_show stacked.ape Title Late
expect_show stacked.ape Year 1999
[[ $(run "$vodaz" tags --json stacked.ape) == *'"stacked_tags":0'* ]] || fail "still stacked after merging"
run "$vodaz" -q tags dropped.ape --drop-stacked || fail "--drop-stacked"
[[ -z $(show dropped.ape Album) ]] || fail "--drop-stacked kept the earlier tag"
expect_show dropped.ape Title Late
cmp -s -n "$audio" dropped.ape plain.ape || fail "dropping changed the audio"

# Cut short inside the audio, then tagged: the tag is the file's, for both.
head -c $((audio - 100)) plain.ape >cut.ape
cat early.tag >>cut.ape
for editor in vodaz plugin; do
  cp cut.ape "cut-$editor.ape"
  expect_show "cut-$editor.ape" Title Early
  if [[ $editor == vodaz ]]; then
    run "$vodaz" -q tags "cut-$editor.ape" --set Year=2001 || fail "vodaz on a file cut short"
  else
    run "$vxplay" -q "cut-$editor.ape" --set Year=2001 >/dev/null || fail "the plug-in on a file cut short"
  fi
  expect_show "cut-$editor.ape" Title Early
  expect_show "cut-$editor.ape" Album Kept
  expect_show "cut-$editor.ape" Year 2001
  cmp -s -n $((audio - 100)) "cut-$editor.ape" plain.ape || fail "$editor changed the audio of a file cut short"
done

# A footer that promises a header that is not there: read, and replaced rather than hidden.
tail -c +33 early.tag >headless.tag
cat plain.ape headless.tag >headless.ape
for editor in vodaz plugin; do
  cp headless.ape "headless-$editor.ape"
  expect_show "headless-$editor.ape" Title Early
  if [[ $editor == vodaz ]]; then
    run "$vodaz" -q tags "headless-$editor.ape" --set Year=2002 || fail "vodaz on a tag without its header"
  else
    run "$vxplay" -q "headless-$editor.ape" --set Year=2002 >/dev/null || fail "the plug-in on a tag without its header"
  fi
  expect_show "headless-$editor.ape" Album Kept
  expect_show "headless-$editor.ape" Year 2002
  [[ $(run "$vodaz" tags --json "headless-$editor.ape") == *'"stacked_tags":0'* ]] || fail "$editor hid the old tag"
  cmp -s -n "$audio" "headless-$editor.ape" plain.ape || fail "$editor changed the audio"
done
echo "hidden tags: every check passed"
