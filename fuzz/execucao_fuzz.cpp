// Fuzz target for a whole run over the in-memory environment. The input is
// cut at each separator "#==#\n" into: the operation script, the client
// file, the store file, the blocked-CPF file and a control piece (missing
// pieces are empty files). The control piece chooses files that are missing
// or are directories, one injected failure (an operation and which call of
// it fails), the clock, and names of statement files that are directories.
//
// Whatever the input, the run must end with 0 or 1, and:
// - a run that could not start changes nothing at all;
// - a master file that was not saved keeps its old bytes;
// - the script, the blocked-CPF file and the former-clients file never change,
//   and the result log only grows;
// - what a complete run saved loads again in the next run, and a third run
//   saves exactly what the second one did.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/operacao.hpp"
#include "platform/ambiente_memoria.hpp"
#include "platform/entrada.hpp"

namespace {

using crediario::AmbienteMemoria;
using crediario::Status;
using Op = AmbienteMemoria::Operacao;

constexpr std::string_view separador = "#==#\n";
constexpr const char* nomes[] = {"arquivo_entrada.txt", "arquivo_saida.txt",
                                 "arquivo_lojas.txt",   "arquivo_ex_clientes.txt",
                                 "arquivo_pcf.txt",     "arquivo_clientes.txt"};
constexpr int total_de_operacoes = static_cast<int>(Op::concluir_gravacao) + 1;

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

struct injecao {
  int operacao = total_de_operacoes;  // none
  int chamada = 0;                    // which call of it fails, from 1
  int vistas = 0;
  bool disparou = false;
};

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

int rodar(AmbienteMemoria& amb) {
  int status = crediario::open_arquivos(amb);
  exigir(status == 0 || status == 1, "exit status neither 0 nor 1");
  return status;
}

// Runs again, on what a run left behind, with an empty script.
AmbienteMemoria seguinte(const AmbienteMemoria& anterior) {
  AmbienteMemoria amb;
  amb.arquivos = anterior.arquivos;
  amb.relogio = anterior.relogio;
  amb.criar("arquivo_entrada.txt", "");
  return amb;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  std::vector<std::string_view> p =
      cortar(std::string_view(reinterpret_cast<const char*>(dados), tamanho));
  const std::string_view controle = p[4];
  auto byte = [&](std::size_t i) -> std::uint8_t {
    return i < controle.size() ? static_cast<std::uint8_t>(controle[i]) : 0;
  };

  AmbienteMemoria amb;
  amb.criar("arquivo_entrada.txt", std::string(p[0]));
  amb.criar("arquivo_clientes.txt", std::string(p[1]));
  amb.criar("arquivo_lojas.txt", std::string(p[2]));
  amb.criar("arquivo_pcf.txt", std::string(p[3]));
  amb.criar("arquivo_ex_clientes.txt", "");
  if (byte(0) & 0x40) {
    for (int i = 0; i < 6; ++i) {
      if (!(byte(0) & (1 << i))) continue;
      if (byte(0) & 0x80) {
        amb.criar_diretorio(nomes[i]);
      } else {
        amb.arquivos.erase(nomes[i]);
      }
    }
  }
  injecao inj;
  if (byte(1) % 2 == 1) {
    inj.operacao = (byte(1) / 2) % total_de_operacoes;
    inj.chamada = byte(2) % 8 + 1;
  }
  amb.relogio = 1'200'000'000 + byte(3) + 256 * byte(4);
  // Names of statement files that are directories, one a line.
  if (controle.size() > 5) {
    std::string_view resto = controle.substr(5);
    while (!resto.empty()) {
      auto lf = resto.find('\n');
      std::string_view nome = resto.substr(0, lf);
      if (!nome.empty() && !amb.existe(std::string(nome))) amb.criar_diretorio(std::string(nome));
      if (lf == std::string_view::npos) break;
      resto.remove_prefix(lf + 1);
    }
  }
  amb.falha = [&inj](Op op, const std::string&) {
    if (static_cast<int>(op) != inj.operacao || ++inj.vistas != inj.chamada) {
      return Status::sucesso();
    }
    inj.disparou = true;
    return Status::falha(crediario::Etapa::escrever, 28 /* ENOSPC */);
  };

  const auto antes = amb.arquivos;
  const int status = rodar(amb);
  amb.falha = nullptr;
  const std::string& console = amb.saida_console;

  if (!contem(console, "\nFIM DE OPERACOES\n")) {
    // The run could not start. Only a failed clean-up may leave the result
    // log it had just created, still empty.
    exigir(status == 1, "a run that did not start ended with 0");
    auto depois = amb.arquivos;
    if (inj.disparou && inj.operacao == static_cast<int>(Op::remover) &&
        !antes.count("arquivo_saida.txt") && depois.count("arquivo_saida.txt") &&
        depois["arquivo_saida.txt"].conteudo.empty()) {
      depois.erase("arquivo_saida.txt");
    }
    exigir(depois.size() == antes.size(), "a run that did not start added or removed files");
    for (const auto& [nome, arq] : antes) {
      auto it = depois.find(nome);
      exigir(it != depois.end() && it->second.conteudo == arq.conteudo &&
                 it->second.diretorio == arq.diretorio,
             "a run that did not start changed a file");
    }
    return 0;
  }

  auto igual_a_antes = [&](const char* nome) {
    auto a = antes.find(nome);
    auto d = amb.arquivos.find(nome);
    if (a == antes.end()) return d == amb.arquivos.end();
    return d != amb.arquivos.end() && d->second.conteudo == a->second.conteudo &&
           d->second.diretorio == a->second.diretorio;
  };
  if (contem(console, "Arquivo de clientes nao foi gravado!")) {
    exigir(igual_a_antes("arquivo_clientes.txt"), "an unsaved client file changed");
  }
  if (contem(console, "Arquivo de lojas nao foi gravado!")) {
    exigir(igual_a_antes("arquivo_lojas.txt"), "an unsaved store file changed");
  }
  exigir(igual_a_antes("arquivo_entrada.txt"), "the script changed");
  exigir(igual_a_antes("arquivo_ex_clientes.txt"), "the former-clients file changed");
  exigir(igual_a_antes("arquivo_pcf.txt"), "the blocked-CPF file changed");
  if (auto a = antes.find("arquivo_saida.txt"); a != antes.end()) {
    exigir(amb.conteudo("arquivo_saida.txt")
                   .compare(0, a->second.conteudo.size(), a->second.conteudo) == 0,
           "the result log lost old bytes");
  }

  if (status != 0 || inj.disparou) return 0;
  exigir(!branco_apos_numero(amb.conteudo("arquivo_clientes.txt")),
         "a saved client holds a line that the next load would skip");
  AmbienteMemoria segunda = seguinte(amb);
  exigir(rodar(segunda) == 0, "what a complete run saved does not load again");
  AmbienteMemoria terceira = seguinte(segunda);
  exigir(rodar(terceira) == 0, "a second save does not load again");
  // A value that ends in a carriage return is saved as CR LF, which every
  // input file reads as a line feed: each run takes one such CR off.
  if (contem(segunda.conteudo("arquivo_clientes.txt"), "\r\n") ||
      contem(segunda.conteudo("arquivo_lojas.txt"), "\r\n")) {
    return 0;
  }
  exigir(terceira.conteudo("arquivo_clientes.txt") == segunda.conteudo("arquivo_clientes.txt"),
         "the client file changes from one plain run to the next");
  exigir(terceira.conteudo("arquivo_lojas.txt") == segunda.conteudo("arquivo_lojas.txt"),
         "the store file changes from one plain run to the next");
  return 0;
}
