#!/usr/bin/env bash
# Issues the certificates the repository keeps: the demo library's, the test
# servers', and the scratch set the trust tests use. Run it only to replace
# them (every run makes new keys); the files it writes are committed.
#
# The demo and test certificates are end-entity certificates (CA:FALSE, for
# serverAuth only, for 127.0.0.1, ::1 and localhost): their keys are public,
# so nothing they sign may verify, even where they are trusted.
set -euo pipefail
cd "$(dirname "$0")/.."

days=36500
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

leaf_extensions() {  # subjectAltName
  cat <<EXT
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = $1
subjectKeyIdentifier = hash
EXT
}

# A self-signed end-entity certificate: trusted as itself, it verifies itself.
self_signed_leaf() {  # cert key subject subjectAltName
  { printf '[req]\ndistinguished_name=dn\n[dn]\n[leaf]\n'; leaf_extensions "$4"; } >"$work/leaf.cnf"
  openssl req -x509 -new -newkey rsa:2048 -nodes -sha256 -days "$days" -subj "$3" \
    -keyout "$2" -out "$1" -config "$work/leaf.cnf" -extensions leaf 2>/dev/null
}

# A certificate for subjectAltName signed by the issuer's key.
signed_leaf() {  # cert key subject subjectAltName issuer_cert issuer_key
  leaf_extensions "$4" >"$work/ext.cnf"
  echo "authorityKeyIdentifier = keyid" >>"$work/ext.cnf"
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -subj "$3" -keyout "$2" -out "$work/leaf.csr" 2>/dev/null
  openssl x509 -req -in "$work/leaf.csr" -CA "$5" -CAkey "$6" -set_serial "0x$(openssl rand -hex 8)" \
    -days "$days" -sha256 -extfile "$work/ext.cnf" -out "$1" 2>/dev/null
}

loopback="IP:127.0.0.1, IP:::1, DNS:localhost"
self_signed_leaf tools/demo_library/demo_cert.pem tools/demo_library/demo_key.pem \
  "/CN=Brindlecast demo library" "$loopback"
self_signed_leaf tests/support/test_cert.pem tests/support/test_key.pem \
  "/CN=Brindlecast test server" "$loopback"

trust=tests/support/trust
# What anyone holding the demo key could make: a certificate for another
# loopback address, "signed" by the demo certificate.
signed_leaf "$trust/forged_cert.pem" "$trust/forged_key.pem" "/CN=127.0.0.2" "IP:127.0.0.2" \
  tools/demo_library/demo_cert.pem tools/demo_library/demo_key.pem

# A real CA (its key is thrown away) and a server certificate it issued, for
# loopback and for a name the tests reach through a connect-to mapping.
printf '[req]\ndistinguished_name=dn\n[dn]\n[v3_ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n' >"$work/ca.cnf"
openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 \
  -days "$days" -subj "/CN=Brindlecast scratch CA" -keyout "$work/ca_key.pem" \
  -out "$trust/scratch_ca.pem" -config "$work/ca.cnf" -extensions v3_ca 2>/dev/null
signed_leaf "$trust/scratch_server_cert.pem" "$trust/scratch_server_key.pem" \
  "/CN=Brindlecast scratch server" \
  "IP:127.0.0.1, IP:127.0.0.2, DNS:localhost, DNS:files.brindlecast.test" \
  "$trust/scratch_ca.pem" "$work/ca_key.pem"
chmod 644 tools/demo_library/demo_key.pem tests/support/test_key.pem "$trust"/*_key.pem
echo "made: demo, test, forged and scratch certificates"
