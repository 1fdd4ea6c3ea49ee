#!/usr/bin/env python3
"""Workload generator for crediario: writes, into a directory, the six files
of a run with N clients, M stores, P blocked CPFs and a script of D days of K
operations each. The same arguments and seed always give the same bytes.

Mix of operations: purchases most of all, then client registrations,
registration updates, removals and store registrations. Purchases mostly hit
live clients and registered stores with amounts well below the limits, so
most of them are accepted. Billing days are spread over 1..28, so some
clients are billed on every day from the 1st to the 28th.

Standard library only. Every part of the workload but N defaults to its
ratio to N (M = N/100, P = N/10, D = 365, K = N/1000, each at least 1), the
ratios of the README's performance table and of medir.py. Usage:
    gerar.py DIR [--clients N] [--stores M] [--blocked P] [--days D]
                 [--operations K] [--seed S]
"""

import argparse
import datetime
import os
import random
import sys

PRIMEIROS = (
    "Ana Maria Joao Jose Antonio Francisco Carlos Paulo Pedro Lucas Luiz Marcos "
    "Luis Gabriel Rafael Daniel Marcelo Bruno Eduardo Felipe Raimundo Rodrigo "
    "Manoel Mateus Andre Fernando Fabio Leonardo Gustavo Guilherme Leandro "
    "Tiago Anderson Ricardo Marcio Jorge Sebastiao Alexandre Roberto Edson "
    "Diego Vitor Sergio Claudio Matheus Thiago Geraldo Adriano Luciano Julio "
    "Renato Alex Vinicius Rogerio Samuel Ronaldo Mario Flavio Igor Douglas "
    "Francisca Antonia Adriana Juliana Marcia Fernanda Patricia Aline Sandra "
    "Camila Amanda Bruna Jessica Leticia Julia Luciana Vanessa Mariana Gabriela "
    "Vera Vitoria Larissa Claudia Beatriz Rita Luana Sonia Renata Eliane "
    "Josefa Simone Natalia Cristiane Carla Debora Rosangela Jaqueline Rosa "
    "Daniela Aparecida Marlene Terezinha Raimunda Andreia Fabiana Lucia Raquel"
).split()

SOBRENOMES = (
    "Silva Santos Oliveira Souza Rodrigues Ferreira Alves Pereira Lima Gomes "
    "Costa Ribeiro Martins Carvalho Almeida Lopes Soares Fernandes Vieira "
    "Barbosa Rocha Dias Nascimento Andrade Moreira Nunes Marques Machado "
    "Mendes Freitas Cardoso Ramos Goncalves Santana Teixeira Araujo Pinto "
    "Correia Cavalcanti Monteiro Moura Campos Batista Castro Miranda Farias "
    "Reis Borges Barros Medeiros Duarte Rezende Azevedo Fonseca Coelho Melo "
    "Bezerra Cunha Sales Tavares Aguiar Pires Brito Queiroz Siqueira Xavier"
).split()

LOGRADOUROS = ("Rua", "Avenida", "Travessa", "Alameda", "Praca", "Estrada", "Rodovia")

NOMES_RUA = (
    "das Flores", "Sete de Setembro", "Quinze de Novembro", "Tiradentes",
    "Getulio Vargas", "Santos Dumont", "Marechal Deodoro", "Dom Pedro II",
    "Rio Branco", "Brasil", "Paulista", "Amazonas", "da Liberdade",
    "Castro Alves", "Joaquim Nabuco", "Rui Barbosa", "Presidente Vargas",
    "das Palmeiras", "dos Andradas", "Boa Vista", "Sao Joao", "do Comercio",
    "Primeiro de Maio", "Independencia", "Princesa Isabel", "XV de Agosto",
)

BAIRROS = (
    "Centro", "Jardim America", "Vila Nova", "Boa Vista", "Santa Cruz",
    "Sao Jose", "Industrial", "Jardim Europa", "Vila Maria", "Bela Vista",
    "Cidade Nova", "Planalto", "Alto da Boa Vista", "Santo Antonio",
    "Liberdade", "Consolacao", "Copacabana", "Meireles", "Savassi", "Batel",
)

CIDADES = (
    ("Sao Paulo", "SP", 11), ("Rio de Janeiro", "RJ", 21), ("Belo Horizonte", "MG", 31),
    ("Salvador", "BA", 71), ("Fortaleza", "CE", 85), ("Curitiba", "PR", 41),
    ("Recife", "PE", 81), ("Porto Alegre", "RS", 51), ("Manaus", "AM", 92),
    ("Belem", "PA", 91), ("Goiania", "GO", 62), ("Campinas", "SP", 19),
    ("Sao Luis", "MA", 98), ("Maceio", "AL", 82), ("Natal", "RN", 84),
    ("Florianopolis", "SC", 48), ("Vitoria", "ES", 27), ("Joao Pessoa", "PB", 83),
    ("Teresina", "PI", 86), ("Campo Grande", "MS", 67), ("Cuiaba", "MT", 65),
    ("Ribeirao Preto", "SP", 16), ("Uberlandia", "MG", 34), ("Londrina", "PR", 43),
)

PROVEDORES = ("gmail.com", "hotmail.com", "yahoo.com.br", "outlook.com", "uol.com.br",
              "bol.com.br", "terra.com.br", "ig.com.br")

RAMOS = ("Calcados", "Moveis", "Eletro", "Modas", "Magazine", "Materiais de Construcao",
         "Utilidades", "Informatica", "Esportes", "Presentes", "Otica", "Perfumaria",
         "Brinquedos", "Supermercado", "Farmacia", "Papelaria", "Confeccoes")

# Operation mix, in parts per thousand.
MISTURA = (
    ("compra", 720),
    ("cadastro", 120),
    ("atualizacao", 80),
    ("exclusao", 50),
    ("loja", 30),
)

INICIO_SCRIPT = datetime.date(2025, 1, 1)

# Index spaces: each person index gives one distinct CPF. Clients of the
# master file take [0, N); blocked CPFs [N, N + P); applicants and unknown
# CPFs take fresh indices after that.
_MULT = 387420489  # 3^18, coprime with 10^9: i -> base is a bijection
_DESL = 123456789


def cpf_de(i):
    """The i-th CPF: 9 base digits from a bijection of i, and the two check digits."""
    base = (i * _MULT + _DESL) % 1000000000
    d = [int(c) for c in "%09d" % base]
    s = sum(d[k] * (10 - k) for k in range(9))
    r = s % 11
    d.append(0 if r < 2 else 11 - r)
    s = sum(d[k] * (11 - k) for k in range(10))
    r = s % 11
    d.append(0 if r < 2 else 11 - r)
    return "".join(map(str, d))


def cnpj_de(i):
    """The i-th CNPJ, formatted as 12.345.678/0001-95 with valid check digits."""
    raiz = (i * 7654321 + 10000000) % 100000000
    d = [int(c) for c in "%08d0001" % raiz]
    p1 = (5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2)
    r = sum(a * b for a, b in zip(d, p1)) % 11
    d.append(0 if r < 2 else 11 - r)
    p2 = (6,) + p1
    r = sum(a * b for a, b in zip(d, p2)) % 11
    d.append(0 if r < 2 else 11 - r)
    s = "".join(map(str, d))
    return "%s.%s.%s/%s-%s" % (s[0:2], s[2:5], s[5:8], s[8:12], s[12:14])


class Pessoas:
    """Makes the personal data of one person from a random generator."""

    def __init__(self, rnd):
        self.r = rnd

    def nome(self):
        r = self.r
        partes = [r.choice(PRIMEIROS)]
        if r.random() < 0.35:
            partes.append(r.choice(PRIMEIROS))
        partes.append(r.choice(SOBRENOMES))
        if r.random() < 0.6:
            partes.append(r.choice(SOBRENOMES))
        return " ".join(partes)

    def endereco(self, cidade):
        r = self.r
        nome, uf, _ = cidade
        texto = "%s %s, %d" % (r.choice(LOGRADOUROS), r.choice(NOMES_RUA), r.randint(1, 4999))
        if r.random() < 0.3:
            texto += ", apto %d" % r.randint(11, 1804)
        return "%s - %s, %s - %s, CEP %05d-%03d" % (
            texto, r.choice(BAIRROS), nome, uf, r.randint(1000, 99999), r.randint(0, 999))

    def telefone(self, cidade):
        r = self.r
        return "(%d) 9%04d-%04d" % (cidade[2], r.randint(0, 9999), r.randint(0, 9999))

    def email(self, nome):
        r = self.r
        p = nome.lower().split()
        usuario = "%s.%s" % (p[0], p[-1])
        if r.random() < 0.6:
            usuario += str(r.randint(1, 9999))
        return "%s@%s" % (usuario, r.choice(PROVEDORES))

    def renda(self):
        # Mostly between 1,500 and 6,000, with a long tail up to 30,000.
        r = self.r
        v = r.lognormvariate(8.05, 0.5)
        return round(min(max(v, 1500.0), 30000.0), 2)

    def despesas(self, renda):
        r = self.r
        if r.random() < 0.25:
            return 0.0
        return round(renda * r.uniform(0.0, 0.3), 2)


# The workload's default shape for N clients (see the module's docstring).
CLIENTES = 10000
DIAS = 365
SEMENTE = 1


def parametros(clientes, dias=DIAS):
    """The workload for N clients with the default ratios: a dict of gerar()'s
    keyword arguments."""
    return {"clientes": clientes, "lojas": max(1, clientes // 100),
            "pcf": max(1, clientes // 10), "dias": dias,
            "operacoes": max(1, clientes // 1000)}


def gerar(pasta, clientes, lojas, pcf, dias, operacoes, semente=SEMENTE):
    """Writes the data set; returns a dict of what it wrote."""
    os.makedirs(pasta, exist_ok=True)
    rnd = random.Random(semente)
    pes = Pessoas(rnd)

    # --- client master file -------------------------------------------------
    blocos = []
    with open(os.path.join(pasta, "arquivo_clientes.txt"), "w", newline="\n",
              encoding="ascii") as f:
        for i in range(clientes):
            cidade = rnd.choice(CIDADES)
            nome = pes.nome()
            renda = pes.renda()
            ano_adesao = rnd.randint(2018, 2024)
            dia_ad, mes_ad = rnd.randint(1, 28), rnd.randint(1, 12)
            cartao = "%d%09d" % (rnd.randint(1, 9), rnd.randint(0, 999999999))
            blocos.append(
                "%s\n%s\n%d/%d/%d\n%.2f\n%s\n%s\n%s\n%.2f\n%d\n%s\n%d/%d/%d\n%d/%d/%d\n" % (
                    nome, cpf_de(i),
                    rnd.randint(1, 28), rnd.randint(1, 12), rnd.randint(1945, 2005),
                    renda, pes.endereco(cidade), pes.telefone(cidade), pes.email(nome),
                    pes.despesas(renda), rnd.randint(1, 28), cartao,
                    dia_ad, mes_ad, ano_adesao, dia_ad, mes_ad, ano_adesao + 2))
            if len(blocos) >= 10000:
                f.write("".join(blocos))
                blocos.clear()
        f.write("".join(blocos))

    # --- store file -----------------------------------------------------------
    cnpjs = []
    with open(os.path.join(pasta, "arquivo_lojas.txt"), "w", newline="\n",
              encoding="ascii") as f:
        partes = []
        for j in range(lojas):
            cnpj = cnpj_de(j)
            cnpjs.append(cnpj)
            partes.append("%s %s %s\n%s\n" % (rnd.choice(("Lojas", "Casa", "Comercial",
                                                          "Mega", "Center")),
                                              rnd.choice(SOBRENOMES), rnd.choice(RAMOS), cnpj))
        f.write("".join(partes))
    proxima_loja = lojas

    # --- blocked-CPF file -----------------------------------------------------
    with open(os.path.join(pasta, "arquivo_pcf.txt"), "w", newline="\n", encoding="ascii") as f:
        f.write("".join(cpf_de(clientes + k) + "\n" for k in range(pcf)))

    for nome in ("arquivo_ex_clientes.txt", "arquivo_saida.txt"):
        open(os.path.join(pasta, nome), "w").close()

    # --- operation script -----------------------------------------------------
    vivos = list(range(clientes))  # person indices of live clients
    posicao = {i: i for i in range(clientes)}
    proxima_pessoa = clientes + pcf
    tipos = [t for t, _ in MISTURA]
    pesos = [p for _, p in MISTURA]
    parcelas = (1, 2, 3, 4, 5, 6, 8, 10, 12)
    pesos_parcelas = (20, 15, 15, 10, 10, 12, 6, 7, 5)
    contagem = dict.fromkeys(tipos, 0)

    def cliente_vivo():
        return vivos[rnd.randrange(len(vivos))] if vivos else None

    def desconhecido():
        # A CPF that was never given to anyone (well ahead of the applicants).
        return cpf_de(10 * (clientes + pcf) + 1000000 + rnd.randrange(1000000))

    with open(os.path.join(pasta, "arquivo_entrada.txt"), "w", newline="\n",
              encoding="ascii") as f:
        for d in range(dias):
            hoje = INICIO_SCRIPT + datetime.timedelta(days=d)
            linhas = ["*%02d/%02d/%04d\n" % (hoje.day, hoje.month, hoje.year)]
            for tipo in rnd.choices(tipos, pesos, k=operacoes):
                contagem[tipo] += 1
                if tipo == "compra":
                    c = cliente_vivo()
                    cpf = cpf_de(c) if c is not None and rnd.random() < 0.96 else desconhecido()
                    if cnpjs and rnd.random() < 0.97:
                        cnpj = cnpjs[rnd.randrange(len(cnpjs))]
                    else:
                        cnpj = cnpj_de(10000000 + rnd.randrange(1000000))
                    n = rnd.choices(parcelas, pesos_parcelas)[0]
                    linhas.append("-Compra\n%s\n%s\n%d\n%.2f\n" % (
                        cpf, cnpj, n, rnd.uniform(15.0, 350.0)))
                elif tipo == "cadastro":
                    x = rnd.random()
                    nascimento = (rnd.randint(1, 28), rnd.randint(1, 12),
                                  rnd.randint(1950, hoje.year - 19))
                    novo = None
                    if x < 0.05 and vivos:
                        cpf = cpf_de(cliente_vivo())  # already a client
                    elif x < 0.09 and pcf:
                        cpf = cpf_de(clientes + rnd.randrange(pcf))  # blocked
                    else:
                        novo = proxima_pessoa
                        proxima_pessoa += 1
                        cpf = cpf_de(novo)
                        if x < 0.11:
                            nascimento = (hoje.day, hoje.month, hoje.year - 16)  # too young
                            novo = None
                    cidade = rnd.choice(CIDADES)
                    nome = pes.nome()
                    renda = pes.renda()
                    despesas = pes.despesas(renda)
                    linhas.append("-Cadastrar Cliente\n%s\n%s\n%02d/%02d/%04d\n%.2f\n%s\n%s\n"
                                  "%s\n%.2f\n%d\n" % (
                                      nome, cpf, nascimento[0], nascimento[1], nascimento[2],
                                      renda, pes.endereco(cidade), pes.telefone(cidade),
                                      pes.email(nome), despesas, rnd.randint(1, 28)))
                    if novo is not None:
                        posicao[novo] = len(vivos)
                        vivos.append(novo)
                elif tipo == "atualizacao":
                    c = cliente_vivo()
                    cpf = cpf_de(c) if c is not None and rnd.random() < 0.95 else desconhecido()
                    cidade = rnd.choice(CIDADES)
                    linhas.append("-Atualizar Cadastro\n%s\n%s\n%s\n%s\n%.2f\n%d\n" % (
                        cpf, pes.endereco(cidade), pes.telefone(cidade),
                        pes.email(pes.nome()), pes.renda(), rnd.randint(1, 28)))
                elif tipo == "exclusao":
                    c = cliente_vivo()
                    if c is not None and rnd.random() < 0.85:
                        cpf = cpf_de(c)
                        # Only a client who owes nothing goes; the generator
                        # does not follow schedules, so it keeps the person
                        # as a purchase target either way.
                    else:
                        cpf = desconhecido()
                    linhas.append("-Excluir Cliente\n%s\n" % cpf)
                else:
                    if cnpjs and rnd.random() < 0.1:
                        cnpj = cnpjs[rnd.randrange(len(cnpjs))]  # already registered
                    else:
                        cnpj = cnpj_de(proxima_loja)
                        proxima_loja += 1
                        cnpjs.append(cnpj)
                    linhas.append("-Cadastrar Loja\n%s %s %s\n%s\n" % (
                        rnd.choice(("Lojas", "Casa", "Comercial", "Mega", "Center")),
                        rnd.choice(SOBRENOMES), rnd.choice(RAMOS), cnpj))
            linhas.append("^\n")
            f.write("".join(linhas))

    tamanhos = {n: os.path.getsize(os.path.join(pasta, n)) for n in (
        "arquivo_entrada.txt", "arquivo_clientes.txt", "arquivo_lojas.txt", "arquivo_pcf.txt",
        "arquivo_ex_clientes.txt", "arquivo_saida.txt")}
    return {"operacoes": dias * operacoes, "contagem": contagem, "tamanhos": tamanhos,
            "bytes_entrada": sum(tamanhos.values())}


def _contagem(texto):
    try:
        n = int(texto)
    except ValueError:
        raise argparse.ArgumentTypeError("not a whole number: %s" % texto) from None
    if n < 0:
        raise argparse.ArgumentTypeError("must be 0 or more: %s" % texto)
    return n


def main(argv=None):
    ap = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0].replace("\n", " "),
        epilog="Example: %(prog)s /tmp/dados --clients 100000 writes the README's "
               "100,000-client workload (1,000 stores, 10,000 blocked CPFs, 365 days of "
               "100 operations). A summary of what was written goes to the standard error.")
    ap.add_argument("pasta", metavar="DIR",
                    help="directory to write the six files into (created if missing; "
                         "files of the same names are replaced)")
    ap.add_argument("--clients", "--clientes", dest="clientes", metavar="N", type=_contagem,
                    default=CLIENTES,
                    help="clients in the client master file (default: %(default)s)")
    ap.add_argument("--stores", "--lojas", dest="lojas", metavar="M", type=_contagem,
                    help="stores in the store file (default: N/100, at least 1)")
    ap.add_argument("--blocked", "--pcf", dest="pcf", metavar="P", type=_contagem,
                    help="CPFs in the blocked-CPF file (default: N/10, at least 1)")
    ap.add_argument("--days", "--dias", dest="dias", metavar="D", type=_contagem, default=DIAS,
                    help="days in the operation script, from %s (default: %%(default)s)"
                         % INICIO_SCRIPT.strftime("%d/%m/%Y"))
    ap.add_argument("--operations", "--operacoes", dest="operacoes", metavar="K",
                    type=_contagem,
                    help="operations a day (default: N/1000, at least 1)")
    ap.add_argument("--seed", "--semente", dest="semente", metavar="S", type=int,
                    default=SEMENTE,
                    help="seed of the random generator; the same arguments and seed give "
                         "the same bytes (default: %(default)s)")
    a = ap.parse_args(argv)
    p = parametros(a.clientes, a.dias)
    for chave in ("lojas", "pcf", "operacoes"):
        if getattr(a, chave) is not None:
            p[chave] = getattr(a, chave)
    info = gerar(a.pasta, semente=a.semente, **p)
    print("%d clients, %d stores, %d blocked CPFs, %d days x %d operations; "
          "%d input bytes: %s" % (p["clientes"], p["lojas"], p["pcf"], p["dias"],
                                  p["operacoes"], info["bytes_entrada"], info["contagem"]),
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
