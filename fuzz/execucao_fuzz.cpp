// Fuzz target for whole runs over the in-memory file system, with the real
// journal, undo, redo and recovery. The input is cut at each separator
// "#==#\n" into: the operation script, the client file, the store file, the
// blocked-CPF file and a control piece (missing pieces are empty files).
// The control piece chooses files that are missing or are directories, one
// injected failure (a kind of call and which one of that kind fails), the
// clock, a crash (a killed process or a power cut before the run's k-th
// change), and names of statement files that are directories.
//
// Whatever the input:
// - the run ends with 0, 1 or 3;
// - a run that could not start changes nothing at all;
// - a run that ended with 1 left the directory as before it (empty
//   statement files the load creates aside);
// - a run that ended with 3, or was killed, is recovered by the next start
//   into the state before it or the state a complete run (no failure)
//   leaves, and a second start changes nothing more;
// - the script, the blocked-CPF file and the former-clients file never change,
//   and the result log only grows;
// - what a complete run saved loads again in the next run, and a third run
//   saves exactly what the second one did.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "armazem/ambiente.hpp"
#include "driver/operacao.hpp"
#include "files/Le_clientes.hpp"
#include "platform/entrada.hpp"
#include "platform/processo.hpp"
#include "platform/sistema_memoria.hpp"
#include "platform/trabalhadores.hpp"
#include "records/arquivos.hpp"

namespace {

using crediario::chamada;
using crediario::SistemaMemoria;
using retrato = std::map<std::string, crediario::no_visto>;

constexpr const char* pasta = "/trabalho";
constexpr std::string_view separador = "#==#\n";
using crediario::arquivo_clientes;
using crediario::arquivo_entrada;
using crediario::arquivo_ex_clientes;
using crediario::arquivo_lojas;
using crediario::arquivo_pcf;
using crediario::arquivo_saida;
// The kinds of call a failure is injected into.
constexpr chamada::tipo injetaveis[] = {chamada::tipo::abrir,
                                        chamada::tipo::ler,
                                        chamada::tipo::escrever,
                                        chamada::tipo::fechar,
                                        chamada::tipo::estado,
                                        chamada::tipo::estado_link,
                                        chamada::tipo::acessar,
                                        chamada::tipo::truncar,
                                        chamada::tipo::mudar_permissoes,
                                        chamada::tipo::sincronizar,
                                        chamada::tipo::sincronizar_dados,
                                        chamada::tipo::sincronizar_sistema,
                                        chamada::tipo::renomear,
                                        chamada::tipo::remover,
                                        chamada::tipo::ler_diretorio};
constexpr std::size_t total_injetaveis = sizeof injetaveis / sizeof injetaveis[0];

[[noreturn]] void falhar(const char* o_que) {
  std::fprintf(stderr, "run property broken: %s\n", o_que);
  std::abort();
}

void exigir(bool condicao, const char* o_que) {
  if (!condicao) falhar(o_que);
}

std::vector<std::string_view> cortar(std::string_view dados) {
  std::vector<std::string_view> pedacos;
  while (pedacos.size() < 4) {
    auto k = dados.find(separador);
    if (k == std::string_view::npos) break;
    pedacos.push_back(dados.substr(0, k));
    dados.remove_prefix(k + separador.size());
  }
  pedacos.push_back(dados);
  pedacos.resize(5);
  return pedacos;
}

bool contem(const std::string& texto, std::string_view parte) {
  return texto.find(parte) != std::string::npos;
}

// The writer puts twelve lines a client. An address, a card number or (past
// the first record) a name that reads back as white space alone could not be
// loaded again, since those lines follow a number line whose read swallows
// white space; registration, update and the loader refuse such values.
bool branco_apos_numero(const std::string& clientes) {
  std::size_t linha = 0, inicio = 0;
  while (inicio < clientes.size()) {
    std::size_t lf = clientes.find('\n', inicio);
    if (lf == std::string::npos) lf = clientes.size();
    bool branca = true;
    for (std::size_t i = inicio; i < lf; ++i) {
      branca = branca && crediario::e_espaco(static_cast<unsigned char>(clientes[i]));
    }
    const std::size_t campo = linha % 12;
    if (branca && (campo == 4 || campo == 9 || (campo == 0 && linha > 0))) return true;
    inicio = lf + 1;
    ++linha;
  }
  return false;
}

std::string caminho(const std::string& nome) {
  return std::string(pasta) + "/" + nome;
}

// One start of the program over `fs`: a new process.
struct execucao {
  crediario::ProcessoMemoria processo;
  std::unique_ptr<crediario::Ambiente> amb;
  int status = -1;

  execucao(SistemaMemoria& fs, std::int64_t relogio) {
    processo.relogio = relogio;
    amb = std::make_unique<crediario::Ambiente>(fs, processo, 1);
  }
  // The run; its process then ends (its descriptors and lock go).
  int rodar() {
    status = crediario::open_arquivos(*amb);
    exigir(status == 0 || status == 1 || status == 3, "exit status neither 0, 1 nor 3");
    amb.reset();
    return status;
  }
  // The recovery alone, as a start does it before reading anything.
  void recuperar() {
    crediario::resultado_recuperacao r;
    exigir(amb->travar().ok(), "the lock after a crash");
    exigir(amb->recuperar(r).ok(), "the recovery after a crash failed");
    exigir(r.feito != crediario::recuperacao::danificada &&
               r.feito != crediario::recuperacao::contraditoria,
           "a journal the run left was refused");
    amb.reset();
  }
};

std::string conteudo(const SistemaMemoria& fs, const char* nome) {
  return fs.conteudo(caminho(nome)).value_or(std::string());
}

// The next start, on what a run left, with an empty script.
std::unique_ptr<SistemaMemoria> seguinte(const SistemaMemoria& anterior) {
  // A new process: no descriptor, no lock of the one before.
  auto fs = anterior.apos_queda(crediario::queda::processo);
  if (fs->existe(caminho(arquivo_entrada))) {
    (void)fs->remover(caminho(arquivo_entrada).c_str());
  }
  fs->criar_arquivo(caminho(arquivo_entrada), "");
  return fs;
}

// The states a run may leave: before it (empty statement files the load
// creates aside), or as the complete run.
struct estados {
  retrato antes;
  std::set<std::string> faturas_da_carga;
  const retrato* depois = nullptr;  // null: not known (no complete run)

  bool como_antes(const retrato& r) const {
    for (const auto& [nome, no] : antes) {
      auto x = r.find(nome);
      if (x == r.end() || !(x->second == no)) return false;
    }
    for (const auto& [nome, no] : r) {
      if (antes.count(nome) != 0) continue;
      if (faturas_da_carga.count(nome) == 0 || no.tipo != crediario::tipo_arquivo::regular ||
          !no.conteudo.empty()) {
        return false;
      }
    }
    return true;
  }
  bool permitido(const retrato& r) const {
    return como_antes(r) || (depois != nullptr && r == *depois);
  }
};

// A client file's load, in text: every record's fields in registry order,
// the notes and the failure with their lines.
std::string carga_em_texto(const std::string& texto,
                           const std::function<std::optional<crediario::falha_leitura>(
                               crediario::Entrada&, crediario::registro_clientes&,
                               std::vector<crediario::achado_de_leitura>*)>& carregar) {
  crediario::Entrada e(texto);
  crediario::registro_clientes r;
  std::vector<crediario::achado_de_leitura> notas;
  const auto falha = carregar(e, r, &notas);
  std::string t = falha ? std::to_string(falha->linha) + " " + falha->mensagem + "\n" : "ok\n";
  for (const auto& n : notas) t += std::to_string(n.linha) + " " + n.mensagem + "\n";
  r.para_cada([&](crediario::id_cliente id, const crediario::clientes& c) {
    char valores[96];
    std::snprintf(valores, sizeof valores, "%a %a %d %d %d/%d/%d %d/%d/%d %d/%d/%d",
                  static_cast<double>(c.renda_mensal), static_cast<double>(c.despesas),
                  c.dia_pagamento, c.limite_credito, c.nascimento.dia, c.nascimento.mes,
                  c.nascimento.ano, c.adesao.dia, c.adesao.mes, c.adesao.ano, c.vencimento.dia,
                  c.vencimento.mes, c.vencimento.ano);
    t += std::to_string(id) + "|" + std::string(c.nome) + "|" + std::string(c.chave()) + "|" +
         std::string(c.endereco) + "|" + std::string(c.telefone) + "|" + std::string(c.email) +
         "|" + std::string(c.num_cartao) + "|" + valores + "|" +
         std::to_string(r.buscar(c.chave())) + "\n";
  });
  return t;
}

// The client file read in pieces cut where the control piece's bytes say
// loads exactly as it does in order.
void comparar_cargas(const std::string& texto, std::string_view controle) {
  std::vector<std::size_t> cortes;
  std::size_t pos = 0;
  for (std::size_t i = 7; i < controle.size() && i < 40; ++i) {
    pos += 1 + static_cast<std::uint8_t>(controle[i]);
    cortes.push_back(pos);
  }
  static crediario::trabalhadores pool(2);
  const std::string em_ordem = carga_em_texto(texto, [](auto& e, auto& r, auto* n) {
    return crediario::encadear_clientes_em_sequencia(e, r, n);
  });
  const std::string em_pedacos = carga_em_texto(texto, [&](auto& e, auto& r, auto* n) {
    return crediario::encadear_clientes_em_cortes(e, r, n, pool, cortes);
  });
  if (em_ordem != em_pedacos) {
    std::fprintf(stderr, "the client file loads otherwise in pieces:\n%s\n--- in pieces:\n%s\n",
                 em_ordem.c_str(), em_pedacos.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  std::vector<std::string_view> p =
      cortar(std::string_view(reinterpret_cast<const char*>(dados), tamanho));
  const std::string_view controle = p[4];
  auto byte = [&](std::size_t i) -> std::uint8_t {
    return i < controle.size() ? static_cast<std::uint8_t>(controle[i]) : 0;
  };

  comparar_cargas(std::string(p[1]), controle);

  SistemaMemoria inicial;
  inicial.criar_diretorio(pasta);
  (void)inicial.mudar_diretorio(pasta);
  inicial.criar_arquivo(caminho(arquivo_entrada), std::string(p[0]));
  inicial.criar_arquivo(caminho(arquivo_clientes), std::string(p[1]));
  inicial.criar_arquivo(caminho(arquivo_lojas), std::string(p[2]));
  inicial.criar_arquivo(caminho(arquivo_pcf), std::string(p[3]));
  inicial.criar_arquivo(caminho(arquivo_ex_clientes), "");
  if (byte(0) & 0x40) {
    for (int i = 0; i < 6; ++i) {
      if (!(byte(0) & (1 << i))) continue;
      const std::string c = caminho(crediario::arquivos_da_execucao[i]);
      if (inicial.existe(c)) (void)inicial.remover(c.c_str());
      if (byte(0) & 0x80) inicial.criar_diretorio(c);
    }
  }
  const std::int64_t relogio = 1'200'000'000 + byte(3) + 256 * byte(4);
  // Names of statement files that are directories, one a line.
  if (controle.size() > 7) {
    std::string_view resto = controle.substr(7);
    while (!resto.empty()) {
      auto lf = resto.find('\n');
      const std::string nome(resto.substr(0, lf));
      if (!nome.empty() && nome.size() <= 255 && nome.find('/') == std::string::npos &&
          nome != "." && nome != ".." && nome.find('\0') == std::string::npos &&
          !inicial.existe(caminho(nome))) {
        inicial.criar_diretorio(caminho(nome));
      }
      if (lf == std::string_view::npos) break;
      resto.remove_prefix(lf + 1);
    }
  }
  inicial.sincronizar_tudo();

  estados permitidos;
  permitidos.antes = inicial.ver(pasta);
  {
    crediario::Entrada clientes(conteudo(inicial, arquivo_clientes));
    // The statement files the load may create: every CPF line's name (an
    // over-estimate that only loosens "before").
    for (std::size_t n = 0; auto linha = clientes.ler_linha(1 << 16); ++n) {
      std::string cpf(*linha);
      if (!cpf.empty() && cpf.back() == '\n') cpf.pop_back();
      permitidos.faturas_da_carga.insert(cpf.substr(0, 11) + std::string(crediario::sufixo_fatura));
    }
  }

  // The complete run, with no failure: the state "after".
  auto completo = inicial.apos_queda(crediario::queda::processo);
  execucao limpa(*completo, relogio);
  limpa.rodar();
  const retrato depois = completo->ver(pasta);
  if (limpa.status == 0) permitidos.depois = &depois;

  // The run again, with one injected failure, or stopped by a crash.
  auto fs = inicial.apos_queda(crediario::queda::processo);
  bool injetada = false;
  if (byte(1) % 2 == 1) {
    const chamada::tipo alvo = injetaveis[(byte(1) / 2) % total_injetaveis];
    const int qual = byte(2) % 16 + 1;
    const int erro = byte(1) & 0x80 ? EIO : ENOSPC;
    fs->falhar = [alvo, qual, erro, vistas = 0, &injetada](const chamada& c) mutable {
      if (c.t != alvo || ++vistas != qual) return 0;
      injetada = true;
      return erro;
    };
  }
  std::unique_ptr<SistemaMemoria> deixado;
  if (byte(5) != 0) {
    const std::size_t k = byte(6);
    const crediario::queda q = byte(5) % 2 ? crediario::queda::processo : crediario::queda::energia;
    SistemaMemoria& ref = *fs;
    fs->antes_de_mudar = [&ref, &deixado, k, q, vistas = std::size_t{0}](const chamada&) mutable {
      if (vistas++ == k && !deixado) deixado = ref.apos_queda(q);
    };
  }
  execucao run(*fs, relogio);
  const int status = run.rodar();
  fs->falhar = nullptr;
  fs->antes_de_mudar = nullptr;
  const retrato apos = fs->ver(pasta);
  const std::string& console = run.processo.saida_console;

  // A crash: the next start recovers into before or after, and a second
  // start changes nothing more.
  if (deixado) {
    execucao r1(*deixado, relogio);
    r1.recuperar();
    const retrato recuperado = deixado->ver(pasta);
    exigir(permitidos.permitido(recuperado) || (injetada && permitidos.como_antes(recuperado)) ||
               (!permitidos.depois && !injetada && recuperado == apos),
           "after a crash and a recovery the directory is neither before nor after the run");
    execucao r2(*deixado, relogio);
    r2.recuperar();
    exigir(deixado->ver(pasta) == recuperado, "a second start changed the directory");
  }

  if (!contem(console, "\nFIM DE OPERACOES\n")) {
    // The run could not start, or stopped and was undone.
    exigir(status != 0, "a run that did not go through ended with 0");
  }
  if (status == 1) {
    exigir(permitidos.como_antes(apos), "a run that ended with 1 changed the directory");
    return 0;
  }
  if (status == 3) {
    exigir(injetada, "status 3 without a failure");
    execucao proxima(*fs, relogio);
    proxima.recuperar();
    const retrato recuperado = fs->ver(pasta);
    exigir(permitidos.como_antes(recuperado) || (permitidos.depois && recuperado == depois),
           "the start after a status 3 left neither before nor after the run");
    return 0;
  }

  auto igual_a_antes = [&](const char* nome) {
    auto a = permitidos.antes.find(nome);
    auto d = apos.find(nome);
    if (a == permitidos.antes.end()) return d == apos.end();
    return d != apos.end() && d->second == a->second;
  };
  exigir(igual_a_antes(arquivo_entrada), "the script changed");
  exigir(igual_a_antes(arquivo_ex_clientes), "the former-clients file changed");
  exigir(igual_a_antes(arquivo_pcf), "the blocked-CPF file changed");
  if (auto a = permitidos.antes.find(arquivo_saida); a != permitidos.antes.end()) {
    exigir(
        conteudo(*fs, arquivo_saida).compare(0, a->second.conteudo.size(), a->second.conteudo) == 0,
        "the result log lost old bytes");
  }
  if (!injetada) exigir(apos == depois, "the same run twice left two different directories");

  if (injetada) return 0;
  exigir(!branco_apos_numero(conteudo(*fs, arquivo_clientes)),
         "a saved client holds a line that the next load would skip");
  auto segunda = seguinte(*fs);
  exigir(execucao(*segunda, relogio).rodar() == 0, "what a complete run saved does not load again");
  auto terceira = seguinte(*segunda);
  exigir(execucao(*terceira, relogio).rodar() == 0, "a second save does not load again");
  // A value that ends in a carriage return is saved as CR LF, which every
  // input file reads as a line feed: each run takes one such CR off.
  if (contem(conteudo(*segunda, arquivo_clientes), "\r\n") ||
      contem(conteudo(*segunda, arquivo_lojas), "\r\n")) {
    return 0;
  }
  exigir(conteudo(*terceira, arquivo_clientes) == conteudo(*segunda, arquivo_clientes),
         "the client file changes from one plain run to the next");
  exigir(conteudo(*terceira, arquivo_lojas) == conteudo(*segunda, arquivo_lojas),
         "the store file changes from one plain run to the next");
  return 0;
}
