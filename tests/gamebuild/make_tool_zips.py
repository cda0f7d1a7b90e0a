#!/usr/bin/env python3
"""Makes the tool archives the toolchain tests download, from the test doubles.

  python.zip      stored entries, no top folder: python.exe, python312.zip
  mingw.zip       deflated, top folder mingw64: bin/gcc.exe, include/stdio.h
  mingw.zip.sha256  its digest in upper case, then the file name
  broken.zip      a zip whose compressed data is damaged
  bulky.zip, update_bulky.zip, update_bulky.sums: see the end

usage: make_tool_zips.py BIN_DIR OUT_DIR
"""
import hashlib
import os
import sys
import zipfile

bin_dir, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
double = lambda name: open(os.path.join(bin_dir, name), "rb").read()

with zipfile.ZipFile(os.path.join(out, "python.zip"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("python.exe", double("python.exe"))
    z.writestr("python312.zip", b"standard library")

with zipfile.ZipFile(os.path.join(out, "mingw.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("mingw64/", b"")
    z.writestr("mingw64/bin/gcc.exe", double("gcc.exe"))
    z.writestr("mingw64/include/stdio.h", b"/* header */\n" * 200)

digest = hashlib.sha256(open(os.path.join(out, "mingw.zip"), "rb").read()).hexdigest()
open(os.path.join(out, "mingw.zip.sha256"), "w").write(digest.upper() + "  mingw.zip\n")

with zipfile.ZipFile(os.path.join(out, "broken.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("python.exe", b"x" * 100000)
data = bytearray(open(os.path.join(out, "broken.zip"), "rb").read())
for i in range(40, 200):
    data[i] ^= 0x5A  # inside the deflated stream
open(os.path.join(out, "broken.zip"), "wb").write(bytes(data))

# For the full-disk tests: archives that unpack to far more than they weigh.
#   bulky.zip             top folder mingw64: bin/gcc.exe and 24 MiB of zeros
#   update_bulky.zip      a release (source/runtime, Corvane.exe) with 24 MiB of zeros in source
#   update_bulky.sums     its checksum list, naming it Corvane-Launcher-9.zip
filler = bytes(24 << 20)
with zipfile.ZipFile(os.path.join(out, "bulky.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("mingw64/bin/gcc.exe", double("gcc.exe"))
    z.writestr("mingw64/lib/filler.bin", filler)
with zipfile.ZipFile(os.path.join(out, "update_bulky.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Corvane.exe", b"MZ launcher")
    z.writestr("source/runtime/rt.c", b"int rt;\n")
    z.writestr("source/filler.bin", filler)
digest = hashlib.sha256(open(os.path.join(out, "update_bulky.zip"), "rb").read()).hexdigest()
open(os.path.join(out, "update_bulky.sums"), "w").write(digest + " *Corvane-Launcher-9.zip\n")
