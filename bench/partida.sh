#!/usr/bin/env bash
# Cold start: the time from starting the checkout to its login window shown on a virtual display,
# over a fresh demo checkout folder, as median and p99 of N starts.
#   bench/partida.sh <valdoria-pdv> <valdoria-pdv-admin> [starts=15]
# The window is looked for every 5 ms; each start is killed once its window shows. The machine's
# floor (bench/piso, built beside the program) is measured in the same run and printed beside.
set -uo pipefail
app=$1
admin=$2
vezes=${3:-15}
piso=$(dirname "$app")/../../bench/piso
source "$(dirname "$0")/../tests/support/pdv_na_tela.sh"
preparar_checkout
abrir_tela 140 || exit 1
# A first start outside the figures: the folder's first use (files created, caches filled).
"$app" --pasta "$work" >>"$work/app.log" 2>&1 &
app_pid=$!
wait_window "Valdoria - PDV" || exit 1
matar_pdv
tempos=()
for _ in $(seq 1 "$vezes"); do
  inicio=$(date +%s%N)
  "$app" --pasta "$work" >>"$work/app.log" 2>&1 &
  app_pid=$!
  until xdotool search --onlyvisible --name '^Valdoria - PDV$' >/dev/null 2>&1; do
    kill -0 "$app_pid" 2>/dev/null || { echo "the program ended before its window"; exit 1; }
    sleep 0.005
  done
  fim=$(date +%s%N)
  tempos+=($(( (fim - inicio) / 1000000 )))
  matar_pdv
done
linha_piso=$("$piso" "$work")
escrita=$(sed -E 's/.*write ([0-9.]+) ms.*/\1/' <<<"$linha_piso")
assinatura=$(sed -E 's/.*signature ([0-9.]+) ms.*/\1/' <<<"$linha_piso")
echo "$linha_piso"
printf '%s\n' "${tempos[@]}" | sort -n | awk -v n="$vezes" -v w="$escrita" -v s="$assinatura" '
  { v[NR] = $1 }
  END {
    m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    p = v[int(0.99 * (n - 1)) + 1]
    printf "cold start to the login window: median %.0f ms, p99 %.0f ms over %d starts\n", m, p, n
    if (w > 0 && s > 0)
      printf "  median per write %.0f, p99 per write %.0f; median per signature %.0f\n", m / w, p / w, m / s
  }'
