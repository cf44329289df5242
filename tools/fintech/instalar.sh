#!/usr/bin/env bash
# Puts the fintech program stand-in in a checkout folder as "<name>.exe" (default Numarix.exe),
# the program the checkout starts for a PIX charge.
#   tools/fintech/instalar.sh <pasta> [nome]
set -euo pipefail
pasta=$(cd "${1:?uso: $0 <pasta> [nome]}" && pwd)
nome=${2:-Numarix}
fonte=$(cd "$(dirname "$0")" && pwd)/fintech.py
printf '#!/bin/sh\nexec /usr/bin/python3 %q --programa "$0" "$@"\n' "$fonte" > "$pasta/$nome.exe"
chmod +x "$pasta/$nome.exe" "$fonte"
