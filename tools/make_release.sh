#!/usr/bin/env bash
# Makes a release of the launcher in out/release (./dev release runs it):
#   Corvane-Launcher-VERSION-win64.zip   the launcher and the port's source tree
#   Corvane-Symbols-VERSION-win64.zip    the debug information of that Corvane.exe, kept apart
#   SHA256SUMS.txt                       the two archives' SHA-256, as sha256sum writes them
#   SHA256SUMS.txt.sig                   ECDSA P-256 signature of that list (DER)
#   release-notes-VERSION.md             this version's change notes, ready to paste
#
# usage: make_release.sh [--source DIR] [--unsigned]
#   --source DIR  the port's source tree (recompiler, runtime, overrides, netplay);
#                 without it, a small sample tree (a release for trying the updater only)
#   --unsigned    no signature and no release key in the launcher
# Environment (paths of PEM files, never copied, printed or logged):
#   CV_RELEASE_KEY     private key that signs the checksum list; the launcher embeds its public half
#   CV_RELEASE_PUBKEY  public keys the launcher embeds instead, ':'-separated (a key rotation:
#                      the old and the new key); alone, without CV_RELEASE_KEY, it makes a build
#                      that only verifies, to check a published release against the source
#   CV_SIGN_CERT, CV_SIGN_KEY  code-signing certificate (with its chain) and key: Corvane.exe
#                      is signed with Authenticode (osslsigncode) before it is archived
#   CV_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server (http:// or https://): the signature
#                      is time-stamped there and stays valid after the certificate expires
#   CV_SIGN_TIMESTAMP_CA   the PEM certificates the time-stamp is checked against (by
#                      default the system's bundle, as Windows checks it against its own)
#   SOURCE_DATE_EPOCH  the time stamps of the release; by default the commit's time
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$root/out/release-build
dest=$root/out/release

stop() { echo "release: $*" >&2; exit 1; }
say() { echo "release: $*"; }

source_dir="" unsigned=""
while [ $# -gt 0 ]; do
  case "$1" in
    --source) [ $# -ge 2 ] || stop "--source needs a folder."; source_dir=$2; shift 2 ;;
    --unsigned) unsigned=1; shift ;;
    *) stop "unknown option $1 (usage: ./dev release [--source DIR] [--unsigned])." ;;
  esac
done

# The version, from its one place, and the change notes that must begin with it.
version=$(head -n 1 VERSION | tr -d '[:space:]')
notes_first=$(head -n 1 resources/changelog.txt | tr -d '\r' | sed 's/[[:space:]]*$//')
if [ "$notes_first" != "$version" ]; then
  stop "The change notes (resources/changelog.txt) begin with \"$notes_first\", not with this version, $version: write its notes at the top first."
fi

# A release is a commit as it stands; its time stamps are the commit's, so
# that every build of it is the same. A tree that is no git checkout (an
# unpacked source archive) names its commit's time in SOURCE_DATE_EPOCH.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    stop "The working tree has uncommitted changes: a release is made from a commit as it stands."
  fi
  SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
fi
[ -n "${SOURCE_DATE_EPOCH:-}" ] ||
  stop "This is no git checkout: set SOURCE_DATE_EPOCH to the time of the commit it holds."
export SOURCE_DATE_EPOCH

if [ -n "$source_dir" ]; then
  [ -d "$source_dir" ] || stop "No source folder at $source_dir."
  source_dir=$(cd "$source_dir" && pwd)
  for part in recompiler runtime overrides netplay; do
    [ -d "$source_dir/$part" ] || stop "The source folder $source_dir has no $part folder (a release needs recompiler, runtime, overrides and netplay)."
  done
fi

# The keys. The launcher embeds public keys only; the private key is read by
# openssl alone, from where it lies.
if [ -n "$unsigned" ]; then
  unset CV_RELEASE_KEY CV_RELEASE_PUBKEY
elif [ -z "${CV_RELEASE_KEY:-}" ] && [ -z "${CV_RELEASE_PUBKEY:-}" ]; then
  stop "No signing key: set CV_RELEASE_KEY to the PEM private key that signs releases, or pass --unsigned for a release that is not signed."
fi
rm -rf "$build"
mkdir -p "$build"
P256_HEADER=3059301306072a8648ce3d020106082a8648ce3d030107034200
der_hex() { od -An -v -tx1 | tr -d ' \n'; }
is_p256() { case "$1" in "$P256_HEADER"*) [ ${#1} -eq 182 ] ;; *) false ;; esac; }
pubkeys=() signer_point=""
if [ -n "${CV_RELEASE_KEY:-}" ]; then
  [ -r "$CV_RELEASE_KEY" ] || stop "CV_RELEASE_KEY names no readable file."
  signer_der=$(openssl pkey -in "$CV_RELEASE_KEY" -pubout -outform DER 2>/dev/null | der_hex) ||
    stop "CV_RELEASE_KEY is not a PEM private key (or it needs a pass phrase)."
  is_p256 "$signer_der" || stop "CV_RELEASE_KEY is not an ECDSA P-256 key."
  signer_point=${signer_der:52}
  openssl pkey -in "$CV_RELEASE_KEY" -pubout -out "$build/release_key.pem" 2>/dev/null
  pubkeys+=("$build/release_key.pem")
fi
if [ -n "${CV_RELEASE_PUBKEY:-}" ]; then
  pubkeys=()
  IFS=: read -r -a listed <<< "$CV_RELEASE_PUBKEY"
  found_signer=""
  for pem in "${listed[@]}"; do
    [ -r "$pem" ] || stop "CV_RELEASE_PUBKEY names no readable file at $pem."
    d=$(openssl pkey -pubin -in "$pem" -outform DER 2>/dev/null | der_hex) || stop "$pem is not a PEM public key."
    is_p256 "$d" || stop "$pem is not an ECDSA P-256 public key."
    [ "${d:52}" = "$signer_point" ] && found_signer=1
    pubkeys+=("$(cd "$(dirname "$pem")" && pwd)/$(basename "$pem")")
  done
  if [ -n "$signer_point" ] && [ -z "$found_signer" ]; then
    stop "CV_RELEASE_PUBKEY lacks the public half of CV_RELEASE_KEY: the new launcher could not check its own release."
  fi
fi

if [ -n "${CV_SIGN_CERT:-}${CV_SIGN_KEY:-}" ]; then
  [ -n "${CV_SIGN_CERT:-}" ] && [ -n "${CV_SIGN_KEY:-}" ] ||
    stop "Authenticode needs both CV_SIGN_CERT and CV_SIGN_KEY."
  [ -r "$CV_SIGN_CERT" ] && [ -r "$CV_SIGN_KEY" ] || stop "CV_SIGN_CERT or CV_SIGN_KEY names no readable file."
  case "${CV_SIGN_TIMESTAMP_URL:-}" in
    ""|http://?*|https://?*) ;;
    *) stop "CV_SIGN_TIMESTAMP_URL must be the http:// or https:// address of an RFC 3161 time-stamp server." ;;
  esac
  if [ -n "${CV_SIGN_TIMESTAMP_CA:-}" ] && [ ! -r "$CV_SIGN_TIMESTAMP_CA" ]; then
    stop "CV_SIGN_TIMESTAMP_CA names no readable file."
  fi
  if [ -z "${CV_SIGN_TIMESTAMP_URL:-}" ]; then
    echo "release: warning: no time-stamp server (CV_SIGN_TIMESTAMP_URL), so the launcher's signature will expire with its certificate." >&2
  fi
elif [ -n "${CV_SIGN_TIMESTAMP_URL:-}" ]; then
  stop "CV_SIGN_TIMESTAMP_URL is set but nothing is signed: set CV_SIGN_CERT and CV_SIGN_KEY too."
fi

# What of the checkout may go into the archive: the commit's files only, so
# that a leftover (an untracked NOTICE.orig, say) never ships. A tree that is
# no git checkout is taken as it is: it is the source archive of a commit.
tracked=""
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  tracked=$build/tracked.txt
  git ls-files -z > "$tracked"
fi
# A symbolic link is refused before anything is built: the archive would hold
# what it points to, which no commit records.
links=$( (shopt -s nocaseglob nullglob; for f in "$root"/{LICENSE,LICENCE,COPYING,NOTICE}*; do [ -L "$f" ] && echo "$f"; done
  if [ -n "$source_dir" ]; then
    for f in "$source_dir"/{LICENSE,LICENCE,COPYING,NOTICE}*; do [ -L "$f" ] && echo "$f"; done
    find "$source_dir"/recompiler "$source_dir"/runtime "$source_dir"/overrides "$source_dir"/netplay -type l
  fi) | head -n 1)
[ -z "$links" ] || stop "$links is a symbolic link; a release holds plain files only."

# A clean Release build of the launcher alone, without the compiler cache: the
# bytes come from this source and these tools only.
say "building the launcher $version (Release)"
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
export CCACHE_DISABLE=1
keylist=$(IFS=';'; echo "${pubkeys[*]:-}")
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCV_RELEASE_PUBKEY="$keylist" > "$build/configure.log" 2>&1 ||
  { tail -n 20 "$build/configure.log" >&2; stop "The build could not be configured."; }
cmake --build "$build" --target Corvane Corvane_symbols -j"$(nproc)" > "$build/build.log" 2>&1 ||
  { tail -n 40 "$build/build.log" >&2; stop "The launcher did not build."; }
exe=$build/bin/Corvane.exe

# The symbols: the debug sections of the unstripped link of the same objects,
# checked to describe Corvane.exe's own sections at their own addresses.
objcopy=$(command -v x86_64-w64-mingw32-objcopy) || stop "x86_64-w64-mingw32-objcopy is missing (binutils-mingw-w64)."
symbols=$build/Corvane.exe.debug
"$objcopy" --only-keep-debug "$build/bin/Corvane_symbols.exe" "$symbols" ||
  stop "objcopy could not keep the launcher's debug information apart."

# The launcher must carry every key it was given, or it would take releases
# it should refuse (or refuse its own).
for pem in "${pubkeys[@]}"; do
  point=$(openssl pkey -pubin -in "$pem" -outform DER | tail -c 65 | der_hex)
  python3 -c 'import sys; sys.exit(bytes.fromhex(sys.argv[2]) not in open(sys.argv[1], "rb").read())' \
    "$exe" "$point" || stop "The launcher does not embed the key in $pem."
done

rm -rf "$dest"
mkdir -p "$dest"
staged=$build/Corvane.exe
if [ -n "${CV_SIGN_CERT:-}" ]; then
  say "signing Corvane.exe with Authenticode"
  stamp=() stamp_ca=()
  [ -n "${CV_SIGN_TIMESTAMP_URL:-}" ] && stamp=(-ts "$CV_SIGN_TIMESTAMP_URL")
  [ -n "${CV_SIGN_TIMESTAMP_CA:-}" ] && stamp_ca=(-TSA-CAfile "$CV_SIGN_TIMESTAMP_CA")
  osslsigncode sign -certs "$CV_SIGN_CERT" -key "$CV_SIGN_KEY" -h sha256 -n "Corvane launcher" \
    -time "$SOURCE_DATE_EPOCH" "${stamp[@]}" -in "$exe" -out "$staged" > "$build/sign.log" 2>&1 ||
    { cat "$build/sign.log" >&2; stop "osslsigncode could not sign the launcher${stamp:+ (or reach the time-stamp server)}."; }
  osslsigncode verify -CAfile "$CV_SIGN_CERT" "${stamp_ca[@]}" -in "$staged" > "$build/verify.log" 2>&1 ||
    { cat "$build/verify.log" >&2; stop "The launcher's Authenticode signature does not verify."; }
  if [ -n "${CV_SIGN_TIMESTAMP_URL:-}" ]; then
    grep -q "^Timestamp Server Signature verification: ok" "$build/verify.log" ||
      { cat "$build/verify.log" >&2; stop "The launcher's signature carries no valid time-stamp."; }
    authenticode="signed with Authenticode, time-stamped and verified"
  else
    authenticode="signed with Authenticode and verified (no time-stamp: it expires with the certificate)"
  fi
else
  cp "$exe" "$staged"
  authenticode="NOT signed with Authenticode (set CV_SIGN_CERT and CV_SIGN_KEY to sign it)"
fi

zip_name=Corvane-Launcher-$version-win64.zip
symbols_name=Corvane-Symbols-$version-win64.zip
python3 "$root/tools/release_archive.py" --version "$version" --exe "$staged" \
  --licence "$build/resources/LICENSE_FONT" ${source_dir:+--source "$source_dir"} ${tracked:+--tracked "$tracked"} \
  --changelog "$root/resources/changelog.txt" --out "$dest/$zip_name" --notes "$dest/release-notes-$version.md" \
  --symbols "$symbols" --symbols-link "$build/bin/Corvane_symbols.exe" --symbols-of "$exe" \
  --symbols-out "$dest/$symbols_name" \
  ${CV_RELEASE_KEY:+--signed} || stop "The release archive was not made."
(cd "$dest" && sha256sum "$zip_name" "$symbols_name" > SHA256SUMS.txt)

if [ -n "${CV_RELEASE_KEY:-}" ]; then
  openssl dgst -sha256 -sign "$CV_RELEASE_KEY" -out "$dest/SHA256SUMS.txt.sig" "$dest/SHA256SUMS.txt"
  openssl dgst -sha256 -verify "$build/release_key.pem" -signature "$dest/SHA256SUMS.txt.sig" \
    "$dest/SHA256SUMS.txt" >/dev/null || stop "The checksum list's signature does not verify."
  signature="signed (SHA256SUMS.txt.sig)"
elif [ ${#pubkeys[@]} -gt 0 ]; then
  signature="not signed: a build to check a published release (it embeds CV_RELEASE_PUBKEY)"
else
  signature="NOT signed, and its launcher checks no signature (--unsigned)"
fi

say "made $dest"
(cd "$dest" && ls -l | tail -n +2 | awk '{print "  " $NF " (" $5 " bytes)"}')
say "archive SHA-256 $(cut -d' ' -f1 "$dest/SHA256SUMS.txt")"
say "launcher: $authenticode"
say "checksum list: $signature"
[ -n "$source_dir" ] || say "source tree: the SAMPLE tree (pass --source DIR with the port's source for a real release)"
