// The walk of the script run ahead of its destino must be the walk in place,
// call for call: the same calls in the same order, each block giving back
// the same reads, each finding at the same place among the calls, and a
// destino that stops the walk stopping it at the same call, with the same
// findings told. Compared on every scenario's script and on generated ones
// full of what the reading notes, with batches from one block up.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "apoio/sanitizadores.hpp"
#include "apoio/sem_threads.hpp"
#include "driver/leitura_roteiro.hpp"
#include "driver/percurso.hpp"

namespace crediario {
namespace {

constexpr std::size_t nunca = std::numeric_limits<std::size_t>::max();

// Every call the destino gets, and every finding, as a line; the block read
// by its row, as the run reads it, and each read's record written out.
class diario_de_chamadas final : public destino_do_roteiro {
 public:
  std::vector<std::string> linhas;
  std::size_t parar_na = nunca;      // the k-th call to parar (1-based) stops the walk
  std::size_t parar_no_dia = nunca;  // so does the k-th end of a day
  std::size_t paradas = 0;
  std::size_t dias = 0;

  void achado(tipo_achado tipo, std::size_t linha, const std::string& mensagem) {
    linhas.push_back("achado " + std::to_string(static_cast<int>(tipo)) + " " +
                     std::to_string(linha) + " " + mensagem);
  }
  bool parar() override {
    linhas.emplace_back("parar");
    return ++paradas == parar_na;
  }
  void antes_do_dia() override { linhas.emplace_back("antes_do_dia"); }
  void dia(const datas& d) override {
    linhas.push_back("dia " + std::to_string(d.dia) + "/" + std::to_string(d.mes) + "/" +
                     std::to_string(d.ano) + " [" + std::string(d.data_toda) + "]");
  }
  void bloco(const operacao& op, std::size_t marca, leitor_bloco& bloco, const datas& d) override {
    op.ler(op, bloco);
    std::string s = "bloco " + std::string(op.palavra) + " @" + std::to_string(marca) + " [" +
                    std::string(d.data_toda) + "] " + (bloco.cortado() ? "C" : "-") +
                    (bloco.invalido() ? "I" : "-");
    for (const campo_lido& l : bloco.lidos()) {
      s += " |" + std::string(l.declaracao != nullptr ? l.declaracao->nome : "?") + " " +
           std::to_string(static_cast<int>(l.resultado)) + " " + std::to_string(l.inicio) + "," +
           std::to_string(l.inicio_valor) + "," + std::to_string(l.fim_valor) + "," +
           std::to_string(l.fim) + " [" + std::string(l.texto) + "] " + std::to_string(l.inteiro) +
           " " + std::to_string(std::bit_cast<std::uint32_t>(l.decimal)) + " " +
           (l.nao_finito ? "NF " : "") + std::to_string(l.data.dia) + "/" +
           std::to_string(l.data.mes) + "/" + std::to_string(l.data.ano);
    }
    linhas.push_back(std::move(s));
  }
  void desconhecida(std::string_view nome) override {
    linhas.push_back("desconhecida [" + std::string(nome) + "]");
  }
  bool fim_do_dia(const datas& d) override {
    linhas.push_back("fim_do_dia [" + std::string(d.data_toda) + "]");
    return ++dias != parar_no_dia;
  }
  void fim_do_roteiro() override { linhas.emplace_back("fim_do_roteiro"); }
};

struct percorrido {
  std::vector<std::string> linhas;
  bool ate_o_fim = false;
  std::size_t paradas = 0;
  std::size_t dias = 0;
};

percorrido no_lugar(const std::string& texto, std::size_t parar_na = nunca,
                    std::size_t parar_no_dia = nunca) {
  Entrada roteiro{std::string(texto)};
  diario_de_chamadas d;
  d.parar_na = parar_na;
  d.parar_no_dia = parar_no_dia;
  leitura_roteiro leitura(roteiro,
                          [&](tipo_achado t, std::size_t l, std::string m) { d.achado(t, l, m); });
  const bool fim = percorrer_roteiro(roteiro, leitura, d);
  return {std::move(d.linhas), fim, d.paradas, d.dias};
}

percorrido adiante(const std::string& texto, ritmo_adiante ritmo, std::size_t parar_na = nunca,
                   std::size_t parar_no_dia = nunca) {
  Entrada roteiro{std::string(texto)};
  diario_de_chamadas d;
  d.parar_na = parar_na;
  d.parar_no_dia = parar_no_dia;
  percurso_adiante p(
      roteiro, [&](tipo_achado t, std::size_t l, std::string m) { d.achado(t, l, m); }, ritmo);
  const bool fim = p.percorrer(d);
  return {std::move(d.linhas), fim, d.paradas, d.dias};
}

ritmo_adiante ritmo(ritmo_adiante::como modo, std::size_t blocos, std::size_t lotes) {
  ritmo_adiante r;
  r.modo = modo;
  r.blocos_por_lote = blocos;
  r.lotes = lotes;
  return r;
}

const std::vector<ritmo_adiante>& ritmos() {
  using como = ritmo_adiante::como;
  static const std::vector<ritmo_adiante> r = {
      ritmo(como::ao_lado, 1, 1),         ritmo(como::ao_lado, 2, 2),
      ritmo(como::ao_lado, 512, 3),       ritmo(como::inteiro_antes, 1, 1),
      ritmo(como::inteiro_antes, 512, 3), ritmo(como::no_lugar, 1, 1),
  };
  return r;
}

std::string nome_do_ritmo(const ritmo_adiante& r) {
  const char* modo = r.modo == ritmo_adiante::como::ao_lado         ? "ao_lado"
                     : r.modo == ritmo_adiante::como::inteiro_antes ? "inteiro_antes"
                                                                    : "no_lugar";
  return std::string(modo) + " " + std::to_string(r.blocos_por_lote) + "x" +
         std::to_string(r.lotes);
}

// Where to stop a walk that makes `n` such calls: at each of them when they
// are few, else at the first, the last and a dozen between.
std::vector<std::size_t> pontos(std::size_t n) {
  std::vector<std::size_t> k;
  if (n <= 24) {
    for (std::size_t i = 1; i <= n; ++i) k.push_back(i);
    return k;
  }
  for (std::size_t i = 0; i <= 12; ++i) k.push_back(1 + (n - 1) * i / 12);
  return k;
}

// The walk ahead against the walk in place: whole, and stopped at parar
// calls and ends of days spread over the walk.
void comparar(const std::string& nome, const std::string& texto) {
  const percorrido base = no_lugar(texto);
  ASSERT_TRUE(base.ate_o_fim) << nome;
  const std::vector<std::size_t> paradas = pontos(base.paradas);
  const std::vector<std::size_t> dias = pontos(base.dias);
  for (const ritmo_adiante& r : ritmos()) {
    const std::string onde = nome + ", " + nome_do_ritmo(r);
    const percorrido todo = adiante(texto, r);
    EXPECT_EQ(todo.linhas, base.linhas) << onde;
    EXPECT_TRUE(todo.ate_o_fim) << onde;
    for (std::size_t k : paradas) {
      const percorrido a = no_lugar(texto, k);
      const percorrido b = adiante(texto, r, k);
      EXPECT_FALSE(a.ate_o_fim) << onde << ", parar na " << k;
      EXPECT_EQ(b.ate_o_fim, a.ate_o_fim) << onde << ", parar na " << k;
      EXPECT_EQ(b.linhas, a.linhas) << onde << ", parar na " << k;
    }
    for (std::size_t k : dias) {
      const percorrido a = no_lugar(texto, nunca, k);
      const percorrido b = adiante(texto, r, nunca, k);
      EXPECT_EQ(b.ate_o_fim, a.ate_o_fim) << onde << ", dia " << k;
      EXPECT_EQ(b.linhas, a.linhas) << onde << ", dia " << k;
    }
  }
}

TEST(PercursoAdiante, OsRoteirosDosCenariosChamadaPorChamada) {
  const std::filesystem::path cenarios = std::filesystem::path(CREDIARIO_FONTE) / "tests/cenarios";
  std::size_t vistos = 0;
  for (const auto& entrada : std::filesystem::directory_iterator(cenarios)) {
    const std::filesystem::path roteiro = entrada.path() / "in" / "arquivo_entrada.txt";
    if (!std::filesystem::is_regular_file(roteiro)) continue;
    std::ifstream f(roteiro, std::ios::binary);
    const std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    comparar(entrada.path().filename().string(), texto);
    ++vistos;
  }
  EXPECT_GT(vistos, 0u);
}

// Lines that the reading meets in a script written by hand: day marks good
// and bad, marks inside lines, names near a keyword, numbers that do not
// read, the end of the text anywhere.
std::string roteiro_sorteado(std::mt19937& g) {
  static const char* const linhas[] = {
      "*05/03/2009",
      "*06/03/2009",
      "*04/03/2009",
      "*31/02/2009",
      "* 07/03/2009 x",
      "*",
      "^",
      "^ resto",
      "-Compra",
      "-compra",
      "-Cadastrar Cliente",
      "-Cadastrar Loja",
      "-Atualizar Cadastro",
      "-Excluir Cliente",
      "-Pagamento",
      "-",
      "Ana Lima",
      "12345678901",
      "1234567890",
      "12.345.678/0001-90",
      "33444555000166",
      "100.50",
      "3",
      "-5",
      "abc",
      "",
      "   ",
      "1e39",
      "nan",
      "05/03/2009",
      "10/04",
      "Rua - Um",
      "x-y^z",
      "2500.00",
      "5",
      "\xef\xbb\xbf*05/03/2009",
      "\t",
      "\x80\xff texto",
  };
  std::uniform_int_distribution<std::size_t> qual(0, std::size(linhas) - 1);
  std::uniform_int_distribution<int> quantas(0, 300);
  std::string t;
  const int n = quantas(g);
  for (int i = 0; i < n; ++i) {
    t += linhas[qual(g)];
    if (g() % 40 != 0) t += '\n';
  }
  if (g() % 3 == 0) t.resize(t.size() - std::min<std::size_t>(t.size(), g() % 7));
  return t;
}

TEST(PercursoAdiante, RoteirosSorteadosChamadaPorChamada) {
  std::mt19937 g(20270103);
  for (int i = 0; i < 40; ++i) comparar("sorteado " + std::to_string(i), roteiro_sorteado(g));
}

// A long script of well-formed days, over many batches: the destino's view
// is the walk's whatever the batches.
TEST(PercursoAdiante, UmRoteiroLongoEmMuitosLotes) {
  std::string t;
  for (int d = 1; d <= 6; ++d) {
    t += "*" + std::to_string(100 + d).substr(1) + "/02/2010\n";
    for (int k = 0; k < 100; ++k) {
      t += "-Compra\n33444555000166\n12345678901\n" + std::to_string(k % 7 + 1) + "\n" +
           std::to_string(k) + ".25\n";
    }
    t += "^\n";
  }
  comparar("longo", t);
}

// A batch holds its share of blocks, or of calls, or of findings, whatever
// the script: one of unknown names (each said) and empty days has no block
// to end a batch, and still no batch grows past its bound.
TEST(PercursoAdiante, UmLoteNaoCresceSemBlocos) {
  std::string t = "*01/03/2010\n";
  for (int k = 0; k < 3000; ++k) t += "-Xyz\n";
  t += "^\n";
  for (int d = 2; d <= 28; ++d) t += "*" + std::to_string(100 + d).substr(1) + "/03/2010\n^\n";
  for (ritmo_adiante::como modo :
       {ritmo_adiante::como::ao_lado, ritmo_adiante::como::inteiro_antes}) {
    Entrada roteiro{std::string(t)};
    diario_de_chamadas d;
    percurso_adiante p(
        roteiro, [&](tipo_achado tipo, std::size_t l, std::string m) { d.achado(tipo, l, m); },
        ritmo(modo, 4, 2));
    EXPECT_TRUE(p.percorrer(d));
    EXPECT_EQ(d.linhas, no_lugar(t).linhas);
    // A batch is handed over at the first call to parar past its share:
    // at most the share, and what one operation or one day adds.
    EXPECT_LE(p.maior_lote(), 8 * 4 + 8u);
    EXPECT_GT(p.maior_lote(), 0u);
  }
}

// Where the walk's thread cannot be started (an address space too small for
// its stack), the walk goes in place: the same calls all the same.
TEST(PercursoAdiante, SemThreadAndaNoLugar) {
#if CREDIARIO_SOB_SANITIZADOR
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
  std::mt19937 g(7);
  std::string texto;
  while (texto.size() < 2000) texto += roteiro_sorteado(g) + "\n";
  const percorrido base = no_lugar(texto);
  const int estado = apoio::sem_lugar_para_threads([&] {
    const percorrido b = adiante(texto, ritmo(ritmo_adiante::como::ao_lado, 1, 1));
    return b.linhas == base.linhas && b.ate_o_fim ? 0 : 1;
  });
  ASSERT_NE(estado, -1) << "the child died of a signal";
  if (estado == 77) GTEST_SKIP() << "cannot limit the address space here";
  EXPECT_EQ(estado, 0) << "the walk in place is not the walk";
#endif
}

}  // namespace
}  // namespace crediario
