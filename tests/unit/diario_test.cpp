// The run journal: its records written by Diario and read back by
// ler_diario; a journal cut at any byte (a crash while a batch was written)
// reads as its whole batches; anything else that does not read as the format
// says is damaged, at its line; the writer's failure paths; and the undo and
// redo of the records on a real directory, each applied twice.
#include "platform/diario.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apoio/disco.hpp"

namespace crediario {

// Found by argument-dependent lookup, for the assertions.
bool operator==(const registro_diario& a, const registro_diario& b) {
  return a.t == b.t && a.tamanho == b.tamanho && a.nome == b.nome && a.outro == b.outro;
}

std::ostream& operator<<(std::ostream& os, const registro_diario& r) {
  return os << static_cast<char>(r.t) << " " << r.tamanho << " [" << r.nome << "] [" << r.outro
            << "]";
}

namespace {

namespace fs = std::filesystem;

using apoio::gravar;
using apoio::ler;
using tipo = registro_diario::tipo;

// A folder that is the working directory while the test runs (the journal
// lives in the working directory).
class NaPasta : public ::testing::Test {
 protected:
  void SetUp() override {
    de_volta_ = fs::current_path();
    fs::current_path(pasta_.caminho);
  }
  void TearDown() override { fs::current_path(de_volta_); }
  apoio::pasta_temporaria pasta_{"diario"};
  fs::path de_volta_;
};

// --- Hand-made journal text, for the damage the writer never makes.

std::string hexa8(std::uint32_t v) {
  char t[9];
  std::snprintf(t, sizeof t, "%08x", v);
  return t;
}
// Any text as a line with a valid CRC.
std::string linha_com_crc(const std::string& texto) {
  return texto + " " + hexa8(crc32(texto)) + "\n";
}
const std::string cabecalho = linha_com_crc("crediario diario 1");
std::string fim_de_lote(std::int64_t n) {
  return linha_do_registro({static_cast<tipo>('E'), n, {}, {}});
}
std::string lote(const std::vector<registro_diario>& rs) {
  std::string t;
  for (const registro_diario& r : rs) t += linha_do_registro(r);
  return t + fim_de_lote(static_cast<std::int64_t>(rs.size()));
}
// The same line with one bit of its text flipped: its CRC no longer checks.
std::string estragada(std::string linha) {
  linha[0] ^= 0x01;
  return linha;
}

const registro_diario saida{tipo::saida, 120, "arquivo_saida.txt", {}};
const registro_diario fatura_a{tipo::fatura, 0, "11111111111.txt", {}};
const registro_diario fatura_b{tipo::fatura, 310, "22222222222.txt", {}};
const registro_diario temporario{tipo::temporario, 0, "arquivo_clientes.txt.tmp",
                                 "arquivo_clientes.txt"};
const registro_diario confirmacao{tipo::confirmacao, 0, {}, {}};

// Every record kind, and names with what the format must escape: blanks,
// '%', a lone '-', bytes of 0x80 and above, control bytes, an empty other
// field.
const std::vector<std::vector<registro_diario>> lotes_de_exemplo = {
    {saida},
    {{tipo::criado, 0, "arquivo_saida.txt", {}}},
    {fatura_a,
     fatura_b,
     {tipo::fatura, 7, "nome com  espacos.txt", {}},
     {tipo::fatura, 8, "100%.txt", {}},
     {tipo::fatura, 9, "-", {}},
     {tipo::fatura, 10, "--", {}},
     {tipo::fatura, 11, "-x", {}},
     {tipo::fatura, 12, "\x80\xc3\xa7\xff.txt", {}},
     {tipo::fatura, 13, std::string("a\nb\tc\rd\0e", 9), {}},
     {tipo::fatura, 9223372036854775807, "%2D", {}}},
    {{tipo::afastado, 0, "33333333333.txt", "33333333333.txt.anterior"},
     {tipo::afastado, 0, "com espaco.txt", "com espaco.txt.anterior"}},
    {temporario,
     {tipo::temporario, 0, "/abs/dir com espaco/a.txt.tmp", "/abs/dir com espaco/a.txt"}},
};

// The records of whole batches, as ler_diario gives them.
std::vector<registro_diario> juntar(const std::vector<std::vector<registro_diario>>& lotes) {
  std::vector<registro_diario> v;
  for (const auto& l : lotes) v.insert(v.end(), l.begin(), l.end());
  return v;
}

TEST_F(NaPasta, RegistrosEscritosPeloDiarioVoltamIguais) {
  Chamadas& sistema = chamadas_do_sistema();
  {
    Diario d(sistema);
    ASSERT_TRUE(d.criar().ok());
    for (const auto& l : lotes_de_exemplo) {
      for (const registro_diario& r : l) d.anotar(r);
      ASSERT_TRUE(d.gravar().ok());
    }
    d.anotar(confirmacao);
    ASSERT_TRUE(d.gravar().ok());
  }
  const std::string bytes = ler(nome_diario);
  leitura_diario lido;
  ASSERT_TRUE(ler_diario(bytes, lido)) << "line " << lido.linha_invalida << "\n" << bytes;
  EXPECT_TRUE(lido.confirmado);
  EXPECT_EQ(lido.registros, juntar(lotes_de_exemplo));
  // One line per record, the batch ends and the header; nothing but
  // printable ASCII inside a line.
  std::size_t linhas = 0;
  for (char c : bytes) {
    if (c == '\n') {
      ++linhas;
    } else {
      EXPECT_TRUE(c >= ' ' && c <= '~') << static_cast<int>(static_cast<unsigned char>(c));
    }
  }
  EXPECT_EQ(linhas, 1 + juntar(lotes_de_exemplo).size() + 1 + lotes_de_exemplo.size() + 1);

  // The journal is created once; remover() takes it away.
  Diario outro(sistema);
  EXPECT_FALSE(outro.criar().ok()) << "an existing journal is never overwritten";
  Diario d(sistema);
  EXPECT_TRUE(d.remover().ok());
  EXPECT_FALSE(fs::exists(nome_diario));
}

// A crash while a batch was written leaves a prefix of the journal: at
// every byte offset it reads as the batches wholly before the cut (their
// line feeds included), never as damaged, and as committed only once the
// commit batch is whole.
TEST_F(NaPasta, DiarioCortadoEmQualquerByteDaOsLotesInteiros) {
  std::vector<off_t> fim_do_lote;  // the journal's length after each batch
  {
    Diario d(chamadas_do_sistema());
    ASSERT_TRUE(d.criar().ok());
    fim_do_lote.push_back(static_cast<off_t>(fs::file_size(nome_diario)));
    for (const auto& l : lotes_de_exemplo) {
      for (const registro_diario& r : l) d.anotar(r);
      ASSERT_TRUE(d.gravar().ok());
      fim_do_lote.push_back(static_cast<off_t>(fs::file_size(nome_diario)));
    }
    d.anotar(confirmacao);
    ASSERT_TRUE(d.gravar().ok());
  }
  const std::string bytes = ler(nome_diario);
  for (std::size_t corte = 0; corte <= bytes.size(); ++corte) {
    const std::string caso =
        "cut at byte " + std::to_string(corte) + " of " + std::to_string(bytes.size());
    std::size_t inteiros = 0;  // whole batches before the cut
    while (inteiros + 1 < fim_do_lote.size() &&
           static_cast<std::size_t>(fim_do_lote[inteiros + 1]) <= corte) {
      ++inteiros;
    }
    leitura_diario lido;
    ASSERT_TRUE(ler_diario(std::string_view(bytes).substr(0, corte), lido))
        << caso << ": read as damaged at line " << lido.linha_invalida;
    EXPECT_EQ(lido.confirmado, corte == bytes.size()) << caso;
    EXPECT_EQ(lido.registros,
              juntar({lotes_de_exemplo.begin(),
                      lotes_de_exemplo.begin() + static_cast<std::ptrdiff_t>(inteiros)}))
        << caso;
  }
}

struct caso_danificado {
  const char* nome;
  std::string bytes;
  std::size_t linha;  // where it stops reading as the format says
};

std::ostream& operator<<(std::ostream& os, const caso_danificado& c) {
  return os << c.nome;
}

// What no crash can leave is damage, and the journal is never applied: the
// reader says so, with the line. A crash only cuts the journal short, after
// the last batch it had made durable; so a broken line or a batch that does
// not count right is damage as soon as anything whole follows it.
TEST(LerDiario, DanoEmQualquerLinhaERecusadoComALinha) {
  const std::string l1 = linha_do_registro(saida);
  const std::string l2 = linha_do_registro(fatura_a);
  const std::vector<caso_danificado> casos = {
      {"header of another format", linha_com_crc("crediario diario 2") + lote({saida}), 1},
      {"header with a bad CRC, then a batch", estragada(cabecalho) + lote({saida}), 1},
      {"header with a bad CRC, then two batches",
       estragada(cabecalho) + lote({saida}) + lote({fatura_a}), 1},
      {"a record line for a header", l1 + lote({fatura_a}), 1},
      {"broken record, then a whole batch",
       cabecalho + estragada(l1) + l2 + fim_de_lote(2) + lote({fatura_b}), 2},
      {"broken end of batch, then one whole batch",
       cabecalho + l1 + estragada(fim_de_lote(1)) + lote({fatura_b}), 3},
      {"broken end of batch, then two whole batches",
       cabecalho + l1 + estragada(fim_de_lote(1)) + lote({fatura_a}) + lote({fatura_b}), 3},
      {"broken end of the batch before the commit",
       cabecalho + lote({saida}) + l2 + estragada(fim_de_lote(1)) + lote({confirmacao}), 5},
      {"a line without its CRC, then a whole batch",
       cabecalho + "S 120 arquivo_saida.txt -\n" + fim_de_lote(1) + lote({fatura_a}), 2},
      {"unknown record type", cabecalho + linha_com_crc("X 0 a -") + fim_de_lote(1), 2},
      {"unknown type in a batch cut short", cabecalho + lote({saida}) + linha_com_crc("X 0 a -"),
       4},
      {"lower-case record type", cabecalho + linha_com_crc("f 0 a.txt -") + fim_de_lote(1), 2},
      {"three fields", cabecalho + linha_com_crc("F 0 a.txt") + fim_de_lote(1), 2},
      {"five fields", cabecalho + linha_com_crc("F 0 a.txt - -") + fim_de_lote(1), 2},
      {"negative length", cabecalho + linha_com_crc("F -1 a.txt -") + fim_de_lote(1), 2},
      {"length that is no number", cabecalho + linha_com_crc("F 1x a.txt -") + fim_de_lote(1), 2},
      {"length beyond 64 bits",
       cabecalho + linha_com_crc("F 9223372036854775808 a.txt -") + fim_de_lote(1), 2},
      {"empty name field", cabecalho + linha_com_crc("F 0  -") + fim_de_lote(1), 2},
      {"escape cut short", cabecalho + linha_com_crc("F 0 a%4 -") + fim_de_lote(1), 2},
      {"escape not hexadecimal", cabecalho + linha_com_crc("F 0 a%G1 -") + fim_de_lote(1), 2},
      {"escape in lower case", cabecalho + linha_com_crc("F 0 a%2d -") + fim_de_lote(1), 2},
      {"batch count too high, then a whole batch",
       cabecalho + l1 + l2 + fim_de_lote(3) + lote({fatura_b}), 4},
      {"batch count too low, then a whole batch",
       cabecalho + l1 + l2 + fim_de_lote(1) + lote({fatura_b}), 4},
      {"batch count that does not count, the last batch", cabecalho + l1 + l2 + fim_de_lote(3), 4},
      // Found at the end of the batch that holds them.
      {"a record after the commit, in its batch", cabecalho + lote({saida, confirmacao, fatura_a}),
       5},
      {"a batch after the commit",
       cabecalho + lote({saida}) + lote({confirmacao}) + lote({fatura_a}), 7},
      {"two commits", cabecalho + lote({confirmacao}) + lote({confirmacao}), 5},
  };
  for (const caso_danificado& caso : casos) {
    leitura_diario lido;
    lido.registros.push_back(saida);
    EXPECT_FALSE(ler_diario(caso.bytes, lido)) << caso;
    EXPECT_EQ(lido.linha_invalida, caso.linha) << caso;
    EXPECT_TRUE(lido.registros.empty()) << caso << ": nothing of a damaged journal is applied";
    EXPECT_FALSE(lido.confirmado) << caso;
  }
}

// What a crash can leave besides a clean cut: an empty file (created, the
// header not written), a header cut short, a batch whose last line lacks its
// line feed or whose bytes were torn in the middle (a block never written
// reads as zeros), at the end.
TEST(LerDiario, FimDeUmLoteQueNaoChegouAoDiscoEDescartado) {
  const std::string l1 = linha_do_registro(saida);
  const std::string l2 = linha_do_registro(fatura_a);
  struct caso {
    const char* nome;
    std::string bytes;
    std::vector<registro_diario> registros;
  };
  const std::vector<caso> casos = {
      {"empty file", "", {}},
      {"header cut short", cabecalho.substr(0, 10), {}},
      {"header without its line feed", cabecalho.substr(0, cabecalho.size() - 1), {}},
      {"header alone", cabecalho, {}},
      {"records without their end", cabecalho + lote({saida}) + l2, {saida}},
      {"end without its line feed",
       cabecalho + lote({saida}) + l2 + fim_de_lote(1).substr(0, fim_de_lote(1).size() - 1),
       {saida}},
      {"zeros in place of a record",
       cabecalho + lote({saida}) + std::string(40, '\0') + l2 + fim_de_lote(2),
       {saida}},
      {"zeros in place of the first lines, the end whole",
       cabecalho + lote({fatura_b}) + std::string(l1.size() - 1, '\0') + "\n" + l2 + fim_de_lote(2),
       {fatura_b}},
      {"zeros to the end", cabecalho + lote({saida}) + std::string(4096, '\0'), {saida}},
      {"the commit cut short", cabecalho + lote({saida}) + linha_do_registro(confirmacao), {saida}},
  };
  for (const caso& c : casos) {
    leitura_diario lido;
    EXPECT_TRUE(ler_diario(c.bytes, lido)) << c.nome << ": damaged at line " << lido.linha_invalida;
    EXPECT_EQ(lido.registros, c.registros) << c.nome;
    EXPECT_FALSE(lido.confirmado) << c.nome;
  }
}

// The kernel's calls, with the k-th write (or truncation) of the journal made
// to fail after taking part of its bytes.
class diario_que_falha : public Chamadas {
 public:
  int falhar_escrita = 0;  // 1-based; 0: none
  int falhar_sincronizacao = 0;
  bool falhar_truncamento = false;
  int escritas = 0;
  int sincronizacoes = 0;

  ssize_t escrever(int fd, const void* origem, std::size_t n) override {
    if (++escritas == falhar_escrita) {
      (void)Chamadas::escrever(fd, origem, n / 2);
      errno = ENOSPC;
      return -1;
    }
    return Chamadas::escrever(fd, origem, n);
  }
  int sincronizar_dados(int fd) override {
    if (++sincronizacoes == falhar_sincronizacao) {
      errno = EIO;
      return -1;
    }
    return Chamadas::sincronizar_dados(fd);
  }
  int truncar(int fd, off_t tamanho) override {
    if (falhar_truncamento) {
      errno = EIO;
      return -1;
    }
    return Chamadas::truncar(fd, tamanho);
  }
};

// A batch that cannot be written whole is cut off again, so that the next
// batch follows a whole one; a journal that cannot be cut back takes no more
// batches (the reader would take a broken line followed by whole batches
// for damage).
TEST_F(NaPasta, LoteQueFalhaSaiDoDiarioOuOFecha) {
  struct caso {
    const char* nome;
    int falhar_escrita, falhar_sincronizacao;
    bool falhar_truncamento;
    std::vector<registro_diario> lidos;  // after batches {saida}, {fatura_a} (failing), {fatura_b}
    bool terceiro_gravado;
  };
  const std::vector<caso> casos = {
      {"write fails, cut back", 3, 0, false, {saida, fatura_b}, true},
      {"sync fails, cut back", 0, 3, false, {saida, fatura_b}, true},
      {"write fails, cannot cut back", 3, 0, true, {saida}, false},
      {"sync fails, cannot cut back", 0, 3, true, {saida, fatura_a}, false},
  };
  for (const caso& c : casos) {
    fs::remove(nome_diario);
    diario_que_falha chamadas;
    chamadas.falhar_escrita = c.falhar_escrita;
    chamadas.falhar_sincronizacao = c.falhar_sincronizacao;
    chamadas.falhar_truncamento = c.falhar_truncamento;
    {
      Diario d(chamadas);
      ASSERT_TRUE(d.criar().ok()) << c.nome;
      d.anotar(saida);
      ASSERT_TRUE(d.gravar().ok()) << c.nome;
      d.anotar(fatura_a);
      EXPECT_FALSE(d.gravar().ok()) << c.nome;
      EXPECT_FALSE(d.pendente()) << c.nome;
      d.anotar(fatura_b);
      EXPECT_EQ(d.gravar().ok(), c.terceiro_gravado) << c.nome;
    }
    // With the sync failing and the cut failing, the batch is whole in the
    // file: its changes were never made, and undoing them changes nothing.
    leitura_diario lido;
    EXPECT_TRUE(ler_diario(ler(nome_diario), lido)) << c.nome << ": line " << lido.linha_invalida;
    EXPECT_EQ(lido.registros, c.lidos) << c.nome;
  }
}

// --- Undo and redo on a real directory.

using imagem = std::map<std::string, std::string>;

imagem retrato(const apoio::pasta_temporaria& p) {
  imagem m;
  for (const auto& e : fs::recursive_directory_iterator(p.caminho)) {
    const std::string nome = fs::relative(e.path(), p.caminho).string();
    m[nome] = e.is_directory() ? "<diretorio>" : ler(e.path());
  }
  return m;
}

// The state an interrupted run left, with one record of each kind: the log
// and two statement files grown, one of them emptied by a registration and
// grown again (its old bytes aside), a file the run created, and both saves'
// temporaries written.
struct execucao_interrompida {
  apoio::pasta_temporaria pasta{"desfazer"};
  imagem antes;   // before the run
  imagem depois;  // what the committed run leaves
  std::vector<registro_diario> registros;

  execucao_interrompida() {
    auto p = [&](const char* n) { return pasta / n; };
    fs::create_directory(pasta.caminho / "sub");
    gravar(p("arquivo_saida.txt"), "log antigo\n");
    gravar(p("11111111111.txt"), "");
    gravar(p("22222222222.txt"), "fatura 1\n");
    gravar(p("33333333333.txt"), "fatura antiga\n");
    gravar(p("arquivo_clientes.txt"), "clientes antigos\n");
    gravar(p("sub/arquivo_lojas.txt"), "lojas antigas\n");
    antes = retrato(pasta);

    registros = {
        {tipo::saida, 11, p("arquivo_saida.txt"), {}},
        {tipo::fatura, 0, p("11111111111.txt"), {}},
        {tipo::fatura, 9, p("22222222222.txt"), {}},
        {tipo::fatura, 14, p("33333333333.txt"), {}},
        {tipo::criado, 0, p("44444444444.txt"), {}},
        {tipo::afastado, 0, p("33333333333.txt"), p("33333333333.txt.anterior")},
        {tipo::temporario, 0, p("arquivo_clientes.txt.tmp"), p("arquivo_clientes.txt")},
        {tipo::temporario, 0, p("sub/arquivo_lojas.txt.tmp"), p("sub/arquivo_lojas.txt")},
    };
    gravar(p("arquivo_saida.txt"), "log antigo\nlog novo\n");
    gravar(p("11111111111.txt"), "fatura A\n");
    gravar(p("22222222222.txt"), "fatura 1\nfatura 2\n");
    gravar(p("33333333333.txt"), "fatura antiga\nfatura do dia\n");
    gravar(p("44444444444.txt"), "novo\n");
    fs::rename(p("33333333333.txt"), p("33333333333.txt.anterior"));
    gravar(p("33333333333.txt"), "fatura nova\n");
    gravar(p("arquivo_clientes.txt.tmp"), "clientes novos\n");
    gravar(p("sub/arquivo_lojas.txt.tmp"), "lojas novas\n");

    depois = retrato(pasta);
    depois.erase("33333333333.txt.anterior");
    depois.erase("arquivo_clientes.txt.tmp");
    depois.erase("sub/arquivo_lojas.txt.tmp");
    depois["arquivo_clientes.txt"] = "clientes novos\n";
    depois["sub/arquivo_lojas.txt"] = "lojas novas\n";
  }
};

TEST(DesfazerRegistros, VoltaOsArquivosAoQueEramAntesDaExecucao) {
  execucao_interrompida e;
  Chamadas& c = chamadas_do_sistema();
  ASSERT_TRUE(desfazer_registros(c, e.registros).ok());
  EXPECT_EQ(retrato(e.pasta), e.antes) << "first undo: not as before the run";
  // A crash during the undo is followed by the same undo again.
  ASSERT_TRUE(desfazer_registros(c, e.registros).ok());
  EXPECT_EQ(retrato(e.pasta), e.antes) << "second undo: not as before the run";
}

TEST(DesfazerRegistros, OQueOCrashNaoChegouAFazerFicaComoEsta) {
  struct caso {
    const char* nome;
    std::function<void(execucao_interrompida&)> estado;  // where the run stopped
  };
  auto p = [](execucao_interrompida& e, const char* n) { return e.pasta / n; };
  const std::vector<caso> casos = {
      {"move aside not made (the aside is gone, the file keeps its bytes)",
       [&](execucao_interrompida& e) {
         fs::remove(p(e, "33333333333.txt"));
         fs::rename(p(e, "33333333333.txt.anterior"), p(e, "33333333333.txt"));
       }},
      {"moved aside, the empty file not created yet",
       [&](execucao_interrompida& e) { fs::remove(p(e, "33333333333.txt")); }},
      {"temporaries not created",
       [&](execucao_interrompida& e) {
         fs::remove(p(e, "arquivo_clientes.txt.tmp"));
         fs::remove(p(e, "sub/arquivo_lojas.txt.tmp"));
       }},
      {"created file not created",
       [&](execucao_interrompida& e) { fs::remove(p(e, "44444444444.txt")); }},
  };
  for (const caso& c : casos) {
    execucao_interrompida e;
    c.estado(e);
    for (int vez = 1; vez <= 2; ++vez) {
      ASSERT_TRUE(desfazer_registros(chamadas_do_sistema(), e.registros).ok()) << c.nome;
      EXPECT_EQ(retrato(e.pasta), e.antes)
          << c.nome << ", undo " << vez << ": not as before the run";
    }
  }
  {
    // A statement file removed by someone else is not created again, one
    // shorter than its recorded length is never extended, and a directory
    // in place of a file the run created is not the run's.
    execucao_interrompida e;
    fs::remove(p(e, "11111111111.txt"));
    gravar(p(e, "22222222222.txt"), "fatu");
    fs::remove(p(e, "44444444444.txt"));
    fs::create_directory(p(e, "44444444444.txt"));
    ASSERT_TRUE(desfazer_registros(chamadas_do_sistema(), e.registros).ok());
    imagem esperado = e.antes;
    esperado.erase("11111111111.txt");
    esperado["22222222222.txt"] = "fatu";
    esperado["44444444444.txt"] = "<diretorio>";
    EXPECT_EQ(retrato(e.pasta), esperado);
  }
}

TEST(RefazerRegistros, TerminaOQueAExecucaoConfirmadaDeixou) {
  struct caso {
    const char* nome;
    std::function<void(execucao_interrompida&)> estado;  // how far the commit got
  };
  const std::vector<caso> casos = {
      {"nothing renamed yet", [](execucao_interrompida&) {}},
      {"first rename made",
       [](execucao_interrompida& e) {
         fs::rename(e.pasta / "arquivo_clientes.txt.tmp", e.pasta / "arquivo_clientes.txt");
       }},
      {"both renames made, aside removed",
       [](execucao_interrompida& e) {
         fs::rename(e.pasta / "arquivo_clientes.txt.tmp", e.pasta / "arquivo_clientes.txt");
         fs::rename(e.pasta / "sub/arquivo_lojas.txt.tmp", e.pasta / "sub/arquivo_lojas.txt");
         fs::remove(e.pasta / "33333333333.txt.anterior");
       }},
  };
  for (const caso& c : casos) {
    execucao_interrompida e;
    c.estado(e);
    for (int vez = 1; vez <= 2; ++vez) {
      ASSERT_TRUE(refazer_registros(chamadas_do_sistema(), e.registros).ok()) << c.nome;
      EXPECT_EQ(retrato(e.pasta), e.depois)
          << c.nome << ", redo " << vez << ": not as the complete run leaves it";
    }
  }
}

// The kernel's calls, noting which directories were fsynced after which
// renames.
class sincronias : public Chamadas {
 public:
  std::vector<std::string> eventos;  // "rename <to>", "fsync <inode>"
  int renomear(const char* de, const char* para) override {
    eventos.push_back(std::string("rename ") + para);
    return Chamadas::renomear(de, para);
  }
  int sincronizar(int fd) override {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      eventos.push_back("fsync " + std::to_string(st.st_ino));
    }
    return Chamadas::sincronizar(fd);
  }
};

// The redo removes the journal next: each rename it made must be durable
// before, in the target's own directory (a master file that is a link is
// saved where it points, by its absolute path), as the commit itself does.
TEST_F(NaPasta, RefazerSincronizaODiretorioDeCadaRenomeacao) {
  fs::create_directory("sub");
  gravar("arquivo_clientes.txt.tmp", "clientes novos\n");
  gravar("sub/arquivo_lojas.txt.tmp", "lojas novas\n");
  const std::string sub = fs::absolute("sub");
  const std::vector<registro_diario> registros = {
      {tipo::temporario, 0, "arquivo_clientes.txt.tmp", "arquivo_clientes.txt"},
      {tipo::temporario, 0, sub + "/arquivo_lojas.txt.tmp", sub + "/arquivo_lojas.txt"},
  };
  sincronias c;
  ASSERT_TRUE(refazer_registros(c, registros).ok());
  for (const auto& [alvo, diretorio] :
       {std::pair{registros[0].outro, std::string(".")}, std::pair{registros[1].outro, sub}}) {
    struct stat st {};
    ASSERT_EQ(::stat(diretorio.c_str(), &st), 0);
    auto r = std::find(c.eventos.begin(), c.eventos.end(), "rename " + alvo);
    ASSERT_NE(r, c.eventos.end()) << alvo;
    EXPECT_NE(std::find(r, c.eventos.end(), "fsync " + std::to_string(st.st_ino)), c.eventos.end())
        << alvo << ": its directory is not synced after the rename";
  }
}

}  // namespace
}  // namespace crediario
