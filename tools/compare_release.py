#!/usr/bin/env python3
"""Compares two launcher archives of one release entry by entry: a published
one and one made from the same commit with ./dev release.

Every entry must be there in both, in the same order, with the same name, time,
attributes, method and bytes. Corvane.exe is compared without its Authenticode
signature (osslsigncode remove-signature): a signature made elsewhere, or a
time-stamp (which carries the time-stamp server's own time and a fresh nonce
each time), is all that may differ. An archive whose launcher is not signed
compares whole with cmp; this is for the signed ones.

Exit status 0 when they agree, 1 with a sentence naming the first difference.

usage: compare_release.py PUBLISHED.zip MADE.zip
"""
import os
import subprocess
import sys
import tempfile
import zipfile

FIELDS = ("filename", "date_time", "compress_type", "external_attr", "internal_attr", "create_system",
          "create_version", "extract_version", "flag_bits", "extra", "comment")


def unsigned(data, work, name):
    """The launcher without its Authenticode signature (as it is when it has none)."""
    signed, plain = os.path.join(work, name + ".exe"), os.path.join(work, name + ".unsigned.exe")
    with open(signed, "wb") as f:
        f.write(data)
    done = subprocess.run(["osslsigncode", "remove-signature", "-in", signed, "-out", plain], capture_output=True)
    if done.returncode != 0:
        return data  # no signature to remove
    with open(plain, "rb") as f:
        return f.read()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: compare_release.py PUBLISHED.zip MADE.zip")
    a, b = sys.argv[1], sys.argv[2]
    try:
        za, zb = zipfile.ZipFile(a), zipfile.ZipFile(b)
    except (OSError, zipfile.BadZipFile) as e:
        sys.exit("compare: %s" % e)
    ea, eb = za.infolist(), zb.infolist()
    if [i.filename for i in ea] != [i.filename for i in eb]:
        only = sorted(set(i.filename for i in ea) ^ set(i.filename for i in eb))
        sys.exit("compare: the archives hold other entries%s." %
                 (" (%s only in one)" % only[0] if only else " or the same in another order"))
    if za.comment != zb.comment:
        sys.exit("compare: the archives' comments differ.")
    with tempfile.TemporaryDirectory() as work:
        for x, y in zip(ea, eb):
            for field in FIELDS:
                if getattr(x, field) != getattr(y, field):
                    sys.exit("compare: %s differs in its %s." % (x.filename, field))
            da, db = za.read(x), zb.read(y)
            if x.filename == "Corvane.exe":
                da, db = unsigned(da, work, "a"), unsigned(db, work, "b")
            if da != db:
                sys.exit("compare: %s holds other bytes%s." %
                         (x.filename, " (without its signature)" if x.filename == "Corvane.exe" else ""))
    print("compare: the same %d entries, Corvane.exe the same without its signature." % len(ea))


if __name__ == "__main__":
    main()
