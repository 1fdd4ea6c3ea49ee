#!/bin/sh
# Builds the fuzz seed corpora from the scenarios' input files:
#   fazer_corpus.sh <tests/cenarios> <output dir>
# entrada/: each input file, after a program of reads that walks it the way
#   the loaders and the driver do;
# execucao/: each scenario's script, client, store and blocked-CPF files
#   joined by the separator the run target cuts at, and an empty control piece.
set -eu
cenarios=$1 saida=$2
rm -rf "$saida/entrada" "$saida/execucao"
mkdir -p "$saida/entrada" "$saida/execucao"
sep='#==#'
# Programs for the cursor target (first byte: program length, then one or two
# bytes an instruction: 0 line + (room - 2), 1 "%d", 3 "%d\n", 4 "%f\n",
# 5 date, 6 probe, 7 fgetc, 8 step back + n, 9 rewind, 10 blanks, 11 search
# for a mark): the first walks a client record, the second a script day.
programa_mestre='\027\006\011\000\141\000\012\005\004\000\305\000\021\000\141\004\003\000\010\005\005\007\010\001'
programa_roteiro='\036\012\001\007\001\007\001\010\012\000\012\013\000\142\000\142\000\013\005\004\000\306\000\022\000\142\004\003\013\000\060'
n=0
for pasta in "$cenarios"/*/; do
  nome=$(basename "$pasta")
  [ -d "$pasta/in" ] || continue
  for arquivo in "$pasta"/in/*; do
    [ -f "$arquivo" ] || continue
    n=$((n + 1))
    { printf "$programa_mestre"; cat "$arquivo"; } > "$saida/entrada/$nome.$(basename "$arquivo").m"
    { printf "$programa_roteiro"; cat "$arquivo"; } > "$saida/entrada/$nome.$(basename "$arquivo").r"
  done
  parte() { if [ -f "$pasta/in/$1" ]; then cat "$pasta/in/$1"; fi; printf '%s\n' "$sep"; }
  {
    parte arquivo_entrada.txt
    parte arquivo_clientes.txt
    parte arquivo_lojas.txt
    parte arquivo_pcf.txt
  } > "$saida/execucao/$nome"
done
echo "seed corpora: $n input files from $cenarios"
