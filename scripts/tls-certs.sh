#!/usr/bin/env bash
# Throw-away TLS files for a broker on this machine (the tests, or trying MQTT over TLS):
#   tls-certs.sh DIR   writes DIR/ca.crt (the authority stations name in CaFile), DIR/server.crt and
#                      DIR/server.key (the broker's, made out to localhost and 127.0.0.1), and
#                      DIR/other-ca.crt (an authority that signed nothing of it)
set -euo pipefail
dir=${1:?folder}
mkdir -p "$dir"
cd "$dir"
curve=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${curve[@]}" -keyout ca.key -out ca.crt -days 2 -subj "/CN=CELLVANE test authority" 2>/dev/null
openssl req -x509 "${curve[@]}" -keyout other-ca.key -out other-ca.crt -days 2 -subj "/CN=CELLVANE other authority" 2>/dev/null
openssl req "${curve[@]}" -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
  -out server.crt 2>/dev/null
rm -f server.csr server.ext ca.srl other-ca.key
# A broker started as root reads them as the user it drops to.
chmod 644 ca.crt other-ca.crt server.crt server.key
