#!/usr/bin/env python3
"""Makes the release archives the update tests serve, from the test programs.

Every archive holds a launcher (the newer test launcher, 0.0.19) and a source
tree as a release ships them, unless said otherwise:
  good.zip        no top folder: Corvane.exe, source/..., NOTICE.txt, docs/readme.txt
  wrapped.zip     all of it in the top folder Corvane-Launcher-0.0.19/, after a
                  folder .meta/ that holds a source/runtime but no launcher
  elsewhere.zip   the launcher in bin/ instead of beside source/
  broken.zip      not an archive at all

usage: make_update_zips.py BIN_DIR OUT_DIR
"""
import os
import sys
import zipfile

bin_dir, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
launcher = open(os.path.join(bin_dir, "update_launcher_new.exe"), "rb").read()

SOURCE = {
    "source/recompiler/iso_extract.py": b"# the port's script, 0.0.19\n",
    "source/recompiler/ee_recomp.py": b"# the port's script, 0.0.19\n",
    "source/recompiler/vu_recomp.py": b"# the port's script, 0.0.19\n",
    "source/recompiler/iop_recomp.py": b"# the port's script, 0.0.19\n",
    "source/overrides/overrides.txt": b"",
    "source/runtime/rt.c": b"int rt;\nint rt_0_0_19;\n",
    "source/runtime/gs/draw.c": b"int gs_draw;\n",
    "source/netplay/net.c": b"int net;\n",
}
EXTRAS = {"NOTICE.txt": b"Corvane launcher 0.0.19\n", "docs/readme.txt": b"read me, 0.0.19\n"}


def write(name, entries):
    with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as z:
        for path, data in entries:
            z.writestr(path, data)


release = [("Corvane.exe", launcher)] + list(SOURCE.items()) + list(EXTRAS.items())
write("good.zip", release)
write("wrapped.zip", [(".meta/source/runtime/decoy.c", b"int decoy;\n")]
      + [("Corvane-Launcher-0.0.19/" + p, d) for p, d in release])
write("elsewhere.zip", [("bin/Corvane.exe", launcher)] + list(SOURCE.items()))
open(os.path.join(out, "broken.zip"), "wb").write(b"this is not a zip archive\n" * 100)
