#!/usr/bin/env bash
# Installs what the checkout needs, builds it, creates the demo environment on first run
# (demo databases, demo certificate, settings) and starts the checkout.
#   VALDORIA_PASTA=<folder> ./run.sh    uses another data folder (default: ./demo)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-packages.sh build run
./scripts/build.sh valdoria-pdv valdoria-pdv-admin
pasta=${VALDORIA_PASTA:-$PWD/demo}
./scripts/demo-env.sh "$pasta"
# The local stand-ins of the outside programs: the tax authority (homologation; the Python one in
# tools/sefaz, nothing to build), the e-mail relay (tools/email; messages land in
# $pasta/email/saida) and the TEF program (tools/tef, Python; put in the folder as TEF.exe, its
# ledger in $pasta/tef-ledger.jsonl).
./scripts/sefaz-standin.sh start "$pasta"
./scripts/email-standin.sh start "$pasta"
# The pump controller (tools/concentrador) when the folder is a fuel station with [Concentrador]
# Simulador=1; VALDORIA_POSTO=1 ./run.sh makes the demo folder one.
./scripts/concentrador-standin.sh start "$pasta"
./scripts/tef-standin.sh start "$pasta"
# The PIX gateway program (tools/fintech, Python; put in the folder as Numarix.exe with a demo
# gateway account, its ledger in $pasta/fintech-ledger.jsonl). Its settings and logo live in
# "Fintech" beside the data folder.
./scripts/fintech-standin.sh start "$pasta"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Sem tela gráfica (DISPLAY vazio): o checkout roda sem janelas visíveis (QT_QPA_PLATFORM=offscreen)."
  export QT_QPA_PLATFORM=offscreen
fi
exec ./build/src/app/valdoria-pdv --pasta "$pasta"
