#!/usr/bin/env bash
# Demo A1 certificate for a checkout that has no real one: a demo certificate authority and a
# PKCS#12 file signed by it with the issuer's CNPJ in the subject, like the ICP-Brasil A1 files
# ("NAME:CNPJ" in the CN). Nothing here is trusted by any tax authority; the local stand-in of the
# authority trusts the demo CA bundle.
#
#   demo-cert.sh <folder> <cnpj>
#
# Writes into <folder>: ca-demo.pem (the CA bundle), ca-demo.key (mode 600), a1-demo.pfx and,
# unless VALDORIA_CERT_SENHA gives the password, a1-demo.senha (mode 600) with a generated one.
# Runs once: files already present are kept.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "uso: $0 <pasta> <cnpj>" >&2
    exit 2
fi
pasta=$1
cnpj=$(printf '%s' "$2" | tr -cd '0-9')
if [ ${#cnpj} -ne 14 ]; then
    echo "CNPJ deve ter 14 dígitos: $2" >&2
    exit 2
fi

umask 077
mkdir -p "$pasta"
ca_key="$pasta/ca-demo.key"
ca_pem="$pasta/ca-demo.pem"
pfx="$pasta/a1-demo.pfx"
senha_arquivo="$pasta/a1-demo.senha"

if [ ! -s "$ca_key" ] || [ ! -s "$ca_pem" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
        -subj "/C=BR/O=Valdoria Demo/OU=Autoridade Certificadora de Demonstracao/CN=AC Demo Valdoria" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -keyout "$ca_key" -out "$ca_pem" 2>/dev/null
    chmod 600 "$ca_key"
    chmod 644 "$ca_pem"
fi

if [ -s "$pfx" ]; then
    echo "$pfx"
    exit 0
fi

if [ -n "${VALDORIA_CERT_SENHA:-}" ]; then
    senha=$VALDORIA_CERT_SENHA
else
    senha=$(openssl rand -hex 12)
    printf '%s\n' "$senha" > "$senha_arquivo"
    chmod 600 "$senha_arquivo"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/ext.cnf" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment
extendedKeyUsage=clientAuth,emailProtection
EXT
openssl req -new -newkey rsa:2048 -nodes -sha256 \
    -subj "/C=BR/O=ICP-Brasil Demo/OU=Certificado Digital PJ A1/CN=EMPRESA DEMONSTRACAO:$cnpj" \
    -keyout "$tmp/a1.key" -out "$tmp/a1.csr" 2>/dev/null
openssl x509 -req -in "$tmp/a1.csr" -CA "$ca_pem" -CAkey "$ca_key" -CAcreateserial \
    -CAserial "$tmp/ca.srl" -days 365 -sha256 -extfile "$tmp/ext.cnf" -out "$tmp/a1.pem" 2>/dev/null
VALDORIA_PFX_SENHA=$senha openssl pkcs12 -export -inkey "$tmp/a1.key" -in "$tmp/a1.pem" \
    -certfile "$ca_pem" -name "EMPRESA DEMONSTRACAO:$cnpj" \
    -passout env:VALDORIA_PFX_SENHA -out "$pfx"
chmod 600 "$pfx"
echo "$pfx"
