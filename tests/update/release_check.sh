#!/usr/bin/env bash
# The release command end to end, with a throwaway release key and a
# throwaway code-signing certificate made now (in a private temporary folder,
# removed at the end; never in the tree, a build folder or the log):
#  1. its refusals: change notes that do not begin with the version, no key,
#     a symbolic link among the files it would archive, a time-stamp server
#     for a launcher it does not sign;
#  2. reproducible: ./dev release in two checkouts of the source tree, in two
#     different folders, with the compiler cache off, gives the same
#     Corvane.exe and the same symbols archive byte for byte, and the same
#     launcher archive entry for entry (tools/compare_release.py: Corvane.exe
#     without its signature, since the first build's is time-stamped by a
#     local RFC 3161 server and the second's is not). The second build runs
#     with an untracked NOTICE.orig in its checkout (left out) and with the
#     host's deflate forced to another level (deflate_level.c, preloaded),
#     which moves nothing: the archive's entries are stored. Its launcher
#     embeds two keys, as during a key rotation;
#  3. what it made checks out with the tools anyone has (sha256sum, openssl,
#     osslsigncode: the time-stamp; addr2line: the symbols), and no private
#     key reached a build folder;
#  4. the updater takes it: a launcher of an older version trusting the key
#     updates itself to the release and refuses its tampered forms, and a
#     newer launcher refuses the release offered under a newer tag
#     (update_window_test's SignedReleaseOfTheReleaseCommand and
#     OlderSignedReleaseUnderANewerTagIsRefused, in the HTTPS namespace under
#     Xvfb).
# usage: release_check.sh BIN_DIR UPDATE_WINDOW_TEST
set -eu
bin=$(cd "$1" && pwd)
test=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/cv-release-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "release check: $*" >&2; exit 1; }

keys=$work/keys
mkdir -m 700 "$keys"
openssl ecparam -name prime256v1 -genkey -noout -out "$keys/release.pem" 2>/dev/null
openssl pkey -in "$keys/release.pem" -pubout -out "$keys/release.pub"
# A key being retired: the release's launcher embeds it beside the signing
# key, as during a key rotation.
openssl ecparam -name prime256v1 -genkey -noout 2>/dev/null | openssl pkey -pubout -out "$keys/previous.pub"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/sign.key" -out "$keys/sign.crt" -days 2 \
  -subj "/CN=Corvane Test Code Signing" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=critical,digitalSignature" 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/tsa.key" -out "$keys/tsa.crt" -days 2 \
  -subj "/CN=Corvane Test Time-Stamp Authority" -addext "extendedKeyUsage=critical,timeStamping" \
  -addext "keyUsage=critical,digitalSignature" 2>/dev/null
point=$(openssl pkey -pubin -in "$keys/release.pub" -outform DER | tail -c 65 | od -An -v -tx1 | tr -d ' \n')
version=$(head -n 1 "$root/VERSION" | tr -d '[:space:]')
epoch=$(git -C "$root" log -1 --format=%ct)

# A checkout of the source as the commit would hold it (tracked and new
# files, not the build folders), committed there as one commit.
copy_tree() {
  mkdir -p "$1/out"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -C "$1" -xf -
  (cd "$1" && git init -q && git add -A &&
    git -c user.name="release check" -c user.email=check@localhost commit -q -m "the tree under test")
  cp -r "$root/out/fontpkg" "$1/out/"  # the brand font ./dev installed
}
wrap=()  # what ./dev release runs in: the time-stamp server's namespace, a preload
release_in() {  # folder, log, arguments...
  local dir=$1 log=$2
  shift 2
  (cd "$dir" && "${wrap[@]}" env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER CCACHE_DISABLE=1 \
    SOURCE_DATE_EPOCH="$epoch" CV_RELEASE_KEY="$keys/release.pem" \
    CV_RELEASE_PUBKEY="$keys/previous.pub:$keys/release.pub" \
    CV_SIGN_CERT="$keys/sign.crt" CV_SIGN_KEY="$keys/sign.key" nice ./dev release "$@") > "$log" 2>&1
}

a=$work/a/Corvane
b=$work/b/elsewhere/with/a/longer/path/corvane-source
copy_tree "$a"
copy_tree "$b"

echo "== refusals"
cp "$a/VERSION" "$work/VERSION"
echo "9.9.9" > "$a/VERSION"
if release_in "$a" "$work/refused.log"; then fail "a release whose change notes lack its version was made"; fi
grep -q 'The change notes (resources/changelog.txt) begin with "'"$version"'", not with this version, 9.9.9' \
  "$work/refused.log" || { cat "$work/refused.log"; fail "no sentence for the change notes"; }
cp "$work/VERSION" "$a/VERSION"
if (cd "$a" && env -u CV_RELEASE_KEY -u CV_RELEASE_PUBKEY SOURCE_DATE_EPOCH="$epoch" ./dev release) > "$work/nokey.log" 2>&1; then
  fail "a release without a key or --unsigned was made"
fi
grep -q 'No signing key: set CV_RELEASE_KEY' "$work/nokey.log" || { cat "$work/nokey.log"; fail "no sentence for the missing key"; }
ln -s VERSION "$a/License.md"
if release_in "$a" "$work/link.log"; then fail "a release with a symbolic link in it was made"; fi
grep -q "release: $a/License.md is a symbolic link; a release holds plain files only." "$work/link.log" ||
  { cat "$work/link.log"; fail "no sentence for a symbolic link"; }
rm "$a/License.md"
if (cd "$a" && env -u CV_SIGN_CERT -u CV_SIGN_KEY CV_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/ SOURCE_DATE_EPOCH="$epoch" \
    ./dev release --unsigned) > "$work/nocert.log" 2>&1; then
  fail "a time-stamp server was taken for a launcher that is not signed"
fi
grep -q 'CV_SIGN_TIMESTAMP_URL is set but nothing is signed' "$work/nocert.log" ||
  { cat "$work/nocert.log"; fail "no sentence for a time-stamp server without a certificate"; }

# The second compression setting: the host's deflate at level 1 whatever a
# program asks for. It must move what deflate makes, or it proves nothing.
gcc -shared -fPIC -O2 -o "$work/deflate_level.so" "$here/deflate_level.c" -ldl
deflated() { python3 -c 'import sys, zlib; sys.stdout.write(zlib.compress(open(sys.argv[1], "rb").read(), 9).hex())' "$1"; }
[ "$(deflated "$root/VERSION")$(deflated "$here/release_check.sh")" != \
  "$(LD_PRELOAD=$work/deflate_level.so deflated "$root/VERSION")$(LD_PRELOAD=$work/deflate_level.so deflated "$here/release_check.sh")" ] ||
  fail "the preloaded deflate setting changes nothing"

echo "== two release builds in two folders (compiler cache off)"
start=$(date +%s)
wrap=("$here/run_with_tsa.sh" "$work/tsa" "$keys/tsa.crt" "$keys/tsa.key")
release_in "$a" "$work/a.log" || { cat "$work/a.log"; fail "./dev release with a time-stamp server failed in $a"; }
echo "left over from a merge" > "$b/NOTICE.orig"
wrap=(env LD_PRELOAD="$work/deflate_level.so")
release_in "$b" "$work/b.log" || { cat "$work/b.log"; fail "./dev release failed in $b"; }
wrap=()
echo "   both built in $(($(date +%s) - start)) s"
zip=Corvane-Launcher-$version-win64.zip symbols=Corvane-Symbols-$version-win64.zip
for f in "out/release/$symbols" out/release-build/bin/Corvane.exe; do
  cmp "$a/$f" "$b/$f" || fail "$f differs between the two builds: the release is not reproducible"
done
python3 "$root/tools/compare_release.py" "$a/out/release/$zip" "$b/out/release/$zip" ||
  fail "the launcher archives differ between the two builds: the release is not reproducible"
for d in "$a" "$b"; do
  osslsigncode remove-signature -in "$d/out/release-build/Corvane.exe" -out "$work/unsigned.exe" >/dev/null 2>&1 &&
    cmp "$work/unsigned.exe" "$a/out/release-build/bin/Corvane.exe" ||
    fail "the signed launcher of $d is not the built one without its signature"
  rm -f "$work/unsigned.exe"
done
unzip -l "$b/out/release/$zip" | grep -q 'NOTICE' && fail "the untracked NOTICE.orig went into the archive"
grep -q '^release: left out NOTICE.orig: it is not in the commit' "$work/b.log" ||
  { cat "$work/b.log"; fail "the release did not say that it left NOTICE.orig out"; }
echo "   Corvane.exe and $symbols are the same bytes, $zip the same entries"

echo "== checked as anyone would"
for d in "$a" "$b"; do
  (cd "$d/out/release" && sha256sum --quiet -c SHA256SUMS.txt) || fail "the checksum list in $d does not match the archives"
  grep -q "  $zip\$" "$d/out/release/SHA256SUMS.txt" && grep -q "  $symbols\$" "$d/out/release/SHA256SUMS.txt" ||
    fail "the checksum list in $d does not name both archives"
  openssl dgst -sha256 -verify "$keys/release.pub" -signature "$d/out/release/SHA256SUMS.txt.sig" \
    "$d/out/release/SHA256SUMS.txt" >/dev/null || fail "the signature in $d does not verify"
done
# The time-stamp: in the first build's signature, from the local server, and
# checked; the second build (no server) warned once that its signature expires.
osslsigncode verify -CAfile "$keys/sign.crt" -TSA-CAfile "$keys/tsa.crt" -in "$a/out/release-build/Corvane.exe" \
  > "$work/authenticode.log" 2>&1 || { cat "$work/authenticode.log"; fail "the launcher's Authenticode signature does not verify"; }
grep -q '^Timestamp Server Signature verification: ok' "$work/authenticode.log" && grep -q '^Timestamp verified using' "$work/authenticode.log" ||
  { cat "$work/authenticode.log"; fail "the launcher's signature shows no time-stamp"; }
[ -s "$work/tsa/answered.log" ] || fail "the time-stamp server answered no query"
osslsigncode verify -CAfile "$keys/sign.crt" -in "$b/out/release-build/Corvane.exe" > "$work/authenticode_b.log" 2>&1 ||
  { cat "$work/authenticode_b.log"; fail "the second launcher's Authenticode signature does not verify"; }
if grep -q 'Timestamp verified' "$work/authenticode_b.log"; then fail "a launcher signed without a server is time-stamped"; fi
[ "$(grep -c 'no time-stamp server' "$work/b.log")" = 1 ] || { cat "$work/b.log"; fail "no single warning without a time-stamp server"; }
if grep -q 'no time-stamp server' "$work/a.log"; then fail "a warning about the time-stamp although a server was given"; fi
# The symbols read an address of the released launcher back to its function
# and source line, and name the launcher they belong to.
unzip -p "$a/out/release/$symbols" Corvane.exe.debug > "$work/Corvane.exe.debug"
unzip -p "$a/out/release/$symbols" SYMBOLS.txt | grep -q "^$(sha256sum < "$a/out/release-build/bin/Corvane.exe" | cut -d' ' -f1)\$" ||
  fail "SYMBOLS.txt does not name the released launcher"
at=$(x86_64-w64-mingw32-nm "$work/Corvane.exe.debug" | awk '$3 ~ /update_swap/ { print $1; exit }')
[ -n "$at" ] || fail "the symbols do not know update_swap"
x86_64-w64-mingw32-addr2line -f -C -e "$work/Corvane.exe.debug" "0x$at" > "$work/addr2line.txt"
grep -q '^update_swap(' "$work/addr2line.txt" && grep -q '^/corvane/src/update/update_worker.cpp:[0-9]' "$work/addr2line.txt" ||
  { cat "$work/addr2line.txt"; fail "addr2line does not read the launcher's code back with the symbols"; }
(cd "$a/out/release" && unzip -l "$zip" | grep -q ' Corvane.exe$' && unzip -l "$zip" | grep -q ' source/runtime/$') ||
  fail "the archive lacks Corvane.exe or source/runtime at its root"
unzip -p "$a/out/release/$zip" Corvane.exe | cmp - "$a/out/release-build/Corvane.exe" ||
  fail "the archive's launcher is not the signed one"
for k in release.pem sign.key; do
  secret=$(sed -n 2p "$keys/$k")
  if grep -rqF -- "$secret" "$a" "$b" "$work"/*.log; then fail "a private key ($k) reached a build folder or a log"; fi
done
grep -q "^- " "$a/out/release/release-notes-$version.md" || fail "the release notes hold no change notes"

echo "== the updater takes the release, refuses its tampered forms and refuses it under a newer tag"
# The launcher update_launcher_next is a patch newer than the release (as
# tests/update/CMakeLists.txt builds it); the tag offered is newer still. The
# forged release: an archive named for that tag holding this release, in a
# list signed with the release key.
IFS=. read -r major minor patch_rest <<< "$version"
patch=${patch_rest%%-*}
newer=$major.$minor.$((patch + 1)) tag=v$major.$minor.$((patch + 2))
forged=$work/forged
mkdir -p "$forged"
cp "$a/out/release/$zip" "$forged/Corvane-Launcher-${tag#v}-win64.zip"
(cd "$forged" && sha256sum "Corvane-Launcher-${tag#v}-win64.zip" > SHA256SUMS.txt)
openssl dgst -sha256 -sign "$keys/release.pem" -out "$forged/SHA256SUMS.txt.sig" "$forged/SHA256SUMS.txt"
CV_RELEASE_DIR=$a/out/release CV_RELEASE_EXE=$a/out/release-build/Corvane.exe CV_RELEASE_VERSION=$version \
  CV_RELEASE_PUBLIC_KEY=$point CV_RELEASE_FORGED_DIR=$forged CV_RELEASE_NEWER_VERSION=$newer CV_RELEASE_NEWER_TAG=$tag \
  "$root/tests/support/with_xvfb.sh" "$here/run_update_tests.sh" "$bin" "$test" \
  --gtest_filter='updater.SignedReleaseOfTheReleaseCommand:updater.OlderSignedReleaseUnderANewerTagIsRefused' 2>&1 |
  tee "$work/update.log"
# They ran (a test that finds no release skips itself) and passed.
grep -q '^\[  PASSED  \] 2 tests' "$work/update.log" && ! grep -q '^\[  SKIPPED \]' "$work/update.log" ||
  fail "the update tests did not run and pass"
