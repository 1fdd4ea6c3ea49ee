// The load's pass over the statement files, over the in-memory file system:
// it decides each file's fate and changes nothing (but, on several threads,
// the missing files it makes empty beside the run), whatever the directory's
// read says of the kinds of its entries (or when it cannot be read at all);
// the fates are the same every way; and nothing of the pass outlives the
// environment that made it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoio/mundo.hpp"

namespace crediario {
namespace {

using apoio::mundo;

// Every kind a statement file's name can hold, and one missing.
void preparar(mundo& m) {
  m.criar("arquivo_pcf.txt", "");
  m.criar("10000000001.txt", "fatura\n");
  m.criar("10000000002.txt", "");
  m.criar("10000000003.txt", "so leitura\n", 0444);
  m.criar_link("10000000004.txt", "10000000001.txt");
  m.criar_diretorio("10000000005.txt");
  m.fs().criar_especial(mundo::caminho("10000000006.txt"));
  m.fs().criar_link_fisico(mundo::caminho("10000000007.txt"), mundo::caminho("arquivo_pcf.txt"));
  // Names of other lengths, kept apart from the eleven-digit ones.
  m.criar("1000000001.txt", "so leitura\n", 0444);
  m.criar("100000000010.txt", "fatura\n");
  m.fs().sincronizar_tudo();
}

const std::vector<std::string> nomes = {"10000000001.txt", "10000000002.txt", "10000000003.txt",
                                        "10000000004.txt", "10000000005.txt", "10000000006.txt",
                                        "10000000007.txt", "10000000008.txt", "10000000001.txt",
                                        "1000000001.txt",  "100000000010.txt"};

// The failures the load reports, in order, as "name errno".
std::vector<std::string> carregar(mundo& m) {
  std::string pcf;
  EXPECT_TRUE(m.amb().ler_arquivo("arquivo_pcf.txt", pcf).ok());
  std::vector<std::string> falhas;
  m.amb().carregar_faturas(nomes, [&](const std::string& nome, const Status& s) {
    falhas.push_back(nome + " " + std::to_string(s.erro));
  });
  return falhas;
}

TEST(CargaDasFaturas, DecideSemMudarNadaDeQualquerJeitoQueODiretorioSeLeia) {
  const std::vector<std::string> esperado = {
      "10000000003.txt " + std::to_string(EACCES), "10000000004.txt " + std::to_string(ELOOP),
      "10000000005.txt " + std::to_string(EISDIR), "10000000006.txt " + std::to_string(EINVAL),
      "10000000007.txt " + std::to_string(EBUSY),  "1000000001.txt " + std::to_string(EACCES)};
  struct caso {
    const char* nome;
    bool tipo_desconhecido;  // the directory's read gives no kinds
    bool leitura_falha;      // the directory cannot be read
    unsigned threads;
  };
  const std::vector<caso> casos = {
      {"kinds known, one thread", false, false, 1},
      {"kinds known, four threads", false, false, 4},
      {"kinds unknown", true, false, 4},
      {"the directory's read fails", false, true, 4},
  };
  for (const caso& c : casos) {
    mundo m(c.threads);
    preparar(m);
    m.fs().definir_tipo_desconhecido_no_diretorio(c.tipo_desconhecido);
    if (c.leitura_falha) m.falhar(chamada::tipo::ler_diretorio, "", EIO);
    auto antes = m.arquivos();
    const std::size_t mudancas = m.fs().mudancas();
    EXPECT_EQ(carregar(m), esperado) << c.nome;
    // On one thread the load changes nothing; on several it makes the one
    // missing file, empty, beside the run (and nothing else).
    m.amb().faturas().concluir_criacoes(false);
    if (c.threads == 1) {
      EXPECT_EQ(m.fs().mudancas(), mudancas) << c.nome << ": the load changed something";
    } else {
      antes["10000000008.txt"] = "";
    }
    EXPECT_EQ(m.arquivos(), antes) << c.nome;
    m.nao_falhar();
    // A registration then empties an existing file, creates the missing one,
    // and a billing of each goes as its fate says.
    EXPECT_TRUE(m.amb().criar_vazio("10000000001.txt").ok()) << c.nome;
    EXPECT_TRUE(m.amb().criar_vazio("10000000008.txt").ok()) << c.nome;
    const std::uint32_t modelo = m.amb().modelo_de_fatura("<", ">\n");
    EXPECT_TRUE(m.amb().anexar_fatura("10000000002.txt", modelo, 1.0f).ok()) << c.nome;
    EXPECT_EQ(m.amb().anexar_fatura("10000000004.txt", modelo, 1.0f).erro, ELOOP) << c.nome;
  }
}

// Many names on several threads: the failures in the names' order; the
// environment destroyed at once after the pass (its threads with it).
TEST(CargaDasFaturas, MuitosNomesEmVariosThreadsNaOrdem) {
  std::vector<std::string> muitos;
  std::vector<std::string> esperado;
  {
    mundo m(4);
    for (int i = 0; i < 20000; ++i) {
      const std::string nome = std::to_string(20000000000LL + i) + ".txt";
      muitos.push_back(nome);
      if (i % 7 == 0) {
        m.criar_diretorio(nome);
        esperado.push_back(nome);
      } else if (i % 3 == 0) {
        m.criar(nome, "");
      }
    }
    std::vector<std::string> falhas;
    m.amb().carregar_faturas(
        muitos, [&](const std::string& nome, const Status&) { falhas.push_back(nome); });
    EXPECT_EQ(falhas, esperado);
  }
}

}  // namespace
}  // namespace crediario
