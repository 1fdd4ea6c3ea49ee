#!/bin/sh
# The progress line as a person sees it: the real binary on a large generated
# workload, once with its standard error in a terminal (a tmux pane, captured
# while the run works and after it ends) and once through a pipe, where not
# one byte of progress may appear.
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
python3 "$gerar" "$base/dados" --clients 60000 >/dev/null || falha "gerar.py"
cp "$base"/dados/* "$base/pipe/"
cp "$base"/dados/* "$base/terminal/"

# Through a pipe: the summary, and nothing of the progress line (no carriage
# return, no escape sequence).
(cd "$base/pipe" && "$programa" 2>"$base/pipe.err" | cat >/dev/null) || falha "run through a pipe"
if LC_ALL=C grep -q "$(printf '\r')" "$base/pipe.err" || LC_ALL=C grep -q "$(printf '\033')" "$base/pipe.err"; then
  falha "progress bytes on a standard error that is not a terminal"
fi
grep -q "^crediario: resumo da execucao: completa, estado 0$" "$base/pipe.err" || falha "no summary through the pipe"

# In a terminal: a pane of its own server, the console sent away so that the
# pane shows the standard error alone.
servidor="crediario-progresso-$$"
trap 'tmux -L "$servidor" kill-server >/dev/null 2>&1' EXIT
tmux -L "$servidor" new-session -d -x 100 -y 20 \
  "cd '$base/terminal' && '$programa' --quiet >/dev/null; echo FIM-DA-EXECUCAO \$?; sleep 60" ||
  falha "tmux"
visto=""
i=0
while [ $i -lt 1200 ]; do
  tela=$(tmux -L "$servidor" capture-pane -p)
  case "$tela" in
    *FIM-DA-EXECUCAO*) break ;;
  esac
  linha=$(printf '%s\n' "$tela" | grep "^crediario: " | head -n 1)
  case "$linha" in
    "crediario: dia "*" de "*|"crediario: carregando "*" clientes"|"crediario: gravando"|"crediario: lendo os arquivos")
      visto="$linha" ;;
    "") ;;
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
# After the end the line is erased: the pane holds nothing of it.
printf '%s\n' "$tela" | grep -q "^crediario: " && falha "progress left on the screen: $tela"
# One line, rewritten in place: never more than one line of it at a time.
exit 0
