#!/usr/bin/env python3
"""What --check and --strict cost beside a plain run, on the same directory.

For each size, the data set (gerar.py) is run once (untimed) so that every
statement file exists, as the directory a first night leaves; then a script
of its own is put in place (--dias days of --operacoes operations, from a day
after the data set's), and three modes alternate, --repeticoes times each: the
plain run, --check and --strict, each on a fresh copy of that directory (the
check changes nothing, but is given a copy all the same). Reported: the
medians of wall time, CPU time (user + system) and peak RSS, and each mode's
ratio to the plain run's.

Usage: verificacao.py build/release/crediario --clientes 1000000 --dias 1
       --operacoes 20000 [--dias-dos-dados 1] [--trabalho DIR] [--repeticoes 5]
       [--json FILE]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import medir  # noqa: E402

MODOS = (("execucao", []), ("verificacao", ["--check"]), ("estrito", ["--strict"]))


def executar(argv, pasta):
    """One run of argv in `pasta`; wall and CPU seconds, peak RSS bytes and
    exit status (the check's 1 is its findings, not a failure)."""
    relatorio = os.path.join(os.path.dirname(pasta), "rusage")
    os.sync()
    with open(os.devnull, "wb") as nada:
        t0 = time.perf_counter()
        proc = subprocess.Popen([medir.TEMPO, "-o", relatorio, "-f", "%M"] + argv, cwd=pasta,
                                stdout=nada, stderr=nada, stdin=subprocess.DEVNULL)
        _, status, uso = os.wait4(proc.pid, 0)
        parede = time.perf_counter() - t0
    codigo = os.waitstatus_to_exitcode(status)
    if codigo not in (0, 1):
        raise SystemExit("%s exited with %d in %s" % (argv, codigo, pasta))
    with open(relatorio) as f:
        rss = int(f.read().split()[-1]) * 1024
    return {"parede": parede, "cpu": uso.ru_utime + uso.ru_stime, "rss": rss, "estado": codigo}


def partes_do_roteiro(texto, dias):
    """The script cut after its first `dias` days: (those days, the rest)."""
    pos = 0 if texto.startswith(b"*") else texto.find(b"\n*") + 1
    for _ in range(dias):
        proximo = texto.find(b"\n*", pos + 1)
        if proximo < 0:
            return texto, b""
        pos = proximo + 1
    return texto[:pos], texto[pos:]


def preparar(args, crediario):
    """The aged directory (the data set's first days run once, untimed) with
    the rest of the data set's script in place: tonight's."""
    total = args.dias_dos_dados + args.dias
    p = medir.parametros(args.clientes, total, operacoes=args.operacoes)
    dados = medir.preparar_dados(args.trabalho, args.clientes, p, args.semente)
    pasta = os.path.join(args.trabalho, "envelhecida-%s-%d" % (medir.rotulo_carga(args.clientes, p),
                                                              args.dias_dos_dados))
    with open(os.path.join(dados, "arquivo_entrada.txt"), "rb") as f:
        antes, noite = partes_do_roteiro(f.read(), args.dias_dos_dados)
    marca = os.path.join(pasta, "ENVELHECIDO")
    if not os.path.exists(marca):
        medir.copiar_entradas(dados, pasta)
        with open(os.path.join(pasta, "arquivo_entrada.txt"), "wb") as f:
            f.write(antes)
        subprocess.run([crediario, "--quiet"], cwd=pasta, stdout=subprocess.DEVNULL, check=True)
        with open(marca, "w") as f:
            f.write(dados + "\n")
    with open(os.path.join(pasta, "arquivo_entrada.txt"), "wb") as f:
        f.write(noite)
    return pasta


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("crediario")
    ap.add_argument("--clientes", type=int, default=100000)
    ap.add_argument("--dias", type=int, default=1, help="days of the measured script")
    ap.add_argument("--dias-dos-dados", type=int, default=1,
                    help="days of the script that ages the directory")
    ap.add_argument("--operacoes", type=int, default=None)
    ap.add_argument("--repeticoes", type=int, default=5)
    ap.add_argument("--semente", type=int, default=1)
    ap.add_argument("--trabalho", default=medir.TRABALHO_TMPFS)
    ap.add_argument("--antes", help="another build of crediario to measure beside it")
    ap.add_argument("--json")
    args = ap.parse_args(argv)
    crediario = os.path.abspath(args.crediario)
    os.makedirs(args.trabalho, exist_ok=True)
    base = preparar(args, crediario)
    binarios = [("depois", crediario)]
    if args.antes:
        binarios.insert(0, ("antes", os.path.abspath(args.antes)))
    modos = [(b, m, o) for b, _ in binarios for m, o in MODOS
             if b == "depois" or m != "verificacao"]
    medidas = {(b, m): [] for b, m, _ in modos}
    copia = os.path.join(args.trabalho, "medida")
    if not os.path.exists(os.path.join(copia, "ENVELHECIDO")):
        medir.copiar_pasta(base, copia)
        shutil.copyfile(os.path.join(base, "ENVELHECIDO"), os.path.join(copia, "ENVELHECIDO"))
    proprios = medir.ENTRADAS + ("arquivo_saida.txt",)
    caminho_de = dict(binarios)
    for r in range(args.repeticoes):
        for b, modo, opcoes in modos:
            for nome in proprios:
                shutil.copyfile(os.path.join(base, nome), os.path.join(copia, nome))
            medidas[(b, modo)].append(executar([caminho_de[b], "-q"] + opcoes, copia))
            print("  %d %s %s %.3f s" % (r, b, modo, medidas[(b, modo)][-1]["parede"]),
                  file=sys.stderr)
    med = {k: {c: statistics.median(x[c] for x in v) for c in ("parede", "cpu", "rss")}
           for k, v in medidas.items()}
    print("| build | mode | wall s | CPU s | peak RSS MB | wall / run | CPU / run | RSS / run |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    e = med[("depois", "execucao")]
    for b, modo, _ in modos:
        m = med[(b, modo)]
        print("| %s | %s | %.3f | %.3f | %.0f | %.2f | %.2f | %.2f |" % (
            b, modo, m["parede"], m["cpu"], m["rss"] / 1e6, m["parede"] / e["parede"],
            m["cpu"] / e["cpu"], m["rss"] / e["rss"]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"%s %s" % k: v for k, v in med.items()}, f, indent=1)


if __name__ == "__main__":
    main()
