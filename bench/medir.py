#!/usr/bin/env python3
"""Benchmark harness for crediario: generates a data set for each size, runs
the release binary of crediario, the floor program (piso) and the limit
program (limite) on it, each in a scratch copy of the data, on each file
system given, and prints three Markdown tables: the workloads, the runs
(wall, user and system time, time off the CPU, peak resident memory,
operations per second, input MB per second and the ratio of crediario's wall
time to the floor's), and the runs against the limit (the ratio of
crediario's wall time to the limit's, the commit's seconds and the limit's
sync apart, each one's phases, the day loop alone and the ratio of the run to
the larger of the limit and it).

The day loop alone (bench/aplicar, --sem-aplicar leaves it out) is the
least CPU a run needs: the run's in-order work (each operation applied, each
day billed, on a script already walked and read: the run walks it on a
thread of its own, ahead of the day loop) timed by the run's own summary
with every file of the directory the runs start from already in memory (the
whole run goes through the in-memory file system the tests use), medians of
--repeticoes runs.

It builds nothing: pass the paths of the binaries, e.g.
    cmake --preset release && cmake --build --preset release
    python3 bench/medir.py build/release/crediario build/release/bench/piso
(the limit is taken next to the floor unless --limite names it).

Sizes: for N clients, M = N/100 stores, P = N/10 blocked CPFs and a script
of D = 365 days of K = N/1000 operations, so that each step of ten times the
clients is ten times every part of the workload (N = 1,000,000 gives
M = 10,000, P = 100,000, K = 1,000). --lojas, --pcf and --operacoes set M, P
and K for every size instead (their data sets are kept apart).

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

The limit (bench/limite.cpp) is the least I/O that leaves the directory as
the run left it, on the run's threads: every byte the run reads read once,
one pass over the directory's names, each statement file of the end state
touched once (one write of all the run appended to it, a faccessat for one
the run did not touch, one create for one that was missing), the result log
in one write, the two atomic replaces and one syncfs (--limite-sync
fdatasync: an fdatasync of each file written instead). Its plan comes from
the first run of each series: what each statement file gained, whether its
inode changed (a file a registration emptied is written again from nothing)
and whether it was there before. It must leave the same names with the same
sizes as that run. crediario runs with --summary=json, whose
segundos_confirmacao (the commit: the statement files written, the syncfs,
the renames) and phases are reported beside the limit's own.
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


def parametros(n, dias, lojas=None, pcf=None, operacoes=None):
    """The workload of size n: gerar's ratios, but for the parts given."""
    p = gerar.parametros(n, dias)
    for chave, valor in (("lojas", lojas), ("pcf", pcf), ("operacoes", operacoes)):
        if valor is not None:
            p[chave] = valor
    return p


def rotulo_carga(n, p):
    """The name of a workload's files: the size, and the parts that differ
    from gerar's ratios (so that each data set keeps a directory of its own)."""
    padrao = gerar.parametros(n, p["dias"])
    rotulo = "%d" % n
    for chave, letra in (("lojas", "l"), ("pcf", "p"), ("operacoes", "k")):
        if p[chave] != padrao[chave]:
            rotulo += "-%s%d" % (letra, p[chave])
    return rotulo


def preparar_dados(trabalho, n, p, semente, outros=()):
    """The data set of workload p in `trabalho`: kept if its parameters match,
    else copied from one of the `outros` work directories that has it, else
    generated."""
    desejado = repr(sorted(p.items())) + " semente=%d\n" % semente

    def pronto(pasta):
        marca = os.path.join(pasta, "PARAMETROS")
        return os.path.exists(marca) and open(marca).read() == desejado

    pasta = os.path.join(trabalho, "dados-%s" % rotulo_carga(n, p))
    if pronto(pasta):
        return pasta
    shutil.rmtree(pasta, ignore_errors=True)
    t = time.perf_counter()
    for outro in outros:
        origem = os.path.join(outro, "dados-%s" % rotulo_carga(n, p))
        if pronto(origem):
            shutil.copytree(origem, pasta)
            print("  copied %s to %s in %.1f s" % (origem, pasta, time.perf_counter() - t),
                  file=sys.stderr)
            return pasta
    gerar.gerar(pasta, semente=semente, **p)
    with open(os.path.join(pasta, "PARAMETROS"), "w") as f:
        f.write(desejado)
    print("  generated %s in %.1f s" % (pasta, time.perf_counter() - t), file=sys.stderr)
    return pasta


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
    voluntary context switches, peak RSS bytes and the last JSON object the
    program wrote on its standard error ("json", None if none: crediario's
    --summary=json, limite's --fases), which goes to a file beside `console`.

    The run is started by GNU time, which reports its peak RSS: a process
    started from this one directly would report this interpreter's own peak
    (its memory before the exec counts in the child's maximum)."""
    ambiente = dict(os.environ)
    ambiente.pop(VARIAVEL_TRABALHADORES, None)
    if trabalhadores is not None:
        ambiente[VARIAVEL_TRABALHADORES] = str(trabalhadores)
    relatorio = console + ".rusage"
    caminho_erros = console + ".stderr"
    os.sync()
    with open(console, "wb") as saida, open(caminho_erros, "wb") as erros:
        t0 = time.perf_counter()
        proc = subprocess.Popen([TEMPO, "-o", relatorio, "-f", "%M %w"] + argv, cwd=pasta,
                                stdout=saida, stderr=erros, stdin=subprocess.DEVNULL,
                                env=ambiente)
        _, status, uso = os.wait4(proc.pid, 0)
        parede = time.perf_counter() - t0
    with open(caminho_erros, "rb") as f:
        texto_erros = f.read().decode("utf-8", "replace")
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.stderr.write(texto_erros)
        raise SystemExit("%s exited with %d in %s" % (argv[0], proc.returncode, pasta))
    with open(relatorio) as f:
        rss_kb, trocas = (int(x) for x in f.read().split()[-2:])
    os.remove(relatorio)
    objeto = None
    for linha in reversed(texto_erros.splitlines()):
        if linha.startswith("{"):
            objeto = json.loads(linha)
            break
    # User and system time come from wait4 (microseconds; GNU time's own are
    # a few of them), the peak RSS and voluntary switches from GNU time.
    return {"parede": parede, "usuario": uso.ru_utime, "sistema": uso.ru_stime,
            "fora": max(0.0, parede - uso.ru_utime - uso.ru_stime),
            "trocas": trocas, "rss": rss_kb * 1024, "json": objeto}


def tamanhos(pasta):
    """The size of every file of a directory, by name."""
    with os.scandir(pasta) as it:
        return {ent.name: ent.stat().st_size for ent in it}


def e_fatura(nome):
    """A statement file's name (the run's own files start with arquivo_)."""
    return nome.endswith(".txt") and not nome.startswith("arquivo_")


def inodes_das_faturas(pasta):
    """The inode of every statement file of a directory, by name, from the
    directory's entries alone (no stat)."""
    with os.scandir(pasta) as it:
        return {ent.name: ent.inode() for ent in it if e_fatura(ent.name)}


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
            if e_fatura(ent.name):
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


def escrever_plano_limite(pasta, console, caminho, antes, inodes_antes):
    """The limit's plan, from the working directory of a real run: `antes`,
    the sizes of the files before it, and `inodes_antes`, the inodes of its
    statement files then (nothing: the data set alone). Each statement file
    of the end state is one that grew (what it gained is appended), one whose
    inode changed (a registration emptied it: what it holds is written from
    nothing), one that stayed as it was (only tested) or one that was missing
    (created with what it holds). Returns the counts of the four."""
    antes = antes or {}
    inodes_antes = inodes_antes or {}
    existentes, criados = [], []
    with os.scandir(pasta) as it:
        for ent in it:
            if not e_fatura(ent.name):
                continue
            st = ent.stat(follow_symlinks=False)
            if ent.name not in inodes_antes:
                criados.append((ent.name, st.st_size))
                continue
            cresceu = st.st_size - antes[ent.name]
            if st.st_ino != inodes_antes[ent.name] or cresceu < 0:
                existentes.append((inodes_antes[ent.name], ent.name, "t", st.st_size))
            elif cresceu > 0:
                existentes.append((inodes_antes[ent.name], ent.name, "a", cresceu))
            else:
                existentes.append((inodes_antes[ent.name], ent.name, "i", 0))
    sumidos = len(inodes_antes) - len(existentes)
    if sumidos:
        raise SystemExit("the run removed %d statement files: the limit only writes" % sumidos)
    # Existing files in inode order (their creation order, the registry's),
    # the creations by name.
    existentes.sort()
    criados.sort()
    linhas = ["console %d" % os.path.getsize(console),
              "saida %d" % (os.path.getsize(os.path.join(pasta, "arquivo_saida.txt"))
                            - antes.get("arquivo_saida.txt", 0)),
              "clientes %d" % os.path.getsize(os.path.join(pasta, "arquivo_clientes.txt")),
              "lojas %d" % os.path.getsize(os.path.join(pasta, "arquivo_lojas.txt")),
              "existentes %d" % len(existentes)]
    linhas.extend("%s %s %d" % (nome, tipo, n) for _, nome, tipo, n in existentes)
    linhas.append("criados %d" % len(criados))
    linhas.extend("%s %d" % c for c in criados)
    with open(caminho, "w") as f:
        f.write("\n".join(linhas) + "\n")
    contagem = collections.Counter(tipo for _, _, tipo, _ in existentes)
    return {"anexados": contagem["a"], "recomecados": contagem["t"], "intactos": contagem["i"],
            "criados": len(criados)}


def bytes_da_pasta(pasta, medidos=None):
    """Number of files and total bytes in a run's directory (or of the sizes
    tamanhos() has just measured there)."""
    if medidos is None:
        medidos = tamanhos(pasta)
    return len(medidos), sum(medidos.values())


def mediana(medidas, chave):
    return statistics.median(m[chave] for m in medidas)


def resumo(medidas, pisos, limites=None):
    """Medians and worst runs of one kind of run; the ratio of each run to
    the floor run of its repetition, and to the limit run if there is one;
    from crediario's summary, the commit's seconds and the phases'."""
    razoes = [m["parede"] / p["parede"] for m, p in zip(medidas, pisos)]
    r = {"parede": mediana(medidas, "parede"), "parede_pior": max(m["parede"] for m in medidas),
         "usuario": mediana(medidas, "usuario"), "sistema": mediana(medidas, "sistema"),
         "fora": mediana(medidas, "fora"), "fora_pior": max(m["fora"] for m in medidas),
         "rss": max(m["rss"] for m in medidas),
         "razao": statistics.median(razoes), "razao_pior": max(razoes)}
    if limites:
        razoes = [m["parede"] / lim["parede"] for m, lim in zip(medidas, limites)]
        r["razao_limite"] = statistics.median(razoes)
        r["razao_limite_pior"] = max(razoes)
    resumos = [m["json"] for m in medidas if m.get("json")]
    if len(resumos) == len(medidas):
        confirmacoes = [j["segundos_confirmacao"] for j in resumos]
        r["confirmacao"] = statistics.median(confirmacoes)
        r["confirmacao_pior"] = max(confirmacoes)
        r["fases"] = {k: statistics.median(j["fases"][k] for j in resumos)
                      for k in resumos[0]["fases"]}
    return r


def resumo_limite(limites):
    """Medians and worst runs of the limit, its phases' medians."""
    return {"parede": mediana(limites, "parede"),
            "parede_pior": max(m["parede"] for m in limites),
            "usuario": mediana(limites, "usuario"), "sistema": mediana(limites, "sistema"),
            "rss": max(m["rss"] for m in limites),
            "fases": {k: statistics.median(m["json"][k] for m in limites)
                      for k in limites[0]["json"] if isinstance(limites[0]["json"][k], float)},
            "sync": limites[0]["json"]["sync"],
            "trabalhadores": limites[0]["json"]["trabalhadores"]}


def medir_aplicar(aplicar, dados, repeticoes):
    """The day loop alone (bench/aplicar) on the directory the runs start
    from, every file in memory: its medians, as it prints them."""
    saida = subprocess.run([aplicar, dados, str(max(1, repeticoes))], stdout=subprocess.PIPE,
                           check=True).stdout
    return json.loads(saida)


def medir_em(args, trabalho, outros, n, crediario, piso, limite, aplicar=None):
    """The runs of size n in one work directory."""
    p = parametros(n, args.dias, args.lojas, args.pcf, args.operacoes)
    carga = rotulo_carga(n, p)
    dados = preparar_dados(trabalho, n, p, args.semente, outros)
    entrada = sum(os.path.getsize(os.path.join(dados, f)) for f in ENTRADAS)
    antes = None
    if args.estavel:
        # Every run starts from the directory one run leaves: statement
        # files that exist, master files as that run saved them.
        dados = envelhecer(dados, os.path.join(trabalho, "envelhecido-%s" % carga), crediario)
        antes = tamanhos(dados)
        antes.pop("ENVELHECIDO", None)
        entrada = sum(os.path.getsize(os.path.join(dados, f)) for f in ENTRADAS)
    preparar = copiar_pasta if args.estavel else copiar_entradas
    if aplicar:
        print("  the day loop alone, in memory (bench/aplicar)...", file=sys.stderr)
    em_memoria = medir_aplicar(aplicar, dados, args.repeticoes) if aplicar else None
    # An older build without the JSON summary runs as it is (no commit or
    # phases then).
    ajuda = subprocess.run([crediario, "--help"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT).stdout
    resumo_json = ["--summary=json"] if b"--summary" in ajuda else []
    reais, umas, pisos, limites = [], [], [], []
    plano = os.path.join(trabalho, "plano-%s.txt" % carga)
    plano_limite = os.path.join(trabalho, "plano-limite-%s.txt" % carga)
    esperado = esperados = destinos = None
    tipos = [("crediario", None, reais)]
    if not args.sem_um_trabalhador:
        tipos.append(("um", 1, umas))
    for r in range(args.repeticoes):
        for rotulo, trabalhadores, destino in tipos:
            pasta = os.path.join(trabalho, "run-%s-%s" % (carga, rotulo))
            console = os.path.join(trabalho, "console-%s-%s.txt" % (carga, rotulo))
            preparar(dados, pasta)
            # The statement files' inodes before the first run, from the
            # directory's entries (the copy has just made them all warm).
            inodes_antes = inodes_das_faturas(pasta) if esperado is None else None
            destino.append(executar([crediario] + resumo_json, pasta, console,
                                    trabalhadores))
            if esperado is None:
                arquivos, faturas = escrever_plano(pasta, console, plano, antes)
                destinos = escrever_plano_limite(pasta, console, plano_limite, antes,
                                                 inodes_antes)
                esperados = tamanhos(pasta)
                esperado = bytes_da_pasta(pasta, esperados)
            elif (escrito := bytes_da_pasta(pasta)) != esperado:
                raise SystemExit("%s run wrote %s (files, bytes), the first run %s" % (
                    rotulo, escrito, esperado))
            if not args.manter:
                shutil.rmtree(pasta)
        if limite:
            pasta_limite = os.path.join(trabalho, "run-%s-limite" % carga)
            preparar(dados, pasta_limite)
            limites.append(executar([limite, "--fases", "--sync", args.limite_sync,
                                     plano_limite], pasta_limite,
                                    os.path.join(trabalho, "console-%s-limite.txt" % carga)))
            deixou = tamanhos(pasta_limite)
            if deixou != esperados:
                diferentes = sorted(k for k in set(deixou) | set(esperados)
                                    if deixou.get(k) != esperados.get(k))
                raise SystemExit("the limit left %d names with other sizes than the run "
                                 "(or missing), e.g. %s" % (len(diferentes), diferentes[:5]))
            if not args.manter:
                shutil.rmtree(pasta_limite)
        pasta_piso = os.path.join(trabalho, "run-%s-piso" % carga)
        preparar(dados, pasta_piso)
        pisos.append(executar([piso, plano], pasta_piso,
                              os.path.join(trabalho, "console-%s-piso.txt" % carga)))
        if (do_piso := bytes_da_pasta(pasta_piso)) != esperado:
            # From an aged directory the floor cannot empty the statement
            # files that registrations empty: it only appends.
            if not args.estavel:
                raise SystemExit("floor wrote %s (files, bytes), crediario %s" % (
                    do_piso, esperado))
            print("  (the floor appends to statement files the run emptied: %s against %s)" % (
                do_piso, esperado), file=sys.stderr)
        if not args.manter:
            shutil.rmtree(pasta_piso)
        confirmacao = (reais[-1]["json"] or {}).get("segundos_confirmacao")
        print("  run %d: crediario %.2f s (off-CPU %.2f s, %d switches%s)%s, floor %.2f s%s" % (
            r + 1, reais[-1]["parede"], reais[-1]["fora"], reais[-1]["trocas"],
            ", commit %.2f s" % confirmacao if confirmacao is not None else "",
            ", one worker %.2f s (off-CPU %.2f s)" % (umas[-1]["parede"], umas[-1]["fora"])
            if umas else "", pisos[-1]["parede"],
            ", limit %.2f s (sync %.2f s)" % (limites[-1]["parede"],
                                              limites[-1]["json"]["sincronizacao"])
            if limites else ""), file=sys.stderr)
    return {
        "n": n, "p": p, "carga": carga, "ops": p["dias"] * p["operacoes"], "entrada": entrada,
        "estavel": bool(args.estavel),
        "sistema_arquivos": sistema_de_arquivos(trabalho), "trabalho": trabalho,
        "arquivos": arquivos, "faturas": faturas, "destinos": destinos,
        "crediario": resumo(reais, pisos, limites),
        "um": resumo(umas, pisos, limites) if umas else None,
        "piso": {"parede": mediana(pisos, "parede"), "usuario": mediana(pisos, "usuario"),
                 "sistema": mediana(pisos, "sistema"), "rss": max(m["rss"] for m in pisos)},
        "limite": resumo_limite(limites) if limites else None,
        "aplicar": em_memoria,
        "execucoes": {"crediario": reais, "um": umas, "piso": pisos, "limite": limites}}


def medir(args):
    crediario = os.path.abspath(args.crediario)
    piso = os.path.abspath(args.piso)
    def ao_lado_do_piso(nome, dado, sem, o_que):
        """The program `nome` (the path given, else the one next to the floor),
        or None when left out."""
        if sem:
            return None
        caminho = os.path.abspath(dado or os.path.join(os.path.dirname(piso), nome))
        if not os.access(caminho, os.X_OK):
            raise SystemExit("no %s program at %s (build bench/%s, name it with --%s, or "
                             "leave it out with --sem-%s)" % (o_que, caminho, nome, nome, nome))
        return caminho

    limite = ao_lado_do_piso("limite", args.limite, args.sem_limite, "limit")
    aplicar = ao_lado_do_piso("aplicar", args.aplicar, args.sem_aplicar, "apply")
    trabalhos = [os.path.abspath(t) for t in args.trabalho]
    linhas = []
    for trabalho in trabalhos:
        os.makedirs(trabalho, exist_ok=True)
        outros = [t for t in trabalhos if t != trabalho]
        for n in args.clientes:
            print("N = %d in %s (%s)" % (n, trabalho, sistema_de_arquivos(trabalho)),
                  file=sys.stderr)
            linhas.append(medir_em(args, trabalho, outros, n, crediario, piso, limite, aplicar))
    return linhas


def tabela_cargas(linhas):
    out = ["| N clients | M stores | P blocked | ops (D x K) | input MB | statement files | "
           "invoices |",
           "|" + "---:|" * 7]
    vistos = set()
    for l in linhas:
        if l["carga"] in vistos:
            continue
        vistos.add(l["carga"])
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


def tabela_limite(linhas):
    """The runs against the limit: wall times and their ratio, the commit
    and the limit's sync apart, and each one's phases."""
    out = ["| N clients | M / P / K | data set | file system | wall s (median / worst) | "
           "commit s (median / worst) | limit wall s (median / worst) | limit statement files s | "
           "limit sync s | wall / limit (median / worst) | wall / floor (median / worst) | "
           "peak RSS / input | run phases s (read / files / days / save) | "
           "limit phases s (read / names / files / sync) | day loop alone s | "
           "wall / max(limit, day loop alone) |",
           "|---:|:---|:---|:---|" + "---:|" * 12]
    for l in linhas:
        c, lim, p = l["crediario"], l["limite"], l["p"]
        if lim is None:
            continue
        fases = c.get("fases") or {}
        lf = lim["fases"]
        out.append(
            "| %s | %s / %s / %s | %s | %s | %.2f / %.2f | %s | %.2f / %.2f | %.2f | %.2f | "
            "%.2f / %.2f | %.2f / %.2f | %.2f | %s | %.2f / %.3f / %.2f / %.2f | %s | %s |" % (
                format(l["n"], ","), format(p["lojas"], ","), format(p["pcf"], ","),
                format(p["operacoes"], ","), "aged" if l["estavel"] else "fresh",
                l["sistema_arquivos"], c["parede"], c["parede_pior"],
                "%.2f / %.2f" % (c["confirmacao"], c["confirmacao_pior"])
                if "confirmacao" in c else "", lim["parede"], lim["parede_pior"],
                lf["extratos"], lf["sincronizacao"], c["razao_limite"], c["razao_limite_pior"],
                c["razao"], c["razao_pior"], c["rss"] / max(1, l["entrada"]),
                " / ".join("%.2f" % fases[k] for k in ("leitura", "faturas", "dias", "gravacao")
                           if k in fases),
                lf["leitura"], lf["nomes"], lf["extratos"], lf["sincronizacao"],
                "%.3f" % l["aplicar"]["dias"] if l.get("aplicar") else "",
                "%.2f" % (c["parede"] / max(lim["parede"], l["aplicar"]["dias"]))
                if l.get("aplicar") else ""))
    return "\n".join(out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("crediario", help="path of the release crediario binary")
    ap.add_argument("piso", help="path of the floor binary (bench/piso)")
    ap.add_argument("--limite", help="path of the limit binary (default: bench/limite next "
                    "to the floor)")
    ap.add_argument("--sem-limite", action="store_true", help="leave out the limit's runs")
    ap.add_argument("--aplicar", help="path of the apply program, the day loop alone with every "
                    "file in memory (default: bench/aplicar next to the floor)")
    ap.add_argument("--sem-aplicar", action="store_true",
                    help="leave out the day loop alone (and the ratio to it)")
    ap.add_argument("--limite-sync", choices=("syncfs", "fdatasync"), default="syncfs",
                    help="the limit's durability sync: one syncfs (the run's), or an "
                    "fdatasync of each file written (default: %(default)s)")
    ap.add_argument("--clientes", type=lambda s: [int(x) for x in s.split(",")],
                    default=[10000, 100000, 1000000], help="comma-separated sizes N")
    ap.add_argument("--dias", type=int, default=gerar.DIAS)
    ap.add_argument("--lojas", type=int, help="stores M for every size (default: N/100)")
    ap.add_argument("--pcf", type=int, help="blocked CPFs P for every size (default: N/10)")
    ap.add_argument("--operacoes", type=int,
                    help="operations a day K for every size (default: N/1000)")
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
    if any(l["limite"] for l in linhas):
        print()
        print(tabela_limite(linhas))
    return 0


if __name__ == "__main__":
    sys.exit(main())
