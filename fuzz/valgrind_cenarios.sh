#!/bin/sh
# Runs every end-to-end scenario with the program under valgrind (memcheck):
#   fuzz/valgrind_cenarios.sh [build dir]     (default: build/debug)
# Each scenario must still give its exact expected files and console, and
# valgrind must report nothing (no invalid access, no uninitialised value, no
# leak). Needs a build without sanitizers.
set -eu
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$raiz/build/debug}
programa=$build/crediario
runner=$build/tests/cenario
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }
[ -x "$programa" ] && [ -x "$runner" ] || { echo "build $build first"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/logs" "$tmp/cenarios"
# valgrind's log goes to a descriptor opened here, high above the standard
# ones: a log file valgrind opened itself would take a standard descriptor a
# scenario has closed, and receive the program's output.
cat > "$tmp/crediario" <<FIM
#!/bin/sh
exec 9>"$tmp/logs/\$\$.log"
exec valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \\
  --errors-for-leak-kinds=definite,indirect --track-origins=yes \\
  --log-fd=9 "$programa" "\$@"
FIM
chmod +x "$tmp/crediario"

falhas=0
total=0
for cenario in "$raiz"/tests/cenarios/*/; do
  nome=$(basename "$cenario")
  # Scenarios without expected files only hold check-mode findings: run those
  # in check mode, the others both ways.
  modos="--verificacao"
  [ -d "$cenario/expected" ] && modos="normal --verificacao"
  [ -f "$cenario/argumentos" ] && modos="normal"
  for modo in $modos; do
  total=$((total + 1))
  opcao=""
  [ "$modo" = "--verificacao" ] && opcao="--verificacao"
  if "$runner" $opcao "$tmp/crediario" "$cenario" "$tmp/cenarios" > "$tmp/saida" 2>&1; then
    echo "ok      $nome $opcao"
  else
    echo "FAILED  $nome $opcao"
    cat "$tmp/saida"
    falhas=$((falhas + 1))
  fi
  done
done
for log in "$tmp"/logs/*.log; do
  if [ -s "$log" ]; then
    echo "--- valgrind report ($log):"
    cat "$log"
    falhas=$((falhas + 1))
  fi
done
echo "$total scenario runs under valgrind, $falhas problems"
[ "$falhas" -eq 0 ]
