#!/bin/sh
# The progress line as a person sees it: the real binary on a generated
# workload large enough to take several seconds, once with its standard
# error in a terminal (a tmux pane, captured while the run works, every byte
# written to it recorded, and the pane after the run ends) and once through
# a pipe, where not one byte of progress may appear.
#
#   progresso.sh <crediario> <gerar.py> <scratch folder>
#
# Exit 77 (skipped) where tmux or python3 is missing.
set -u
programa=$1
gerar=$2
base=$3/progresso
command -v tmux >/dev/null 2>&1 || { echo "skipped: no tmux"; exit 77; }
command -v python3 >/dev/null 2>&1 || { echo "skipped: no python3"; exit 77; }

falha() { echo "FAILED: $*"; exit 1; }

rm -rf "$base"
mkdir -p "$base/dados" "$base/pipe" "$base/terminal"
python3 "$gerar" "$base/dados" --clients 150000 >/dev/null || falha "gerar.py"
cp "$base"/dados/* "$base/pipe/"
cp "$base"/dados/* "$base/terminal/"

# Through a pipe: the summary, and nothing of the progress line (no carriage
# return, no escape sequence).
# The run's own status is kept apart: a pipeline's is its last command's.
(cd "$base/pipe" && { "$programa" 2>"$base/pipe.err"; echo $? >"$base/pipe.status"; } | cat >/dev/null) ||
  falha "run through a pipe"
if LC_ALL=C grep -q "$(printf '\r')" "$base/pipe.err" || LC_ALL=C grep -q "$(printf '\033')" "$base/pipe.err"; then
  falha "progress bytes on a standard error that is not a terminal"
fi
grep -q "^crediario: resumo da execucao: completa, estado 0$" "$base/pipe.err" ||
  falha "no summary through the pipe (status $(cat "$base/pipe.status")); its standard error:
$(head -c 4000 "$base/pipe.err")
the scratch file system: $(df -P -h "$base" | tail -n 1); inodes: $(df -P -i "$base" | tail -n 1)"

# In a terminal: a pane of its own server, the console sent away so that the
# pane shows the standard error alone. The run waits for the recording of
# the pane's bytes to begin.
servidor="crediario-progresso-$$"
trap 'tmux -L "$servidor" kill-server >/dev/null 2>&1' EXIT
tmux -L "$servidor" new-session -d -x 100 -y 20 \
  "cd '$base/terminal' && while [ ! -e '$base/ja' ]; do sleep 0.05; done; '$programa' >/dev/null; echo FIM-DA-EXECUCAO \$?; sleep 60" ||
  falha "tmux"
tmux -L "$servidor" pipe-pane -O "cat >> '$base/pane.bytes'" || falha "tmux pipe-pane"
: > "$base/ja"
visto=""
i=0
while [ $i -lt 2400 ]; do
  tela=$(tmux -L "$servidor" capture-pane -p)
  case "$tela" in
    *FIM-DA-EXECUCAO*) break ;;
  esac
  linha=$(printf '%s\n' "$tela" | grep "^crediario: " | head -n 1)
  case "$linha" in
    "crediario: lendo os arquivos, "*|"crediario: carregando "*" clientes, "*|\
    "crediario: dia "*" de "*"%), "*|"crediario: gravando os arquivos mestres"*|\
    "crediario: confirmando: "*)
      visto="$linha" ;;
    "crediario: resumo da execucao: "*|"") ;;  # the run is ending
    *) falha "unexpected line in the pane while the run works: '$linha'" ;;
  esac
  sleep 0.05
  i=$((i + 1))
done
tela=$(tmux -L "$servidor" capture-pane -p)
case "$tela" in
  *"FIM-DA-EXECUCAO 0"*) ;;
  *) falha "the run did not end with status 0 in the pane: $tela" ;;
esac
[ -n "$visto" ] || falha "no progress line seen while the run worked"
echo "seen while the run worked: $visto"
# After the end the line is erased: the pane holds the summary and nothing
# of the line.
printf '%s\n' "$tela" | grep "^crediario: " | grep -qv "^crediario: \(resumo\|  \)" &&
  falha "progress left on the screen: $tela"
sleep 0.2
tmux -L "$servidor" pipe-pane || true

# Every frame the terminal was sent, in order: each phase drawn when it
# began, each count at its total at the end of its phase, the time since the
# start in each frame, never going back, and the commit's last phase the
# last frame before the summary.
python3 - "$base/pane.bytes" <<'EOF' || falha "the frames of the progress line"
import re
import sys

dados = open(sys.argv[1], "rb").read().decode("latin-1")
quadros = []
resumo_em = None
for pedaco in dados.split("\r"):
    if pedaco.startswith("crediario: ") and pedaco.endswith("\033[K"):
        quadros.append(pedaco[len("crediario: "):-3])
    elif pedaco.lstrip("\n\033[K").startswith("crediario: resumo da execucao"):
        if resumo_em is None:
            resumo_em = len(quadros)
if resumo_em is None:
    sys.exit("no summary after the progress line")
if resumo_em != len(quadros):
    sys.exit("a frame after the summary: %r" % quadros[resumo_em:])
forma = re.compile(r"^(.+?)(?: (\d+) de (\d+) \((\d+)%\))?, (\d+):(\d\d)(?::(\d\d))?$")
segundos_antes = -1
fases = []
for q in quadros:
    m = forma.match(q)
    if not m:
        sys.exit("frame without its count or its time: %r" % q)
    fase, feito, total, pct = m.group(1), m.group(2), m.group(3), m.group(4)
    if total is not None and int(pct) != int(feito) * 100 // int(total):
        sys.exit("a percentage that is not the count's: %r" % q)
    partes = [int(x) for x in m.groups()[4:] if x is not None]
    segundos = partes[0] * 60 + partes[1] if len(partes) == 2 else (partes[0] * 60 + partes[1]) * 60 + partes[2]
    if segundos < segundos_antes:
        sys.exit("the time went back: %r" % q)
    segundos_antes = segundos
    if not fases or fases[-1][0] != fase:
        fases.append([fase, []])
    fases[-1][1].append((feito, total))
nomes = [f[0] for f in fases]
esperadas = ["lendo os arquivos", "carregando 150000 clientes", "dia",
             "gravando os arquivos mestres e o registro de resultados",
             # The workload has no statement files: the load creates them all.
             "confirmando: criando os extratos que faltavam",
             "confirmando: extratos", "confirmando: sincronizando o disco",
             "confirmando: o diario"]
if nomes != esperadas:
    sys.exit("the phases, in order: %r, expected %r" % (nomes, esperadas))
for fase, passos in fases:
    feito, total = passos[-1]
    if total is not None and feito != total:
        sys.exit("phase %r ended at %s of %s" % (fase, feito, total))
dias = fases[2][1]
if dias[0][0] != "1" or dias[-1] != ("365", "365"):
    sys.exit("the days' frames: first %r, last %r" % (dias[0], dias[-1]))
print("frames: %d; the last before the summary: %s" % (len(quadros), quadros[-1]))
print("statement files at the commit: %s of %s" % fases[5][1][-1])
EOF
# Passed: the workload's hundreds of megabytes and files go (a failure keeps
# them to be looked at).
rm -rf "$base"
exit 0
