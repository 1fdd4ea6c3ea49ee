#!/usr/bin/env python3
"""Benchmark harness for crediario: generates a data set for each size, runs
the release binary of crediario and the floor program (piso) on it, each in a
scratch copy of the data, on each file system given, and prints two Markdown
tables: the workloads, and the runs (wall, user and system time, time off the
CPU, peak resident memory, operations per second, input MB per second and the
ratio of crediario's wall time to the floor's).

It builds nothing: pass the paths of both binaries, e.g.
    cmake --preset release && cmake --build --preset release
    python3 bench/medir.py build/release/crediario build/release/bench/piso

Sizes: for N clients, M = N/100 stores, P = N/10 blocked CPFs and a script
of D = 365 days of K = N/1000 operations, so that each step of ten times the
clients is ten times every part of the workload (N = 1,000,000 gives
M = 10,000, P = 100,000, K = 1,000).

File systems: each --trabalho directory holds its data sets and runs; by
default one on tmpfs (/dev/shm) and one on the disk the repository lives on
(scratch/bench in the repository, which git ignores). Each row names the file
system type of its directory.

Each repetition runs, one after the other and after a sync: crediario as it
is (its worker threads sized from the cores), crediario with one worker thread
(CREDIARIO_TRABALHADORES=1; --sem-um-trabalhador leaves it out), then the
floor. Figures are medians over the repetitions; where a target speaks of
every run the table also gives the worst run: the longest wall time, the
longest time off the CPU and the highest ratio of a run to the floor run of
the same repetition. Off-CPU time is wall - (user + system): with one thread
at work it is the time the run was blocked or waiting for a CPU; with several
it is a lower bound of the time when none of them was on a CPU. Peak RSS is
the highest of the default runs. The one-worker run must leave exactly as many
files and bytes as the default run, and the floor too.
"""

import argparse
import collections
import json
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

RAIZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRABALHO_TMPFS = "/dev/shm/crediario-bench"
TRABALHO_DISCO = os.path.join(RAIZ, "scratch", "bench")
VARIAVEL_TRABALHADORES = "CREDIARIO_TRABALHADORES"
TEMPO = "/usr/bin/time"  # GNU time (Debian's package "time")


def parametros(n, dias):
    return gerar.parametros(n, dias)


def preparar_dados(trabalho, n, dias, semente, outros=()):
    """The data set of size n in `trabalho`: kept if its parameters match,
    else copied from one of the `outros` work directories that has it, else
    generated."""
    p = parametros(n, dias)
    desejado = repr(sorted(p.items())) + " semente=%d\n" % semente

    def pronto(pasta):
        marca = os.path.join(pasta, "PARAMETROS")
        return os.path.exists(marca) and open(marca).read() == desejado

    pasta = os.path.join(trabalho, "dados-%d" % n)
    if pronto(pasta):
        return pasta, p
    shutil.rmtree(pasta, ignore_errors=True)
    t = time.perf_counter()
    for outro in outros:
        origem = os.path.join(outro, "dados-%d" % n)
        if pronto(origem):
            shutil.copytree(origem, pasta)
            print("  copied %s to %s in %.1f s" % (origem, pasta, time.perf_counter() - t),
                  file=sys.stderr)
            return pasta, p
    gerar.gerar(pasta, semente=semente, **p)
    with open(os.path.join(pasta, "PARAMETROS"), "w") as f:
        f.write(desejado)
    print("  generated %s in %.1f s" % (pasta, time.perf_counter() - t), file=sys.stderr)
    return pasta, p


def sistema_de_arquivos(caminho):
    """The type of the file system holding `caminho` (its longest mount point)."""
    caminho = os.path.realpath(caminho)
    melhor, tipo = "", "?"
    try:
        with open("/proc/self/mounts") as f:
            for linha in f:
                campos = linha.split()
                ponto = campos[1].replace("\\040", " ")
                dentro = caminho == ponto or caminho.startswith(ponto.rstrip("/") + "/")
                if dentro and len(ponto) >= len(melhor):
                    melhor, tipo = ponto, campos[2]
    except OSError:
        pass
    return tipo


def copiar_entradas(dados, destino):
    shutil.rmtree(destino, ignore_errors=True)
    os.makedirs(destino)
    for nome in ENTRADAS:
        shutil.copyfile(os.path.join(dados, nome), os.path.join(destino, nome))


def executar(argv, pasta, console, trabalhadores=None):
    """Runs argv in `pasta` after a sync (so that the writeback of what came
    before stays out of the timing), with CREDIARIO_TRABALHADORES set to
    `trabalhadores` or unset; returns wall, user, sys and off-CPU seconds,
    voluntary context switches and peak RSS bytes.

    The run is started by GNU time, which reports its peak RSS: a process
    started from this one directly would report this interpreter's own peak
    (its memory before the exec counts in the child's maximum)."""
    ambiente = dict(os.environ)
    ambiente.pop(VARIAVEL_TRABALHADORES, None)
    if trabalhadores is not None:
        ambiente[VARIAVEL_TRABALHADORES] = str(trabalhadores)
    relatorio = console + ".rusage"
    os.sync()
    with open(console, "wb") as saida:
        t0 = time.perf_counter()
        proc = subprocess.Popen([TEMPO, "-o", relatorio, "-f", "%M %w"] + argv, cwd=pasta,
                                stdout=saida, stdin=subprocess.DEVNULL, env=ambiente)
        _, status, uso = os.wait4(proc.pid, 0)
        parede = time.perf_counter() - t0
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit("%s exited with %d in %s" % (argv[0], proc.returncode, pasta))
    with open(relatorio) as f:
        rss_kb, trocas = (int(x) for x in f.read().split()[-2:])
    os.remove(relatorio)
    # User and system time come from wait4 (microseconds; GNU time's own are
    # a few of them), the peak RSS and voluntary switches from GNU time.
    return {"parede": parede, "usuario": uso.ru_utime, "sistema": uso.ru_stime,
            "fora": max(0.0, parede - uso.ru_utime - uso.ru_stime),
            "trocas": trocas, "rss": rss_kb * 1024}


def tamanhos(pasta):
    """The size of every file of a directory, by name."""
    with os.scandir(pasta) as it:
        return {ent.name: ent.stat().st_size for ent in it}


def envelhecer(dados, destino, crediario):
    """A working directory in the state a run leaves it: the data set run
    once (untimed), so that every statement file exists and holds a run's
    invoices, as in a nightly batch after its first night."""
    marca = os.path.join(destino, "ENVELHECIDO")
    if os.path.exists(marca):
        return destino
    copiar_entradas(dados, destino)
    subprocess.run([crediario, "--quiet"], cwd=destino, stdout=subprocess.DEVNULL, check=True)
    with open(marca, "w") as f:
        f.write(dados + "\n")
    return destino


def copiar_pasta(origem, destino):
    shutil.rmtree(destino, ignore_errors=True)
    shutil.copytree(origem, destino, ignore=shutil.ignore_patterns("ENVELHECIDO"))


def escrever_plano(pasta, console, caminho, antes=None):
    """The floor's plan, from the working directory of a real run; `antes`,
    the sizes of the files before it (nothing: the data set alone), so that
    only what the run appended is replayed."""
    antes = antes or {}
    faturas = []
    with open(os.path.join(pasta, "arquivo_saida.txt"), "rb") as f:
        # Only what this run appended to the log.
        f.seek(antes.get("arquivo_saida.txt", 0))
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
                depois = ent.stat().st_size
                # A file that shrank was emptied by a registration: what it
                # holds now is all this run's.
                cresceu = depois - antes.get(ent.name, 0)
                tamanho[cpf] = cresceu if cresceu >= 0 else depois
    feitos = collections.Counter()
    saida = os.path.getsize(os.path.join(pasta, "arquivo_saida.txt"))
    linhas = [b"saida %d" % (saida - antes.get("arquivo_saida.txt", 0)),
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


def resumo(medidas, pisos):
    """Medians and worst runs of one kind of run; the ratio of each run to
    the floor run of its repetition."""
    razoes = [m["parede"] / p["parede"] for m, p in zip(medidas, pisos)]
    return {"parede": mediana(medidas, "parede"), "parede_pior": max(m["parede"] for m in medidas),
            "usuario": mediana(medidas, "usuario"), "sistema": mediana(medidas, "sistema"),
            "fora": mediana(medidas, "fora"), "fora_pior": max(m["fora"] for m in medidas),
            "rss": max(m["rss"] for m in medidas),
            "razao": statistics.median(razoes), "razao_pior": max(razoes)}


def medir_em(args, trabalho, outros, n, crediario, piso):
    """The runs of size n in one work directory."""
    dados, p = preparar_dados(trabalho, n, args.dias, args.semente, outros)
    entrada = sum(os.path.getsize(os.path.join(dados, f)) for f in ENTRADAS)
    antes = None
    if args.estavel:
        # Every run starts from the directory one run leaves: statement
        # files that exist, master files as that run saved them.
        dados = envelhecer(dados, os.path.join(trabalho, "envelhecido-%d" % n), crediario)
        antes = tamanhos(dados)
        antes.pop("ENVELHECIDO", None)
        entrada = sum(os.path.getsize(os.path.join(dados, f)) for f in ENTRADAS)
    preparar = copiar_pasta if args.estavel else copiar_entradas
    reais, umas, pisos = [], [], []
    plano = os.path.join(trabalho, "plano-%d.txt" % n)
    esperado = None
    tipos = [("crediario", None, reais)]
    if not args.sem_um_trabalhador:
        tipos.append(("um", 1, umas))
    for r in range(args.repeticoes):
        for rotulo, trabalhadores, destino in tipos:
            pasta = os.path.join(trabalho, "run-%d-%s" % (n, rotulo))
            console = os.path.join(trabalho, "console-%d-%s.txt" % (n, rotulo))
            preparar(dados, pasta)
            destino.append(executar([crediario], pasta, console, trabalhadores))
            if esperado is None:
                arquivos, faturas = escrever_plano(pasta, console, plano, antes)
                esperado = bytes_da_pasta(pasta)
            elif bytes_da_pasta(pasta) != esperado:
                raise SystemExit("%s run wrote %s (files, bytes), the first run %s" % (
                    rotulo, bytes_da_pasta(pasta), esperado))
            if not args.manter:
                shutil.rmtree(pasta)
        pasta_piso = os.path.join(trabalho, "run-%d-piso" % n)
        preparar(dados, pasta_piso)
        pisos.append(executar([piso, plano], pasta_piso,
                              os.path.join(trabalho, "console-%d-piso.txt" % n)))
        if bytes_da_pasta(pasta_piso) != esperado:
            # From an aged directory the floor cannot empty the statement
            # files that registrations empty: it only appends.
            if not args.estavel:
                raise SystemExit("floor wrote %s (files, bytes), crediario %s" % (
                    bytes_da_pasta(pasta_piso), esperado))
            print("  (the floor appends to statement files the run emptied: %s against %s)" % (
                bytes_da_pasta(pasta_piso), esperado), file=sys.stderr)
        if not args.manter:
            shutil.rmtree(pasta_piso)
        print("  run %d: crediario %.2f s (off-CPU %.2f s, %d switches)%s, floor %.2f s" % (
            r + 1, reais[-1]["parede"], reais[-1]["fora"], reais[-1]["trocas"],
            ", one worker %.2f s (off-CPU %.2f s)" % (umas[-1]["parede"], umas[-1]["fora"])
            if umas else "", pisos[-1]["parede"]), file=sys.stderr)
    return {
        "n": n, "p": p, "ops": p["dias"] * p["operacoes"], "entrada": entrada,
        "estavel": bool(args.estavel),
        "sistema_arquivos": sistema_de_arquivos(trabalho), "trabalho": trabalho,
        "arquivos": arquivos, "faturas": faturas,
        "crediario": resumo(reais, pisos), "um": resumo(umas, pisos) if umas else None,
        "piso": {"parede": mediana(pisos, "parede"), "usuario": mediana(pisos, "usuario"),
                 "sistema": mediana(pisos, "sistema"), "rss": max(m["rss"] for m in pisos)},
        "execucoes": {"crediario": reais, "um": umas, "piso": pisos}}


def medir(args):
    crediario = os.path.abspath(args.crediario)
    piso = os.path.abspath(args.piso)
    trabalhos = [os.path.abspath(t) for t in args.trabalho]
    linhas = []
    for trabalho in trabalhos:
        os.makedirs(trabalho, exist_ok=True)
        outros = [t for t in trabalhos if t != trabalho]
        for n in args.clientes:
            print("N = %d in %s (%s)" % (n, trabalho, sistema_de_arquivos(trabalho)),
                  file=sys.stderr)
            linhas.append(medir_em(args, trabalho, outros, n, crediario, piso))
    return linhas


def tabela_cargas(linhas):
    out = ["| N clients | M stores | P blocked | ops (D x K) | input MB | statement files | "
           "invoices |",
           "|" + "---:|" * 7]
    vistos = set()
    for l in linhas:
        if l["n"] in vistos:
            continue
        vistos.add(l["n"])
        p = l["p"]
        out.append("| %s | %s | %s | %s (%d x %d) | %.1f | %s | %s |" % (
            format(l["n"], ","), format(p["lojas"], ","), format(p["pcf"], ","),
            format(l["ops"], ","), p["dias"], p["operacoes"], l["entrada"] / 1e6,
            format(l["arquivos"], ","), format(l["faturas"], ",")))
    return "\n".join(out)


def tabela_execucoes(linhas):
    mb = 1e6
    out = ["| N clients | file system | wall s (median / worst) | one worker wall s | user s | "
           "sys s | off-CPU s (median / worst) | one worker off-CPU s | peak RSS MB | "
           "RSS / input | ops/s | input MB/s | floor wall s (user/sys) | "
           "wall / floor (median / worst) | one worker / floor | time vs N/10 |",
           "|---:|:---|" + "---:|" * 14]
    anterior = {}
    for l in linhas:
        c, u, f = l["crediario"], l["um"], l["piso"]
        a = anterior.get(l["trabalho"])
        escala = ("%.1fx" % (c["parede"] / a["crediario"]["parede"])
                  if a and l["n"] == 10 * a["n"] else "")
        out.append(
            "| %s | %s | %.2f / %.2f | %s | %.2f | %.2f | %.2f / %.2f | %s | %.0f | %.2f | %s | "
            "%.1f | %.2f (%.2f/%.2f) | %.2f / %.2f | %s | %s |" % (
                format(l["n"], ","), l["sistema_arquivos"], c["parede"], c["parede_pior"],
                "%.2f" % u["parede"] if u else "", c["usuario"], c["sistema"], c["fora"],
                c["fora_pior"], "%.2f" % u["fora"] if u else "", c["rss"] / mb,
                c["rss"] / max(1, l["entrada"]), format(int(l["ops"] / c["parede"]), ","),
                l["entrada"] / mb / c["parede"], f["parede"], f["usuario"], f["sistema"],
                c["razao"], c["razao_pior"], "%.2f" % u["razao"] if u else "", escala))
        anterior[l["trabalho"]] = l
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
    ap.add_argument("--trabalho", action="append",
                    help="scratch directory for data and runs, one per file system to measure "
                    "(repeatable; default: %s and %s)" % (TRABALHO_TMPFS, TRABALHO_DISCO))
    ap.add_argument("--sem-um-trabalhador", action="store_true",
                    help="leave out the runs with one worker thread")
    ap.add_argument("--manter", action="store_true", help="keep the run directories")
    ap.add_argument("--json", help="also write every run's figures to this file")
    ap.add_argument("--estavel", action="store_true",
                    help="start every run from the directory a first run leaves (every "
                    "statement file exists), as a nightly batch after its first night; "
                    "without it, from the data set alone (every statement file created)")
    args = ap.parse_args(argv)
    if not os.access(TEMPO, os.X_OK):
        raise SystemExit("%s (GNU time) is needed for the peak RSS of each run" % TEMPO)
    if not args.trabalho:
        args.trabalho = ([TRABALHO_TMPFS] if os.path.isdir("/dev/shm") else []) + [TRABALHO_DISCO]
    linhas = medir(args)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(linhas, f, indent=1)
    print(tabela_cargas(linhas))
    print()
    print(tabela_execucoes(linhas))
    return 0


if __name__ == "__main__":
    sys.exit(main())
