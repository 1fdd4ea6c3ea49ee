#!/usr/bin/env python3
"""The commit beside another program's writes: runs crediario on a copy of a
working directory, once after a sync (nothing else dirty on the file
system) and once just after another process has written a large file to the
same file system without syncing it, alternating, and reports the run's
commit seconds (segundos_confirmacao of the summary's JSON) and wall time
for each. A commit that syncs the whole file system waits for the other
program's data; one that syncs only what the run wrote does not.

    python3 bench/confirmacao_ao_lado.py build/release/crediario examples/loja \\
        --trabalho scratch/ao-lado --mib 2048 --repeticoes 3

The data directory is copied for each run (its statement files included);
the large file and the copies go under --trabalho, which must be on the file
system to measure, and are removed at the end.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time


def escrever_grande(caminho, mib):
    """Writes `mib` MiB to `caminho` without syncing, as another program would."""
    bloco = b"\0" * (1 << 20)
    with open(caminho, "wb") as f:
        for _ in range(mib):
            f.write(bloco)


def rodar(binario, dados, destino):
    if os.path.exists(destino):
        shutil.rmtree(destino)
    shutil.copytree(dados, destino, symlinks=True)
    inicio = time.monotonic()
    r = subprocess.run([binario, "--summary=json"], cwd=destino, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, check=False)
    parede = time.monotonic() - inicio
    resumo = None
    for linha in r.stderr.decode(errors="replace").splitlines():
        if linha.startswith("{"):
            resumo = json.loads(linha)
    if r.returncode != 0 or resumo is None:
        sys.exit(f"confirmacao_ao_lado: the run failed (status {r.returncode})")
    return resumo["segundos_confirmacao"], parede


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("crediario", help="path of the crediario binary")
    p.add_argument("dados", help="a working directory to copy for each run")
    p.add_argument("--trabalho", default="scratch/ao-lado",
                   help="scratch folder on the file system to measure")
    p.add_argument("--mib", type=int, default=2048, help="MiB the other program writes")
    p.add_argument("--repeticoes", type=int, default=3)
    a = p.parse_args()
    binario = os.path.abspath(a.crediario)
    os.makedirs(a.trabalho, exist_ok=True)
    grande = os.path.join(a.trabalho, "outro-programa.bin")
    destino = os.path.join(a.trabalho, "run")
    medidas = {"sozinho": [], "ao lado": []}
    try:
        for _ in range(a.repeticoes):
            os.sync()
            medidas["sozinho"].append(rodar(binario, a.dados, destino))
            os.sync()
            escrever_grande(grande, a.mib)
            medidas["ao lado"].append(rodar(binario, a.dados, destino))
            os.remove(grande)
            os.sync()
    finally:
        if os.path.exists(grande):
            os.remove(grande)
        if os.path.exists(destino):
            shutil.rmtree(destino)
    print(f"| commit | median commit s | worst commit s | median wall s |")
    print(f"|:--|--:|--:|--:|")
    for nome, m in medidas.items():
        confirmacoes = [c for c, _ in m]
        paredes = [w for _, w in m]
        print(f"| {nome} ({a.mib} MiB of another program's, unsynced)" if nome == "ao lado"
              else f"| {nome}", end="")
        print(f" | {statistics.median(confirmacoes):.3f} | {max(confirmacoes):.3f}"
              f" | {statistics.median(paredes):.3f} |")
    razao = statistics.median(c for c, _ in medidas["ao lado"]) / max(
        statistics.median(c for c, _ in medidas["sozinho"]), 1e-6)
    print(f"\ncommit beside / commit alone: {razao:.2f}x")


if __name__ == "__main__":
    main()
