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

Only what the commit holds: with --tracked (the checkout's `git ls-files -z`)
the project's licence files are taken only when tracked, and of a source tree
that is a git checkout itself only its tracked files; what is left out is
named. A symbolic link is refused: the archive holds plain files only.

Reproducible: entries sorted by name, every time stamp SOURCE_DATE_EPOCH,
fixed attributes, no owner or host information, and the entries stored, not
compressed: deflate's output depends on the zlib (and its version) of the
host that runs this, stored bytes do not.

With --symbols, also the symbols archive: the launcher's debug information
(objcopy --only-keep-debug of the unstripped link) as Corvane.exe.debug, with
SYMBOLS.txt naming the executable it belongs to. --symbols-of is that
executable (unsigned): every section it loads must be in the debug file at
the same address with the same size, and its bytes in the unstripped link
(--symbols-link) the same, or no archive is made.

The notes are this version's block of the change notes (from its first line
up to the next version's), ready to paste as the release's description.

usage: release_archive.py --version V --exe EXE --licence FILE --changelog FILE
                          --out ZIP --notes MD [--source DIR] [--tracked LIST] [--signed]
                          [--symbols DEBUG --symbols-link EXE --symbols-of EXE --symbols-out ZIP]
"""
import argparse
import hashlib
import os
import struct
import subprocess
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


def note(text):
    print("release: " + text)


def refuse_link(path):
    if os.path.islink(path):
        sys.exit("release: %s is a symbolic link; a release holds plain files only." % path)


def zip_time():
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    # Zip times start in 1980 and have two-second steps.
    t = time.gmtime(max(epoch, 315532800))
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)


def read_tracked(listing):
    """A `git ls-files -z` listing as a set of paths with "/"."""
    with open(listing, "rb") as f:
        return {p.decode("utf-8", "surrogateescape") for p in f.read().split(b"\0") if p}


def git_tracked(folder):
    """The files git tracks below folder (relative to it), or None when
    folder lies in no git checkout."""
    try:
        listed = subprocess.run(["git", "-C", folder, "ls-files", "-z"], capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    # A folder inside a checkout that tracks none of it is no checkout of its own.
    return {p.decode("utf-8", "surrogateescape") for p in listed.split(b"\0") if p} or None


def tree(folder, tracked=None, prefix=""):
    """Every file below folder as (relative path with "/", bytes); symbolic
    links and special files are refused, so the archive holds what is seen.
    With tracked (paths relative to the source tree, prefix being folder's
    place in it), a file not in it is left out and its path returned in the
    second value."""
    out, left_out = {}, []
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            refuse_link(os.path.join(base, name))
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(base, name)
            if not os.path.isfile(path):
                sys.exit("release: %s is not a plain file." % path)
            rel = os.path.relpath(path, folder).replace(os.sep, "/")
            if tracked is not None and prefix + rel not in tracked:
                left_out.append(prefix + rel)
                continue
            with open(path, "rb") as f:
                out[rel] = f.read()
        for name in dirs:
            rel = os.path.relpath(os.path.join(base, name), folder).replace(os.sep, "/")
            out.setdefault(rel + "/", None)
    return out, left_out


def licence_files(folder, tracked, where):
    """The licence files at the top of folder: plain files only, and with
    tracked only those the commit holds (the others are named and left out)."""
    entries = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not name.upper().startswith(LICENCE_PREFIXES):
            continue
        refuse_link(path)
        if not os.path.isfile(path):
            continue
        if tracked is not None and name not in tracked:
            note("left out %s%s: it is not in the commit (an untracked file)." % (where, name))
            continue
        with open(path, "rb") as f:
            entries[name] = f.read()
    return entries


def source_entries(source):
    if source is None:
        return {"source/" + k: v.encode() for k, v in SAMPLE.items()}
    tracked = git_tracked(source)
    entries, left_out = {}, []
    for part in PARTS:
        entries["source/" + part + "/"] = None
        files, left = tree(os.path.join(source, part), tracked, part + "/")
        left_out += left
        for rel, data in files.items():
            entries["source/%s/%s" % (part, rel)] = data
    if left_out:
        note("left out %d file(s) of the source tree that its commit does not hold, first %s." %
             (len(left_out), left_out[0]))
    for name, data in licence_files(source, tracked, "the source tree's ").items():
        entries["source/" + name] = data
    return entries


def write_zip(path, entries):
    when = zip_time()
    # Every folder a file lies in gets its own entry, so empty ones survive too.
    for name in list(entries):
        parts = name.rstrip("/").split("/")[:-1]
        for i in range(1, len(parts) + 1):
            entries.setdefault("/".join(parts[:i]) + "/", None)
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_STORED) as z:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, when)
            info.create_system = 3  # the same made-by on any host
            info.compress_type = zipfile.ZIP_STORED
            data = entries[name]
            if data is None:
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                z.writestr(info, data)
    os.replace(tmp, path)


def pe_sections(data, what):
    """The sections of a PE file: name -> (virtual address, virtual size,
    file offset, bytes in the file)."""
    try:
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError
        count, = struct.unpack_from("<H", data, pe + 6)
        optional, = struct.unpack_from("<H", data, pe + 20)
        table = pe + 24 + optional
        out = {}
        for i in range(count):
            raw = data[table + 40 * i:table + 40 * (i + 1)]
            name = raw[:8].rstrip(b"\0").decode("latin-1")
            vsize, va, rsize, roff = struct.unpack_from("<IIII", raw, 8)
            out[name] = (va, vsize, roff, rsize)
        return out
    except (struct.error, ValueError):
        sys.exit("release: %s is not a Windows program." % what)


def check_symbols(debug, link, exe):
    """Every section Corvane.exe loads is in the debug file at the same place
    and size, and the unstripped link it came from holds the same bytes."""
    with open(exe, "rb") as f:
        shipped = f.read()
    with open(link, "rb") as f:
        linked = f.read()
    with open(debug, "rb") as f:
        kept = pe_sections(f.read(), debug)
    ours, theirs = pe_sections(shipped, exe), pe_sections(linked, link)
    for name, (va, vsize, roff, rsize) in ours.items():
        for other, label in ((kept, "debug information"), (theirs, "unstripped launcher")):
            if name not in other or other[name][:2] != (va, vsize):
                sys.exit("release: the %s does not describe Corvane.exe (its section %s differs)." % (label, name))
        lva, lvsize, lroff, lrsize = theirs[name]
        if shipped[roff:roff + rsize] != linked[lroff:lroff + lrsize]:
            sys.exit("release: the unstripped launcher's section %s holds other bytes than Corvane.exe's." % name)
    return hashlib.sha256(shipped).hexdigest()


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
    a.add_argument("--tracked")
    a.add_argument("--signed", action="store_true")
    for opt in ("--symbols", "--symbols-link", "--symbols-of", "--symbols-out"):
        a.add_argument(opt)
    args = a.parse_args()
    symbols = (args.symbols, args.symbols_link, args.symbols_of, args.symbols_out)
    if any(symbols) and not all(symbols):
        sys.exit("release: --symbols, --symbols-link, --symbols-of and --symbols-out go together.")

    with open(args.changelog, "rb") as f:
        changelog = f.read()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    tracked = read_tracked(args.tracked) if args.tracked else None
    entries = {}
    with open(args.exe, "rb") as f:
        entries["Corvane.exe"] = f.read()
    entries.update(source_entries(args.source))
    entries["CHANGELOG.txt"] = changelog
    with open(args.licence, "rb") as f:
        entries["LICENSE_FONT.txt"] = f.read()
    entries.update(licence_files(root, tracked, ""))

    if args.symbols:
        digest = check_symbols(args.symbols, args.symbols_link, args.symbols_of)
        with open(args.symbols, "rb") as f:
            debug = f.read()
        about = ("Debug information of Corvane.exe %s (DWARF, from objcopy --only-keep-debug).\n"
                 "It belongs to the launcher whose SHA-256 without its Authenticode signature is\n"
                 "%s\n"
                 "(osslsigncode remove-signature -in Corvane.exe -out unsigned.exe; sha256sum unsigned.exe).\n"
                 % (args.version, digest))
        write_zip(args.symbols_out, {"Corvane.exe.debug": debug, "SYMBOLS.txt": about.encode()})
    write_zip(args.out, entries)

    items = notes_of(changelog.decode("utf-8"), args.version)
    listed = "the archives' SHA-256" if args.symbols else "the archive's SHA-256"
    check = "`SHA256SUMS.txt` holds %s" % listed + (
        " and `SHA256SUMS.txt.sig` its signature by the project's release key." if args.signed else ".")
    notes = ["## Corvane launcher %s" % args.version, ""] + items + [
        "",
        "Download `%s`, unpack it and start `Corvane.exe`; an installed launcher offers this version "
        "itself. %s" % (os.path.basename(args.out), check),
    ]
    if args.symbols:
        notes += ["", "`%s` holds the launcher's debug information, for reading a crash report against "
                  "this release." % os.path.basename(args.symbols_out)]
    notes.append("")
    with open(args.notes, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(notes))


if __name__ == "__main__":
    main()
