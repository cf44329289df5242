#!/usr/bin/env bash
# Puts the TEF stand-in in a checkout folder as "TEF.exe", the name the checkout starts.
#   tools/tef/instalar.sh <pasta>
set -euo pipefail
pasta=$(cd "${1:?uso: $0 <pasta>}" && pwd)
fonte=$(cd "$(dirname "$0")" && pwd)/tef.py
printf '#!/bin/sh\nexec /usr/bin/python3 %q --pasta "$(dirname "$0")" "$@"\n' "$fonte" > "$pasta/TEF.exe"
chmod +x "$pasta/TEF.exe" "$fonte"
