#!/bin/sh
# Runs one fuzz target for a bounded time over its seed corpus:
#   executar_fuzz.sh <target> <seed dir> <work corpus dir> <seconds> [dictionary]
# New inputs go to the work corpus; a finding makes the target exit non-zero
# and leaves its input in the work corpus' parent folder.
set -eu
alvo=$1 semente=$2 trabalho=$3 segundos=$4 dicionario=${5:-}
mkdir -p "$trabalho"
cd "$(dirname "$trabalho")"
set -- -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1
if [ -n "$dicionario" ] && [ -f "$dicionario" ]; then set -- "$@" -dict="$dicionario"; fi
exec "$alvo" "$@" "$trabalho" "$semente"
