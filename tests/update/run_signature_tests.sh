#!/usr/bin/env bash
# Runs the release signature tests with throwaway keys made now with openssl:
# key pair A signs a checksum list as a release does, pair B is a stranger.
# The keys live in a temporary folder that is removed at the end; the test
# gets the folder in CV_SIG_DIR and the public points (uncompressed, in hex)
# in CV_SIG_KEY (A) and CV_SIG_OTHER_KEY (B).
# usage: run_signature_tests.sh TEST_EXE [ARGS...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
keys=$(mktemp -d)
trap 'rm -rf "$keys"' EXIT
cd "$keys"
for k in a b; do openssl ecparam -name prime256v1 -genkey -noout -out $k.pem 2>/dev/null; done
point() { openssl pkey -in "$1" -pubout -outform DER | tail -c 65 | od -An -v -tx1 | tr -d ' \n'; }
printf '%064d  Corvane-Launcher-0.0.19-win64.zip\n' 7 > SHA256SUMS.txt
printf '%064d  Corvane-Launcher-0.0.19-win64.zip\n' 8 > other.txt
openssl dgst -sha256 -sign a.pem -out good.sig SHA256SUMS.txt
openssl dgst -sha256 -sign a.pem -out other_bytes.sig other.txt
openssl dgst -sha256 -sign b.pem -out other_pair.sig SHA256SUMS.txt
head -c "$(($(stat -c %s good.sig) - 1))" good.sig > truncated.sig
# What anyone checking a release runs agrees with the launcher on these.
openssl pkey -in a.pem -pubout -out a.pub
openssl dgst -sha256 -verify a.pub -signature good.sig SHA256SUMS.txt >/dev/null
! openssl dgst -sha256 -verify a.pub -signature other_pair.sig SHA256SUMS.txt >/dev/null 2>&1
key=$(point a.pem) other=$(point b.pem)
rm a.pem b.pem  # the test needs only the public halves
set +e
CV_SIG_DIR=$keys CV_SIG_KEY=$key CV_SIG_OTHER_KEY=$other "$here/../../tools/wine-run" "$@"
rc=$?
cd /
exit $rc
