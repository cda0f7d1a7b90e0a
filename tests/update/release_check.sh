#!/usr/bin/env bash
# The release command end to end, with a throwaway release key and a
# throwaway code-signing certificate made now (in a private temporary folder,
# removed at the end; never in the tree, a build folder or the log):
#  1. its refusals: change notes that do not begin with the version, no key;
#  2. reproducible: ./dev release in two copies of the source tree, in two
#     different folders, with the compiler cache off, gives the same
#     Corvane.exe (signed and unsigned) and the same archive, byte for byte
#     (its launcher embedding two keys, as during a key rotation);
#  3. what it made checks out with the tools anyone has (sha256sum, openssl,
#     osslsigncode), and no private key reached a build folder;
#  4. the updater takes it: a launcher of an older version trusting the key
#     updates itself to the release and refuses its tampered forms
#     (update_window_test's SignedReleaseOfTheReleaseCommand, in the HTTPS
#     namespace under Xvfb).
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
point=$(openssl pkey -pubin -in "$keys/release.pub" -outform DER | tail -c 65 | od -An -v -tx1 | tr -d ' \n')
version=$(head -n 1 "$root/VERSION" | tr -d '[:space:]')
epoch=$(git -C "$root" log -1 --format=%ct)

# A copy of the source as the commit would hold it (tracked and new files,
# not the build folders), in a folder that is no git checkout.
copy_tree() {
  mkdir -p "$1/out"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -C "$1" -xf -
  cp -r "$root/out/fontpkg" "$1/out/"  # the brand font ./dev installed
}
release_in() {  # folder, log, arguments...
  local dir=$1 log=$2
  shift 2
  (cd "$dir" && env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER CCACHE_DISABLE=1 \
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

echo "== two release builds in two folders (compiler cache off)"
start=$(date +%s)
release_in "$a" "$work/a.log" || { cat "$work/a.log"; fail "./dev release failed in $a"; }
release_in "$b" "$work/b.log" || { cat "$work/b.log"; fail "./dev release failed in $b"; }
echo "   both built in $(($(date +%s) - start)) s"
zip=Corvane-Launcher-$version-win64.zip
for f in "out/release/$zip" out/release/SHA256SUMS.txt out/release-build/Corvane.exe out/release-build/bin/Corvane.exe; do
  cmp "$a/$f" "$b/$f" || fail "$f differs between the two builds: the release is not reproducible"
done
echo "   Corvane.exe and $zip are the same bytes"

echo "== checked as anyone would"
(cd "$a/out/release" && sha256sum --quiet -c SHA256SUMS.txt) || fail "the checksum list does not match the archive"
for d in "$a" "$b"; do
  openssl dgst -sha256 -verify "$keys/release.pub" -signature "$d/out/release/SHA256SUMS.txt.sig" \
    "$d/out/release/SHA256SUMS.txt" >/dev/null || fail "the signature in $d does not verify"
done
osslsigncode verify -CAfile "$keys/sign.crt" -in "$a/out/release-build/Corvane.exe" > "$work/authenticode.log" 2>&1 ||
  { cat "$work/authenticode.log"; fail "the launcher's Authenticode signature does not verify"; }
(cd "$a/out/release" && unzip -l "$zip" | grep -q ' Corvane.exe$' && unzip -l "$zip" | grep -q ' source/runtime/$') ||
  fail "the archive lacks Corvane.exe or source/runtime at its root"
unzip -p "$a/out/release/$zip" Corvane.exe | cmp - "$a/out/release-build/Corvane.exe" ||
  fail "the archive's launcher is not the signed one"
for k in release.pem sign.key; do
  secret=$(sed -n 2p "$keys/$k")
  if grep -rqF -- "$secret" "$a" "$b" "$work"/*.log; then fail "a private key ($k) reached a build folder or a log"; fi
done
grep -q "^- " "$a/out/release/release-notes-$version.md" || fail "the release notes hold no change notes"

echo "== the updater takes the release and refuses its tampered forms"
CV_RELEASE_DIR=$a/out/release CV_RELEASE_EXE=$a/out/release-build/Corvane.exe CV_RELEASE_VERSION=$version \
  CV_RELEASE_PUBLIC_KEY=$point "$root/tests/support/with_xvfb.sh" "$here/run_update_tests.sh" "$bin" "$test" \
  --gtest_filter=updater.SignedReleaseOfTheReleaseCommand 2>&1 | tee "$work/update.log"
# It ran (a test that finds no release skips itself) and passed.
grep -q '^\[  PASSED  \] 1 test' "$work/update.log" && ! grep -q '^\[  SKIPPED \]' "$work/update.log" ||
  fail "the update test did not run and pass"
