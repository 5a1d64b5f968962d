#!/bin/sh
# Writes seeds of a few hundred kilobytes for each fuzz target into the
# folders given (one per target, in the order of the targets' names below),
# so that the fuzzers start from inputs as large as the ones that cost time
# and memory: a preset file of thousands of sections, a hex text as long, and
# a line that brings one burst of garbage for seconds without a pause.
#   large_seeds.sh HEX_CODEC_DIR PRESET_READER_DIR FRAME_DECODER_DIR CONTROLLER_SESSION_DIR
set -eu
hex=$1 preset=$2 decoder=$3 session=$4

i=0
while [ $i -lt 1500 ]; do printf '3A 00 08 00 03 03 03 0D 31 56 31 AA BB CC DD EE FF 00 11 22 33 44 55 66 77 88 99 '; i=$((i + 1)); done \
  > "$hex/large.txt"

i=0
while [ $i -lt 6000 ]; do printf '[IO%d]\r\nData1=3A 00 08\r\nDataCHK1=1\r\nDataCBX1=4\r\n' $i; i=$((i + 1)); done \
  > "$preset/large.ini"

# 255 bytes of 0x55, the pattern of a sender at a wrong rate, in reads with
# no pause between them: (gap 0, length 255) for the decoder, with a third
# byte of unknown settings for the session.
burst=$(mktemp)
head -c 255 /dev/zero | tr '\000' '\125' > "$burst"
i=0
while [ $i -lt 1200 ]; do printf '\000\377'; cat "$burst"; i=$((i + 1)); done > "$decoder/large_burst.bin"
i=0
while [ $i -lt 1200 ]; do printf '\000\377\000'; cat "$burst"; i=$((i + 1)); done > "$session/large_burst.bin"
rm -f "$burst"
