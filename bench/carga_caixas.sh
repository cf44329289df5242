#!/usr/bin/env bash
# How the back-office server copes with many checkouts: 1, 2, 4 and 8 checkout processes make
# withdrawals and supplies against one real Firebird server; prints throughput and latency for
# each, beside this machine's floor measured in the same run (one synced 8 KiB write, one
# RSA-2048 signature). Needs a built tree:   bench/carga_caixas.sh [build] [seconds]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
segundos=${2:-15}
admin=$build/src/admin/valdoria-pdv-admin
work=$(mktemp -d /tmp/valdoria-carga.XXXXXX)
trap 'bash "$src/tests/support/db_server.sh" stop "$admin" "$work" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
bash "$src/tests/support/prepare_templates.sh" "$admin" "$work/templates" >/dev/null
bash "$src/tests/support/db_server.sh" start "$admin" "$work" >/dev/null

python3 - "$work" <<'PY'
import os, subprocess, sys, time, statistics
pasta = sys.argv[1]
tempos = []
for _ in range(20):
    with open(os.path.join(pasta, "piso.bin"), "wb") as f:
        t = time.perf_counter(); f.write(b"\0" * 8192); f.flush(); os.fsync(f.fileno()); tempos.append(time.perf_counter() - t)
chave = os.path.join(pasta, "piso.key")
subprocess.run(["openssl", "genrsa", "-out", chave, "2048"], check=True, capture_output=True)
saida = subprocess.run(["openssl", "speed", "-seconds", "1", "rsa2048"], capture_output=True, text=True).stdout
assinatura = next((l for l in saida.splitlines() if l.startswith("rsa 2048")), "")
print(f"piso: escrita sincronizada de 8 KiB {statistics.median(tempos)*1000:.2f} ms (mediana de 20)")
if assinatura:
    print(f"piso: assinatura RSA-2048 {float(assinatura.split()[3].rstrip('s'))*1000:.3f} ms")
PY

QT_QPA_PLATFORM=offscreen VALDORIA_TEST_WORK=$work VALDORIA_TEMPLATES=$work/templates \
CARGA_CAIXAS="1 2 4 8" CARGA_SEGUNDOS=$segundos \
  "$build/tests/cash/cash_carga_test" 2>/dev/null | grep -E "^caixas|PASSED|FAILED"
