#!/usr/bin/env bash
# Makes the disc images the build tests use, with xorriso (real ISO 9660):
#   corvane.iso   the supported disc: KVRN_407.19 and IRX.BIN in the root
#   other.iso     another game's disc
#   subdir.iso    the main program only in a sub-folder
#   many.iso      enough root entries that the main program's record lies
#                 past the first sector of records
# usage: make_discs.sh OUT_DIR
set -eu
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_iso() {  # name, folder
  xorriso -report_about SORRY -outdev "$out/$1.new" -blank as_needed -map "$2" / -commit >/dev/null 2>&1
  mv "$out/$1.new" "$out/$1"
}

mkdir -p "$work/corvane/DATA"
printf 'EE main program of the test disc\n' > "$work/corvane/KVRN_407.19"
printf 'IOP modules\n' > "$work/corvane/IRX.BIN"
printf 'BOOT2 = cdrom0:\\KVRN_407.19;1\n' > "$work/corvane/SYSTEM.CNF"
head -c 5000 /dev/zero | tr '\0' 'L' > "$work/corvane/DATA/LEVEL1.BIN"
make_iso corvane.iso "$work/corvane"

mkdir -p "$work/other"
printf 'another game\n' > "$work/other/SLUS_123.45"
printf 'IOP modules\n' > "$work/other/IRX.BIN"
make_iso other.iso "$work/other"

mkdir -p "$work/subdir/GAME"
printf 'EE main program\n' > "$work/subdir/GAME/KVRN_407.19"
make_iso subdir.iso "$work/subdir"

mkdir -p "$work/many"
for i in $(seq -w 1 120); do printf 'x' > "$work/many/AAAA_$i.BIN"; done
printf 'EE main program\n' > "$work/many/KVRN_407.19"
printf 'IOP modules\n' > "$work/many/IRX.BIN"
make_iso many.iso "$work/many"
