#!/usr/bin/env bash
# Makes a local certificate authority and a certificate for localhost signed by it, for trying the
# relay on this machine: crear_certificados.sh DIRECTORY
#   DIRECTORY/ca.pem         the authority; give it to the client and the demo player in SSL_CERT_FILE
#   DIRECTORY/localhost.pem  the relay's certificate (DNS:localhost, IP:127.0.0.1)
#   DIRECTORY/localhost.key  its private key
set -euo pipefail
dir=${1:?usage: crear_certificados.sh DIRECTORY}
mkdir -p "$dir"
cd "$dir"
umask 077
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
  -subj "/CN=vx-relay local CA" -keyout ca.key -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
  -keyout localhost.key -out localhost.csr 2>/dev/null
printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n' >ext.cnf
openssl x509 -req -in localhost.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
  -extfile ext.cnf -out localhost.pem 2>/dev/null
rm -f localhost.csr ext.cnf ca.srl
chmod 644 ca.pem localhost.pem
echo "CA: $dir/ca.pem  relay: $dir/localhost.pem $dir/localhost.key"
