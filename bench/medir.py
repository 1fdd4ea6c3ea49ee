#!/usr/bin/env python3
"""Benchmark harness for crediario: generates a data set for each size, runs
the release binary of crediario and the floor program (piso) on it, each in a
scratch copy of the data, and prints a Markdown table of wall, user and
system time, peak resident memory, operations per second, input MB per
second and the ratio of crediario's wall time to the floor's.

It builds nothing: pass the paths of both binaries, e.g.
    cmake --preset release && cmake --build --preset release
    python3 bench/medir.py build/release/crediario build/release/bench/piso

Sizes: for N clients, M = N/100 stores, P = N/10 blocked CPFs and a script
of D = 365 days of K = N/1000 operations, so that each step of ten times the
clients is ten times every part of the workload (N = 1,000,000 gives
M = 10,000, P = 100,000, K = 1,000).
"""

import argparse
import collections
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gerar  # noqa: E402

ENTRADAS = ("arquivo_entrada.txt", "arquivo_clientes.txt", "arquivo_lojas.txt",
            "arquivo_pcf.txt", "arquivo_ex_clientes.txt", "arquivo_saida.txt")


def parametros(n, dias):
    return gerar.parametros(n, dias)


def preparar_dados(trabalho, n, dias, semente):
    p = parametros(n, dias)
    pasta = os.path.join(trabalho, "dados-%d" % n)
    marca = os.path.join(pasta, "PARAMETROS")
    desejado = repr(sorted(p.items())) + " semente=%d\n" % semente
    if os.path.exists(marca) and open(marca).read() == desejado:
        return pasta, p
    shutil.rmtree(pasta, ignore_errors=True)
    t = time.perf_counter()
    gerar.gerar(pasta, semente=semente, **p)
    with open(marca, "w") as f:
        f.write(desejado)
    print("  generated %s in %.1f s" % (pasta, time.perf_counter() - t), file=sys.stderr)
    return pasta, p


def copiar_entradas(dados, destino):
    shutil.rmtree(destino, ignore_errors=True)
    os.makedirs(destino)
    for nome in ENTRADAS:
        shutil.copyfile(os.path.join(dados, nome), os.path.join(destino, nome))


def executar(argv, pasta, console):
    """Runs argv in `pasta`; returns wall, user, sys seconds and peak RSS bytes."""
    with open(console, "wb") as saida:
        t0 = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=pasta, stdout=saida, stdin=subprocess.DEVNULL)
        _, status, uso = os.wait4(proc.pid, 0)
        parede = time.perf_counter() - t0
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit("%s exited with %d in %s" % (argv[0], proc.returncode, pasta))
    return {"parede": parede, "usuario": uso.ru_utime, "sistema": uso.ru_stime,
            "rss": uso.ru_maxrss * 1024}


def escrever_plano(pasta, console, caminho):
    """The floor's plan, from the working directory of a real run."""
    faturas = []
    with open(os.path.join(pasta, "arquivo_saida.txt"), "rb") as f:
        for linha in f:
            if linha.startswith(b"Emitir Fatura Mensal: "):
                faturas.append(linha.rsplit(b" ", 1)[1].strip())
    por_cpf = collections.Counter(faturas)
    tamanho = {}
    arquivos = []
    with os.scandir(pasta) as it:
        for ent in it:
            if ent.name.endswith(".txt") and not ent.name.startswith("arquivo_"):
                cpf = ent.name[:-4].encode()
                arquivos.append(cpf)
                tamanho[cpf] = ent.stat().st_size
    feitos = collections.Counter()
    linhas = [b"saida %d" % os.path.getsize(os.path.join(pasta, "arquivo_saida.txt")),
              b"console %d" % os.path.getsize(console),
              b"clientes %d" % os.path.getsize(os.path.join(pasta, "arquivo_clientes.txt")),
              b"lojas %d" % os.path.getsize(os.path.join(pasta, "arquivo_lojas.txt")),
              b"arquivos %d" % len(arquivos)]
    linhas.extend(arquivos)
    linhas.append(b"faturas %d" % len(faturas))
    for cpf in faturas:
        # The statement file's bytes, spread over its invoices.
        k, total = por_cpf[cpf], tamanho.get(cpf, 0)
        bytes_ = total // k + (1 if feitos[cpf] < total % k else 0)
        feitos[cpf] += 1
        linhas.append(b"%s %d" % (cpf, bytes_))
    with open(caminho, "wb") as f:
        f.write(b"\n".join(linhas) + b"\n")
    return len(arquivos), len(faturas)


def bytes_da_pasta(pasta):
    """Number of files and total bytes in a run's directory."""
    n = total = 0
    with os.scandir(pasta) as it:
        for ent in it:
            n += 1
            total += ent.stat().st_size
    return n, total


def mediana(medidas, chave):
    return statistics.median(m[chave] for m in medidas)


def medir(args):
    trabalho = os.path.abspath(args.trabalho)
    os.makedirs(trabalho, exist_ok=True)
    crediario = os.path.abspath(args.crediario)
    piso = os.path.abspath(args.piso)
    linhas = []
    for n in args.clientes:
        print("N = %d" % n, file=sys.stderr)
        dados, p = preparar_dados(trabalho, n, args.dias, args.semente)
        entrada = sum(os.path.getsize(os.path.join(dados, f)) for f in ENTRADAS)
        ops = p["dias"] * p["operacoes"]
        reais, pisos = [], []
        plano = os.path.join(trabalho, "plano-%d.txt" % n)
        for r in range(args.repeticoes):
            pasta = os.path.join(trabalho, "run-%d-crediario" % n)
            console = os.path.join(trabalho, "console-%d-crediario.txt" % n)
            copiar_entradas(dados, pasta)
            reais.append(executar([crediario], pasta, console))
            if r == 0:
                arquivos, faturas = escrever_plano(pasta, console, plano)
                esperado = bytes_da_pasta(pasta)
            if not args.manter:
                shutil.rmtree(pasta)
            pasta_piso = os.path.join(trabalho, "run-%d-piso" % n)
            copiar_entradas(dados, pasta_piso)
            pisos.append(executar([piso, plano], pasta_piso,
                                  os.path.join(trabalho, "console-%d-piso.txt" % n)))
            if bytes_da_pasta(pasta_piso) != esperado:
                raise SystemExit("floor wrote %s (files, bytes), crediario %s" % (
                    bytes_da_pasta(pasta_piso), esperado))
            if not args.manter:
                shutil.rmtree(pasta_piso)
            print("  run %d: crediario %.2f s, floor %.2f s" % (
                r + 1, reais[-1]["parede"], pisos[-1]["parede"]), file=sys.stderr)
        parede = mediana(reais, "parede")
        parede_piso = mediana(pisos, "parede")
        rss = max(m["rss"] for m in reais)
        linhas.append({
            "n": n, "p": p, "ops": ops, "entrada": entrada, "parede": parede,
            "usuario": mediana(reais, "usuario"), "sistema": mediana(reais, "sistema"),
            "rss": rss, "piso": parede_piso, "rss_piso": max(m["rss"] for m in pisos),
            "usuario_piso": mediana(pisos, "usuario"), "sistema_piso": mediana(pisos, "sistema"),
            "arquivos": arquivos, "faturas": faturas})
    return linhas


def tabela(linhas):
    mb = 1e6
    out = ["| N clients | M stores | P blocked | ops (D x K) | input MB | statement files | "
           "invoices | wall s | user s | sys s | off-CPU s | peak RSS MB | RSS / input | ops/s | "
           "input MB/s | floor wall s (user/sys) | wall / floor | time vs N/10 |",
           "|" + "---:|" * 18]
    anterior = None
    for l in linhas:
        p = l["p"]
        escala = ("%.1fx" % (l["parede"] / anterior["parede"])
                  if anterior and l["n"] == 10 * anterior["n"] else "")
        out.append(
            "| %s | %s | %s | %s (%d x %d) | %.1f | %s | %s | %.2f | %.2f | %.2f | %.2f | %.0f | "
            "%.2f | "
            "%s | %.1f | %.2f (%.2f/%.2f) | %.2f | %s |" % (
                format(l["n"], ","), format(p["lojas"], ","), format(p["pcf"], ","),
                format(l["ops"], ","), p["dias"], p["operacoes"], l["entrada"] / mb,
                format(l["arquivos"], ","), format(l["faturas"], ","),
                l["parede"], l["usuario"], l["sistema"],
                max(0.0, l["parede"] - l["usuario"] - l["sistema"]), l["rss"] / mb,
                l["rss"] / max(1, l["entrada"]), format(int(l["ops"] / l["parede"]), ","),
                l["entrada"] / mb / l["parede"], l["piso"], l["usuario_piso"],
                l["sistema_piso"], l["parede"] / l["piso"], escala))
        anterior = l
    return "\n".join(out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("crediario", help="path of the release crediario binary")
    ap.add_argument("piso", help="path of the floor binary (bench/piso)")
    ap.add_argument("--clientes", type=lambda s: [int(x) for x in s.split(",")],
                    default=[10000, 100000, 1000000], help="comma-separated sizes N")
    ap.add_argument("--dias", type=int, default=gerar.DIAS)
    ap.add_argument("--repeticoes", type=int, default=1, help="runs per size (median)")
    ap.add_argument("--semente", type=int, default=gerar.SEMENTE)
    ap.add_argument("--trabalho", default="/tmp/crediario-bench",
                    help="scratch directory for data and runs")
    ap.add_argument("--manter", action="store_true", help="keep the run directories")
    args = ap.parse_args(argv)
    linhas = medir(args)
    print(tabela(linhas))
    return 0


if __name__ == "__main__":
    sys.exit(main())
