#!/bin/bash
# The nightly cycle (ciclo-noturno) run by hand, night after night, over a
# scratch cycle directory made from the example working directory:
#
#   noites.sh <ciclo-noturno> <crediario> <examples/loja> <scratch folder>
#
# 1. a new script: run once, taken out of the intake, kept in the night's
#    record with its summary, report, console and messages;
# 2. no script: nothing done, said so, a success;
# 3. the same script dropped again: refused by --strict, nothing run a second
#    time, the script back in the intake, the record saying why, a failure;
# then a fixed script after a refused one, a script that a cycle stopped
# before its end left in the working directory, an intake that is not a
# file, a second cycle at the same time, and (as root) a directory that
# belongs to another account.
#
# Exit 77 (skipped) where a tool the cycle needs is missing.
set -u
absoluto() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s/%s\n' "$PWD" "$1" ;; esac; }
ciclo=$(absoluto "$1")
programa=$(absoluto "$2")
exemplo=$(absoluto "$3")
raiz=$(absoluto "$4")/ciclo
for ferramenta in flock stat sed cmp mktemp; do
  command -v "$ferramenta" >/dev/null 2>&1 || { echo "skipped: no $ferramenta"; exit 77; }
done

falhas=0
falha() { echo "FAILED: $*"; falhas=$((falhas + 1)); }

rm -rf "$raiz"
mkdir -p "$raiz"
base=$raiz/crediario
mkdir -p "$base/entrada" "$base/loja" "$base/noites"
cp "$exemplo"/arquivo_clientes.txt "$exemplo"/arquivo_lojas.txt "$exemplo"/arquivo_pcf.txt \
  "$exemplo"/arquivo_ex_clientes.txt "$base/loja/"
cp "$exemplo/arquivo_entrada.txt" "$raiz/roteiro-1.txt"
# The day after the example's last day: one store registered.
printf '*11/05/2009\n-Cadastrar Loja\nPapelaria Nova\n56.789.012/0001-34\n^\n' > "$raiz/roteiro-2.txt"
printf '*12/05/2009\n^\n' > "$raiz/roteiro-3.txt"

# The example run directly, for the console a night must keep.
mkdir "$raiz/direto"
cp "$exemplo"/* "$raiz/direto/"
(cd "$raiz/direto" && "$programa" --quiet > "$raiz/console-direto") || falha "the example's direct run"

# noite <name> <expected status>: one cycle; its standard error in
# <name>.err, the records' folders before and after in <name>.antes/.depois.
noite() {
  ls "$base/noites" > "$raiz/$1.antes"
  "$ciclo" --programa "$programa" "$base" > "$raiz/$1.out" 2> "$raiz/$1.err"
  local estado=$?
  ls "$base/noites" > "$raiz/$1.depois"
  [ "$estado" -eq "$2" ] || falha "$1: status $estado, expected $2 ($(cat "$raiz/$1.err"))"
  [ -s "$raiz/$1.out" ] && falha "$1: the cycle wrote to its standard output"
  return 0
}
# The folder the last night added to the records (empty when none).
registro_novo() { comm -13 "$raiz/$1.antes" "$raiz/$1.depois"; }
diz() { grep -qF -- "$2" "$raiz/$1.err" || falha "$1: no '$2' on the standard error: $(cat "$raiz/$1.err")"; }
impressao() { (cd "$base/loja" && for f in *; do printf '%s ' "$f"; cksum < "$f"; done); }
confere_registro() {  # <night> <folder> <script> <resultado> <estado>
  local d=$base/noites/$2
  [[ "$2" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{6}(\.[0-9]+)?$ ]] || falha "$1: record $2 is not a dated name"
  cmp -s "$d/arquivo_entrada.txt" "$3" || falha "$1: the record does not keep the night's script"
  grep -q "^{\"resultado\":\"$4\",\"estado\":$5," "$d/resumo.json" ||
    falha "$1: the record's summary is not $4/$5: $(cat "$d/resumo.json")"
  grep -q '</html>' "$d/relatorio.html" || falha "$1: the record has no report"
  [ -e "$d/console.txt" ] && [ -e "$d/mensagens.txt" ] || falha "$1: the record has no console or messages"
}

# --- night 1: a new script.
cp "$raiz/roteiro-1.txt" "$base/entrada/arquivo_entrada.txt"
noite noite1 0
r1=$(registro_novo noite1)
[ "$(printf '%s\n' "$r1" | grep -c .)" -eq 1 ] || falha "noite1: records added: '$r1'"
[ -e "$base/entrada/arquivo_entrada.txt" ] && falha "noite1: the script is still in the intake"
[ -e "$base/loja/arquivo_entrada.txt" ] && falha "noite1: the script is still in the working directory"
confere_registro noite1 "$r1" "$raiz/roteiro-1.txt" completa 0
cmp -s "$base/noites/$r1/console.txt" "$raiz/console-direto" || falha "noite1: the kept console is not the run's"
cmp -s "$base/loja/arquivo_saida.txt" "$raiz/direto/arquivo_saida.txt" || falha "noite1: the result log is not the run's"
diz noite1 "roteiro executado (estado 0)"
diz noite1 "$base/noites/$r1/"

# --- night 2: no script.
antes=$(impressao)
noite noite2 0
[ -z "$(registro_novo noite2)" ] || falha "noite2: a record for a night without a script"
[ "$(impressao)" = "$antes" ] || falha "noite2: the working directory changed"
diz noite2 "nenhum roteiro novo em $base/entrada/arquivo_entrada.txt: nada a fazer"

# --- night 3: the same script again, refused.
cp "$raiz/roteiro-1.txt" "$base/entrada/arquivo_entrada.txt"
noite noite3 1
r3=$(registro_novo noite3)
[ -n "$r3" ] && [ "$r3" != "$r1" ] || falha "noite3: no record of its own: '$r3'"
cmp -s "$base/entrada/arquivo_entrada.txt" "$raiz/roteiro-1.txt" || falha "noite3: the refused script is not back in the intake"
[ -e "$base/loja/arquivo_entrada.txt" ] && falha "noite3: the script is still in the working directory"
[ "$(impressao)" = "$antes" ] || falha "noite3: the working directory changed: the script ran twice"
confere_registro noite3 "$r3" "$raiz/roteiro-1.txt" nao_comecou 1
grep -q '"dias_ja_executados":[1-9]' "$base/noites/$r3/resumo.json" || falha "noite3: the summary does not say the days ran"
grep -q 'ja esta em arquivo_saida.txt' "$base/noites/$r3/mensagens.txt" || falha "noite3: the messages do not say why"
grep -q 'ja esta em arquivo_saida.txt' "$raiz/noite3.err" || falha "noite3: the journal does not get the run's messages"
diz noite3 "roteiro nao executado (estado 1, nao_comecou: --strict: 1 achado, na saida de erro)"
diz noite3 "o roteiro voltou para $base/entrada/arquivo_entrada.txt"
diz noite3 "$base/noites/$r3/relatorio.html"

# --- the refused script replaced by the next day's: it runs.
cp "$raiz/roteiro-2.txt" "$base/entrada/arquivo_entrada.txt"
noite corrigido 0
confere_registro corrigido "$(registro_novo corrigido)" "$raiz/roteiro-2.txt" completa 0
[ -e "$base/entrada/arquivo_entrada.txt" ] && falha "corrigido: the script is still in the intake"
grep -q 'Papelaria Nova' "$base/loja/arquivo_lojas.txt" || falha "corrigido: the script did not run"

# --- a cycle stopped after its run, before its end (the script left in the
# working directory), and a new script in the intake: the leftover comes
# first, --strict refuses it (its day ran), the intake's waits, untouched.
cp "$raiz/roteiro-2.txt" "$base/loja/arquivo_entrada.txt"
cp "$raiz/roteiro-3.txt" "$base/entrada/arquivo_entrada.txt"
antes=$(impressao)
noite sobra 1
rs=$(registro_novo sobra)
confere_registro sobra "$rs" "$raiz/roteiro-2.txt" nao_comecou 1
cmp -s "$base/entrada/arquivo_entrada.txt" "$raiz/roteiro-3.txt" || falha "sobra: the intake's script was touched"
[ -e "$base/loja/arquivo_entrada.txt" ] && falha "sobra: the leftover is still in the working directory"
[ "$(impressao | grep -v '^arquivo_entrada.txt ')" = "$(printf '%s\n' "$antes" | grep -v '^arquivo_entrada.txt ')" ] ||
  falha "sobra: the working directory changed"
diz sobra "o roteiro de um ciclo que nao terminou"
diz sobra "ja ha outro roteiro em $base/entrada/arquivo_entrada.txt: este ficou em $base/noites/$rs/arquivo_entrada.txt"
# The next cycle takes the waiting one.
noite seguinte 0
confere_registro seguinte "$(registro_novo seguinte)" "$raiz/roteiro-3.txt" completa 0

# --- an intake that is not a regular file: left as it is, nothing run.
ln -s "$raiz/roteiro-3.txt" "$base/entrada/arquivo_entrada.txt"
antes=$(impressao)
noite link 1
[ -L "$base/entrada/arquivo_entrada.txt" ] || falha "link: the intake's link was moved"
[ -z "$(registro_novo link)" ] || falha "link: a record for a night that ran nothing"
[ "$(impressao)" = "$antes" ] || falha "link: the working directory changed"
diz link "nao e um arquivo comum: nada foi executado"
rm "$base/entrada/arquivo_entrada.txt"

# --- a second cycle while one holds the directory.
cp "$raiz/roteiro-1.txt" "$base/entrada/arquivo_entrada.txt"
flock "$base" "$ciclo" --programa "$programa" "$base" > "$raiz/trava.out" 2> "$raiz/trava.err"
estado=$?
[ "$estado" -eq 1 ] || falha "trava: status $estado, expected 1"
grep -qF "outro ciclo esta em andamento em $base: nada foi executado" "$raiz/trava.err" ||
  falha "trava: $(cat "$raiz/trava.err")"
cmp -s "$base/entrada/arquivo_entrada.txt" "$raiz/roteiro-1.txt" || falha "trava: the intake's script was touched"
rm "$base/entrada/arquivo_entrada.txt"

# --- as root, a directory of another account: refused before anything.
if [ "$(id -u)" -eq 0 ]; then
  outro=$raiz/outro
  cp -r "$base" "$outro"
  cp "$raiz/roteiro-1.txt" "$outro/entrada/arquivo_entrada.txt"
  chown -R 65534 "$outro"
  "$ciclo" --programa "$programa" "$outro" > /dev/null 2> "$raiz/dono.err"
  estado=$?
  [ "$estado" -eq 1 ] || falha "dono: status $estado, expected 1"
  grep -qF "e este ciclo roda como root: nada foi executado" "$raiz/dono.err" || falha "dono: $(cat "$raiz/dono.err")"
  [ -e "$outro/entrada/arquivo_entrada.txt" ] || falha "dono: the intake's script was moved"
else
  echo "not root: a directory of another account is not tried"
fi

# --- the command line.
"$ciclo" --help > "$raiz/ajuda.out" 2>&1 || falha "--help: status $?"
grep -q '^Uso: ciclo-noturno ' "$raiz/ajuda.out" || falha "--help: $(cat "$raiz/ajuda.out")"
"$ciclo" --nao-existe > /dev/null 2> "$raiz/opcao.err"
estado=$?
[ "$estado" -eq 2 ] || falha "an unknown option: status $estado, expected 2"
"$ciclo" --programa "$programa" "$raiz/nao-existe" > /dev/null 2> "$raiz/sem-dir.err"
estado=$?
[ "$estado" -eq 1 ] || falha "a missing directory: status $estado, expected 1"

if [ "$falhas" -ne 0 ]; then
  echo "$falhas failure(s); the scratch folder: $raiz"
  exit 1
fi
echo "ok: every night as expected ($raiz)"
