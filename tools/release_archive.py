#!/usr/bin/env python3
"""Writes a release archive and its notes, the same bytes for the same input.

The archive holds, in the layout the launcher's updater takes:
  Corvane.exe              the launcher
  source/recompiler/...    the port's source tree: recompiler, runtime,
  source/runtime/...       overrides and netplay (with its licence files, if
  source/overrides/...     any, at source/), from --source, or a small sample
  source/netplay/...       tree without it
  CHANGELOG.txt            the change notes
  LICENSE_FONT.txt         the embedded font's licence (and the project's
                           licence files, when the repository has any)

Reproducible: entries sorted by name, every time stamp SOURCE_DATE_EPOCH,
fixed attributes, no owner or host information, one compression level.

The notes are this version's block of the change notes (from its first line
up to the next version's), ready to paste as the release's description.

usage: release_archive.py --version V --exe EXE --licence FILE --changelog FILE
                          --out ZIP --notes MD [--source DIR] [--signed]
"""
import argparse
import os
import sys
import time
import zipfile

PARTS = ("recompiler", "runtime", "overrides", "netplay")
LICENCE_PREFIXES = ("LICENSE", "LICENCE", "COPYING", "NOTICE")

# A release made without the port's source: enough of a tree for the updater
# and for trying a build with the test tools, clearly not the real port.
SAMPLE = {
    "recompiler/iso_extract.py": "# sample: the port's disc extraction script goes here\n",
    "recompiler/ee_recomp.py": "# sample: the port's main program translator goes here\n",
    "recompiler/vu_recomp.py": "# sample: the port's microcode translator goes here\n",
    "recompiler/iop_recomp.py": "# sample: the port's sound module translator goes here\n",
    "runtime/runtime.c": "/* sample runtime: the port's hand-written C goes here */\nint runtime_main;\n",
    "runtime/runtime.h": "extern int runtime_main;\n",
    "overrides/overrides.txt": "",
    "netplay/netplay.c": "/* sample: the port's online play code goes here */\nint netplay;\n",
    "README-SAMPLE.txt": "This release carries a sample source tree, not the port's source.\n",
}


def zip_time():
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    # Zip times start in 1980 and have two-second steps.
    t = time.gmtime(max(epoch, 315532800))
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)


def tree(folder):
    """Every file below folder as (relative path with "/", bytes); symbolic
    links and special files are refused, so the archive holds what is seen."""
    out = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(base, name)
            if os.path.islink(path):
                sys.exit("release: %s is a symbolic link; a release holds plain files only." % path)
        for name in files:
            path = os.path.join(base, name)
            if not os.path.isfile(path):
                sys.exit("release: %s is not a plain file." % path)
            rel = os.path.relpath(path, folder).replace(os.sep, "/")
            with open(path, "rb") as f:
                out[rel] = f.read()
        for name in dirs:
            rel = os.path.relpath(os.path.join(base, name), folder).replace(os.sep, "/")
            out.setdefault(rel + "/", None)
    return out


def source_entries(source):
    if source is None:
        return {"source/" + k: v.encode() for k, v in SAMPLE.items()}
    entries = {}
    for part in PARTS:
        entries["source/" + part + "/"] = None
        for rel, data in tree(os.path.join(source, part)).items():
            entries["source/%s/%s" % (part, rel)] = data
    for name in sorted(os.listdir(source)):
        path = os.path.join(source, name)
        if name.upper().startswith(LICENCE_PREFIXES) and os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                entries["source/" + name] = f.read()
    return entries


def write_zip(path, entries):
    when = zip_time()
    # Every folder a file lies in gets its own entry, so empty ones survive too.
    for name in list(entries):
        parts = name.rstrip("/").split("/")[:-1]
        for i in range(1, len(parts) + 1):
            entries.setdefault("/".join(parts[:i]) + "/", None)
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w") as z:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, when)
            info.create_system = 3  # the same made-by on any host
            data = entries[name]
            if data is None:
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data, compresslevel=9)
    os.replace(tmp, path)


def notes_of(changelog, version):
    """The block of the change notes that begins with version: its lines up to
    the next line that starts a version's block (not indented, not a list item)."""
    lines = changelog.replace("\r\n", "\n").split("\n")
    if not lines or lines[0].strip() != version:
        sys.exit("release: the change notes do not begin with %s." % version)
    items = []
    for line in lines[1:]:
        if line.strip() and not line[:1].isspace() and not line.startswith("-"):
            break
        items.append(line.rstrip())
    while items and not items[-1]:
        items.pop()
    return items


def main():
    a = argparse.ArgumentParser()
    for opt in ("--version", "--exe", "--licence", "--changelog", "--out", "--notes"):
        a.add_argument(opt, required=True)
    a.add_argument("--source")
    a.add_argument("--signed", action="store_true")
    args = a.parse_args()

    with open(args.changelog, "rb") as f:
        changelog = f.read()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    entries = {}
    with open(args.exe, "rb") as f:
        entries["Corvane.exe"] = f.read()
    entries.update(source_entries(args.source))
    entries["CHANGELOG.txt"] = changelog
    with open(args.licence, "rb") as f:
        entries["LICENSE_FONT.txt"] = f.read()
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if name.upper().startswith(LICENCE_PREFIXES) and os.path.isfile(path):
            with open(path, "rb") as f:
                entries[name] = f.read()
    write_zip(args.out, entries)

    items = notes_of(changelog.decode("utf-8"), args.version)
    check = "`SHA256SUMS.txt` holds the archive's SHA-256" + (
        " and `SHA256SUMS.txt.sig` its signature by the project's release key." if args.signed else ".")
    notes = ["## Corvane launcher %s" % args.version, ""] + items + [
        "",
        "Download `%s`, unpack it and start `Corvane.exe`; an installed launcher offers this version "
        "itself. %s" % (os.path.basename(args.out), check),
        "",
    ]
    with open(args.notes, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(notes))


if __name__ == "__main__":
    main()
