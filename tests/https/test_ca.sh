# Sourced by the scripts that run a test against a TLS server of their own,
# inside a mount namespace of theirs. trust_test_ca makes a throwaway CA and a
# certificate for localhost signed by it (ca.crt, srv.crt, srv.key in the
# current folder) and bind-mounts a bundle with the CA added over the system's
# one, where Wine's TLS and curl look; the caller's clean-up unmounts it. The
# machine's real trust store is never touched.
trust_test_ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj "/CN=Corvane Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj "/CN=localhost" 2>/dev/null
  printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > srv.ext
  openssl x509 -req -in srv.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out srv.crt -days 2 -extfile srv.ext 2>/dev/null
  cat /etc/ssl/certs/ca-certificates.crt ca.crt > bundle.crt
  mount --bind bundle.crt /etc/ssl/certs/ca-certificates.crt
}
