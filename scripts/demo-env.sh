#!/usr/bin/env bash
# Creates the demo data folder once: the Firebird configuration, DATPDV.FDB and BASE.FDB with demo
# data, and ValdoriaPDV.ini pointing at them. An existing folder is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
pasta=$1
admin=./build/src/admin/valdoria-pdv-admin
mkdir -p "$pasta" "$pasta/impressao"
pasta=$(cd "$pasta" && pwd)
export FIREBIRD=$("$admin" firebird-root "$pasta/firebird")
if [ ! -f "$pasta/DATPDV.FDB" ]; then
  "$admin" create-local "$pasta/DATPDV.FDB" --demo
fi
if [ ! -f "$pasta/BASE.FDB" ]; then
  "$admin" create-server "$pasta/BASE.FDB" --demo
fi
if [ -x scripts/demo-cert.sh ] && [ ! -d "$pasta/certificado" ]; then
  scripts/demo-cert.sh "$pasta/certificado" "$(cat db/demo/demo_cnpj.txt 2>/dev/null || echo 11222333000181)" || true
fi
if [ ! -f "$pasta/ValdoriaPDV.ini" ]; then
  cat > "$pasta/ValdoriaPDV.ini" <<INI
[Banco]
local=$pasta/DATPDV.FDB
host=
servidor=$pasta/BASE.FDB
usuario=SYSDBA
senha=

[Geral]
Serie=1
NumeroFiscal=1
NumeroNaoFiscal=1
Impressora=$pasta/impressao/recibo.pdf
PathSalvar=$pasta/nfce
TokenID=1
Token=CSC-DE-DEMONSTRACAO-0001

[WebService]
UF=RS
Ambiente=2

[Balanca]
Modelo=0
INI
fi
echo "Pasta de dados: $pasta"
