// The run journal: its records written by Diario and read back by
// ler_diario; a journal cut at any byte (a crash while a batch was written)
// reads as its whole batches; anything else that does not read as the format
// says is damaged, at its line, and so is a record that names anything but
// the run's own files; the commit checks the bytes before it; the writer's
// failure paths; and the undo and redo of the records, each applied twice,
// over the in-memory file system.
#include "armazem/diario.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "apoio/copia.hpp"
#include "apoio/mundo.hpp"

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

using apoio::mundo;
using tipo = registro_diario::tipo;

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
const std::string cabecalho = linha_com_crc("crediario diario 3");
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
// The commit batch for the bytes before it.
std::string confirmacao_de(const std::string& antes) {
  return lote(
      {{tipo::confirmacao, static_cast<std::int64_t>(antes.size()), {}, hexa8(crc32(antes))}});
}

const std::string id = "0123456789abcdef";          // a master's digest
const std::string escrito9 = "9:fedcba9876543210";  // what a pass writes to a statement file
const registro_diario antes_clientes{tipo::antes, 40, "arquivo_clientes.txt", id};
const registro_diario antes_lojas{tipo::antes, 20, "arquivo_lojas.txt", id};
const std::vector<registro_diario> mestres = {antes_clientes, antes_lojas};
const std::string inicio = cabecalho + lote(mestres);

const registro_diario saida{tipo::saida, 120, "arquivo_saida.txt", {}};
const registro_diario fatura_a{tipo::fatura, 0, "11111111111.txt", escrito9};
const registro_diario fatura_b{tipo::fatura, 310, "22222222222.txt", escrito9};
const registro_diario temporario{tipo::temporario, 0, "arquivo_clientes.txt.tmp",
                                 "arquivo_clientes.txt"};

// Every record kind, and names with what the format must escape: blanks,
// '%', bytes of 0x80 and above, control bytes.
const std::vector<std::vector<registro_diario>> lotes_de_exemplo = {
    {saida, {tipo::primeiros, 120, "arquivo_saida.txt", "70000:fedcba9876543210:0123456789abcdef"}},
    {{tipo::criado, 0, "arquivo_saida.txt", {}}, {tipo::criado, 0, "55555555555.txt", {}}},
    {fatura_a,
     fatura_b,
     {tipo::fatura, 7, "nome com  espacos.txt", escrito9},
     {tipo::fatura, 8, "100%.txt", escrito9},
     {tipo::fatura, 9, "-.txt", escrito9},
     {tipo::fatura, 12, "\x80\xc3\xa7\xff.txt", escrito9},
     {tipo::fatura, 13, std::string("a\nb\tc\rd\x01.txt"), escrito9},
     {tipo::fatura, 9223372036854775807, "%2D.txt", escrito9}},
    {{tipo::afastado, 310, "33333333333.txt", "33333333333.txt.anterior"},
     {tipo::afastado, 0, "com espaco.txt", "com espaco.txt.anterior"}},
    {temporario, {tipo::temporario, 0, "arquivo_lojas.txt.tmp", "arquivo_lojas.txt"}},
};

// The records of whole batches, as ler_diario gives them.
std::vector<registro_diario> juntar(const std::vector<std::vector<registro_diario>>& lotes) {
  std::vector<registro_diario> v = mestres;
  for (const auto& l : lotes) v.insert(v.end(), l.begin(), l.end());
  return v;
}

TEST(Diario, RegistrosEscritosVoltamIguaisEAConfirmacaoRenomeia) {
  mundo m;
  {
    Diario d(m.fs());
    ASSERT_TRUE(d.criar(mestres).ok());
    for (const auto& l : lotes_de_exemplo) {
      for (const registro_diario& r : l) d.anotar(r);
      ASSERT_TRUE(d.gravar().ok());
    }
    d.anotar({tipo::depois, 41, "arquivo_clientes.txt", "00000000000000ff"});
    bool confirmado = false;
    ASSERT_TRUE(d.confirmar(confirmado).ok());
    EXPECT_TRUE(confirmado);
  }
  EXPECT_FALSE(m.existe(nome_diario)) << "the commit renames the journal";
  const std::string bytes = m.conteudo(nome_diario_confirmado);
  leitura_diario lido;
  ASSERT_TRUE(ler_diario(bytes, lido))
      << "line " << lido.linha_invalida << " " << lido.motivo << "\n"
      << bytes;
  EXPECT_TRUE(lido.confirmado);
  EXPECT_FALSE(lido.cortado);
  EXPECT_EQ(lido.versao, 3);
  std::vector<registro_diario> esperado = juntar(lotes_de_exemplo);
  esperado.push_back({tipo::depois, 41, "arquivo_clientes.txt", "00000000000000ff"});
  EXPECT_EQ(lido.registros, esperado);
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
  // The header; the masters' batch; each example batch; D and C with their end.
  EXPECT_EQ(linhas, 1 + 3 + (esperado.size() - 3) + lotes_de_exemplo.size() + 3);

  // The journal is created once.
  m.criar(nome_diario, "");
  Diario outro(m.fs());
  EXPECT_FALSE(outro.criar(mestres).ok()) << "an existing journal is never overwritten";
  EXPECT_EQ(m.conteudo(nome_diario), "");
}

// A crash while a batch was written leaves a prefix of the journal: at
// every byte offset it reads as the batches wholly before the cut, never as
// damaged, and as committed only once the commit batch is whole.
TEST(Diario, CortadoEmQualquerByteDaOsLotesInteiros) {
  std::vector<std::size_t> fim_do_lote;  // the journal's length after each batch
  std::string bytes = inicio;
  fim_do_lote.push_back(bytes.size());
  for (const auto& l : lotes_de_exemplo) {
    bytes += lote(l);
    fim_do_lote.push_back(bytes.size());
  }
  bytes += confirmacao_de(bytes);
  for (std::size_t corte = 0; corte <= bytes.size(); ++corte) {
    const std::string caso =
        "cut at byte " + std::to_string(corte) + " of " + std::to_string(bytes.size());
    std::size_t inteiros = 0;  // whole example batches before the cut
    while (inteiros + 1 < fim_do_lote.size() && fim_do_lote[inteiros + 1] <= corte) ++inteiros;
    leitura_diario lido;
    ASSERT_TRUE(ler_diario(std::string_view(bytes).substr(0, corte), lido))
        << caso << ": read as damaged at line " << lido.linha_invalida << ", " << lido.motivo;
    EXPECT_EQ(lido.confirmado, corte == bytes.size()) << caso;
    const bool na_fronteira =
        corte == bytes.size() || corte == fim_do_lote[inteiros] || corte == cabecalho.size();
    EXPECT_EQ(lido.cortado, !na_fronteira) << caso;
    if (corte >= inicio.size()) {
      EXPECT_EQ(lido.registros,
                juntar({lotes_de_exemplo.begin(),
                        lotes_de_exemplo.begin() + static_cast<std::ptrdiff_t>(inteiros)}))
          << caso;
    } else {
      EXPECT_TRUE(lido.registros.empty()) << caso;
    }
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
// not count right is damage as soon as anything whole follows it. A record
// naming what the run never makes, a journal without its masters, or a
// commit that does not check with the bytes before it, are damage too
// (what a batch holds is judged at its end line).
TEST(LerDiario, DanoEmQualquerLinhaERecusadoComALinha) {
  const std::string l1 = linha_do_registro(saida);
  const std::string l2 = linha_do_registro(fatura_a);
  auto com = [](const std::string& texto) {
    return inicio + linha_com_crc(texto) + fim_de_lote(1);
  };
  const std::vector<caso_danificado> casos = {
      {"header of another format", linha_com_crc("crediario diario 4") + lote(mestres), 1},
      {"header with a bad CRC, then a batch", estragada(cabecalho) + lote(mestres), 1},
      {"a record line for a header", l1 + lote({fatura_a}), 1},
      {"broken record, then a whole batch",
       inicio + estragada(l1) + l2 + fim_de_lote(2) + lote({fatura_b}), 5},
      {"broken end of batch, then one whole batch",
       inicio + l1 + estragada(fim_de_lote(1)) + lote({fatura_b}), 6},
      {"a line without its CRC, then a whole batch",
       inicio + "S 120 arquivo_saida.txt -\n" + fim_de_lote(1) + lote({fatura_a}), 5},
      {"unknown record type", com("X 0 a.txt -"), 5},
      {"lower-case record type", com("f 0 a.txt -"), 5},
      {"three fields", com("F 0 a.txt"), 5},
      {"five fields", com("F 0 a.txt - -"), 5},
      {"negative length", com("F -1 a.txt -"), 5},
      {"length that is no number", com("F 1x a.txt -"), 5},
      {"length beyond 64 bits", com("F 9223372036854775808 a.txt -"), 5},
      {"empty name field", com("F 0  -"), 5},
      {"escape cut short", com("F 0 a%4 -"), 5},
      {"escape not hexadecimal", com("F 0 a%G1 -"), 5},
      {"escape in lower case", com("F 0 a%2d -"), 5},
      {"batch count too high, then a whole batch",
       inicio + l1 + l2 + fim_de_lote(3) + lote({fatura_b}), 7},
      {"batch count that does not count, the last batch", inicio + l1 + l2 + fim_de_lote(3), 7},
      {"a master after the first batch", inicio + lote({antes_lojas}), 6},
      // Names: only the run's own files in the working directory.
      {"statement file by an absolute path", com("F 0 /abs/fora/cortar.txt -"), 5},
      {"statement file in a parent", com("F 0 ../fora/cortar.txt -"), 5},
      {"statement file in a subfolder", com("F 0 sub/11111111111.txt -"), 5},
      {"statement file with a NUL", com("F 0 a%00b.txt -"), 5},
      {"a run file as a statement file", com("F 0 arquivo_pcf.txt -"), 5},
      {"a statement file that is no .txt", com("F 0 11111111111 -"), 5},
      {"the script as the log", com("S 0 arquivo_entrada.txt -"), 5},
      {"a master created", com("N 0 arquivo_clientes.txt -"), 5},
      {"an aside somewhere else", com("M 0 11111111111.txt /tmp/x"), 5},
      {"an aside of another file", com("M 0 11111111111.txt 22222222222.txt.anterior"), 5},
      {"a temporary of the script", com("T 0 arquivo_entrada.txt.tmp arquivo_entrada.txt"), 5},
      {"a temporary renamed elsewhere", com("T 0 /abs/falso.txt /abs/alvo.txt"), 5},
      {"a temporary that is not the master's", com("T 0 x.tmp arquivo_clientes.txt"), 5},
      {"an identity that is no identity", com("D 1 arquivo_clientes.txt 12"), 5},
      // The commit.
      {"a commit whose CRC does not check",
       inicio + lote({saida}) +
           lote({{tipo::confirmacao,
                  static_cast<std::int64_t>(inicio.size() + lote({saida}).size()),
                  {},
                  "00000000"}}),
       8},
      {"a commit that counts other bytes",
       inicio + lote({saida}) +
           lote({{tipo::confirmacao, 3, {}, hexa8(crc32((inicio + lote({saida})).substr(0, 3)))}}),
       8},
      {"a record after the commit, in its batch",
       inicio + lote({saida, {tipo::confirmacao, 0, {}, "00000000"}}), 7},
  };
  for (const caso_danificado& caso : casos) {
    leitura_diario lido;
    lido.registros.push_back(saida);
    EXPECT_FALSE(ler_diario(caso.bytes, lido)) << caso;
    EXPECT_EQ(lido.linha_invalida, caso.linha) << caso << " (" << lido.motivo << ")";
    EXPECT_FALSE(lido.motivo.empty()) << caso;
    EXPECT_TRUE(lido.registros.empty()) << caso << ": nothing of a damaged journal is applied";
    EXPECT_FALSE(lido.confirmado) << caso;
  }
}

// What a crash can leave besides a clean cut: an empty file (created, the
// header not written), a header cut short, a batch whose last line lacks its
// line feed or whose bytes were torn in the middle (a block never written
// reads as zeros), at the end.
TEST(LerDiario, FimDeUmLoteQueNaoChegouAoDiscoEDescartado) {
  const std::string l2 = linha_do_registro(fatura_a);
  struct caso {
    const char* nome;
    std::string bytes;
    std::vector<registro_diario> registros;
  };
  const std::vector<caso> casos = {
      {"empty file", "", {}},
      {"header cut short", cabecalho.substr(0, 10), {}},
      {"header alone", cabecalho, {}},
      {"the masters' batch cut short", cabecalho + linha_do_registro(antes_clientes), {}},
      {"records without their end", inicio + lote({saida}) + l2, juntar({{saida}})},
      {"end without its line feed",
       inicio + lote({saida}) + l2 + fim_de_lote(1).substr(0, fim_de_lote(1).size() - 1),
       juntar({{saida}})},
      {"zeros in place of a record",
       inicio + lote({saida}) + std::string(40, '\0') + l2 + fim_de_lote(2), juntar({{saida}})},
      {"zeros to the end", inicio + lote({saida}) + std::string(4096, '\0'), juntar({{saida}})},
      {"the commit cut short",
       inicio + lote({saida}) + linha_do_registro({tipo::confirmacao, 0, {}, "00000000"}),
       juntar({{saida}})},
  };
  for (const caso& c : casos) {
    leitura_diario lido;
    EXPECT_TRUE(ler_diario(c.bytes, lido)) << c.nome << ": damaged at line " << lido.linha_invalida;
    EXPECT_EQ(lido.registros, c.registros) << c.nome;
    EXPECT_FALSE(lido.confirmado) << c.nome;
    EXPECT_TRUE(lido.cortado || c.bytes == cabecalho) << c.nome;
  }
}

// A run that read no master file (a save tested alone) writes no masters'
// batch: its journal reads as any other, with nothing to check the masters
// against.
TEST(LerDiario, SemArquivosMestresLidos) {
  leitura_diario lido;
  ASSERT_TRUE(ler_diario(cabecalho + lote({saida}) + lote({temporario}), lido)) << lido.motivo;
  EXPECT_EQ(lido.registros, (std::vector<registro_diario>{saida, temporario}));
}

// An older build's journal ("crediario diario 1"): no masters' batch, a
// commit record alone commits it.
TEST(LerDiario, DiarioDeUmaVersaoAnterior) {
  const std::string v1 = linha_com_crc("crediario diario 1") + lote({saida}) + lote({temporario}) +
                         lote({{tipo::confirmacao, 0, {}, {}}});
  leitura_diario lido;
  ASSERT_TRUE(ler_diario(v1, lido)) << lido.motivo;
  EXPECT_EQ(lido.versao, 1);
  EXPECT_TRUE(lido.confirmado);
  EXPECT_EQ(lido.registros, (std::vector<registro_diario>{saida, temporario}));
}

// The journal's calls through the seam, with the k-th write of the journal
// made to fail after taking part of its bytes, its k-th sync failing, or
// its truncation failing.
class diario_que_falha : public ChamadasRepassadas {
 public:
  using ChamadasRepassadas::ChamadasRepassadas;
  int falhar_escrita = 0;  // 1-based; 0: none
  int falhar_sincronizacao = 0;
  bool falhar_truncamento = false;
  int escritas = 0;
  int sincronizacoes = 0;

  Movidos escrever(int fd, const void* origem, std::size_t n) override {
    if (++escritas == falhar_escrita) {
      (void)ChamadasRepassadas::escrever(fd, origem, n / 2);
      return Erro{ENOSPC};
    }
    return ChamadasRepassadas::escrever(fd, origem, n);
  }
  Feito sincronizar_dados(int fd) override {
    if (++sincronizacoes == falhar_sincronizacao) return Erro{EIO};
    return ChamadasRepassadas::sincronizar_dados(fd);
  }
  Feito truncar(int fd, std::int64_t tamanho) override {
    if (falhar_truncamento) return Erro{EIO};
    return ChamadasRepassadas::truncar(fd, tamanho);
  }
};

// A batch that cannot be written whole is cut off again, so that the next
// batch follows a whole one; a journal that cannot be cut back takes no more
// batches (the reader would take a broken line followed by whole batches
// for damage).
TEST(Diario, LoteQueFalhaSaiDoDiarioOuOFecha) {
  struct caso {
    const char* nome;
    int falhar_escrita, falhar_sincronizacao;
    bool falhar_truncamento;
    std::vector<registro_diario> lidos;  // after batches {saida}, {fatura_a} (failing), {fatura_b}
    bool terceiro_gravado;
  };
  const std::vector<caso> casos = {
      {"write fails, cut back", 3, 0, false, juntar({{saida}, {fatura_b}}), true},
      {"sync fails, cut back", 0, 2, false, juntar({{saida}, {fatura_b}}), true},
      {"write fails, cannot cut back", 3, 0, true, juntar({{saida}}), false},
      {"sync fails, cannot cut back", 0, 2, true, juntar({{saida}, {fatura_a}}), false},
  };
  for (const caso& c : casos) {
    mundo m;
    diario_que_falha chamadas(m.fs());
    chamadas.falhar_escrita = c.falhar_escrita;
    chamadas.falhar_sincronizacao = c.falhar_sincronizacao;
    chamadas.falhar_truncamento = c.falhar_truncamento;
    {
      Diario d(chamadas);
      ASSERT_TRUE(d.criar(mestres).ok()) << c.nome;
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
    EXPECT_TRUE(ler_diario(m.conteudo(nome_diario), lido))
        << c.nome << ": line " << lido.linha_invalida;
    EXPECT_EQ(lido.registros, c.lidos) << c.nome;
  }
}

// A batch of tens of thousands of records (one per statement file) is
// written in pieces as it grows and synced once; a piece that cannot be
// written fails the batch, which is cut off again as a whole.
TEST(Diario, LoteGrandeEmPedacosInteiroOuNada) {
  std::vector<registro_diario> muitos;
  muitos.reserve(60000);
  for (int i = 0; i < 60000; ++i) {
    muitos.push_back({tipo::fatura, i, std::to_string(10000000000LL + i) + ".txt", escrito9});
  }
  // No failure; the second piece; the last write, the batch's end.
  for (int falha : {0, 2, -1}) {
    mundo m;
    diario_que_falha chamadas(m.fs());
    {
      Diario d(chamadas);
      ASSERT_TRUE(d.criar(mestres).ok());
      chamadas.escritas = 0;
      chamadas.falhar_escrita = falha;
      for (const registro_diario& r : muitos) d.anotar(r);
      EXPECT_GE(chamadas.escritas, 2) << "written in pieces";
      if (falha < 0) chamadas.falhar_escrita = chamadas.escritas + 1;
      EXPECT_EQ(d.gravar().ok(), falha == 0) << falha;
      chamadas.falhar_escrita = 0;
      d.anotar(saida);
      ASSERT_TRUE(d.gravar().ok()) << falha;
    }
    leitura_diario lido;
    ASSERT_TRUE(ler_diario(m.conteudo(nome_diario), lido)) << falha << ": " << lido.motivo;
    std::vector<registro_diario> esperado = mestres;
    if (falha == 0) esperado.insert(esperado.end(), muitos.begin(), muitos.end());
    esperado.push_back(saida);
    EXPECT_EQ(lido.registros.size(), esperado.size()) << falha;
    EXPECT_TRUE(lido.registros == esperado) << falha;
  }
}

// --- Undo and redo.

using retrato = std::map<std::string, std::string>;

// An F or P record's content text for `bytes` written at `inicio`.
std::string escrito(std::int64_t inicio, const std::string& bytes) {
  return texto_do_conteudo(descrever_escrita(inicio, bytes, 64));
}
std::string digesto_texto(const std::string& bytes) {
  return hexa16(digesto_de(bytes));
}

// The state an interrupted run left, with one record of each kind: the log
// and two statement files grown, one of them grown, then emptied by a
// registration (its old bytes aside) and written again, a file the run
// created, and both saves' temporaries written (the store file's beside the
// file its link leads to).
struct execucao_interrompida {
  mundo m;
  retrato antes;   // before the run
  retrato depois;  // what the committed run leaves
  std::vector<registro_diario> registros;

  execucao_interrompida() {
    m.criar_diretorio("sub");
    m.criar("arquivo_saida.txt", "log antigo\n");
    m.criar("11111111111.txt", "");
    m.criar("22222222222.txt", "fatura 1\n");
    m.criar("33333333333.txt", "fatura antiga\n");
    m.criar("arquivo_clientes.txt", "clientes antigos\n");
    m.criar("sub/lojas", "lojas antigas\n");
    m.criar_link("arquivo_lojas.txt", "sub/lojas");
    antes = m.arquivos();

    registros = {
        {tipo::antes, 17, "arquivo_clientes.txt", digesto_texto("clientes antigos\n")},
        {tipo::antes, 14, "arquivo_lojas.txt", digesto_texto("lojas antigas\n")},
        {tipo::saida, 11, "arquivo_saida.txt", {}},
        {tipo::primeiros, 11, "arquivo_saida.txt", escrito(11, "log novo\n")},
        {tipo::fatura, 0, "11111111111.txt", escrito(0, "fatura A\n")},
        {tipo::fatura, 9, "22222222222.txt", escrito(9, "fatura 2\n")},
        {tipo::fatura, 14, "33333333333.txt", escrito(14, "fatura do dia\n")},
        {tipo::criado, 0, "44444444444.txt", {}},
        {tipo::fatura, 0, "44444444444.txt", escrito(0, "novo\n")},
        {tipo::afastado, 28, "33333333333.txt", "33333333333.txt.anterior"},
        {tipo::criado, 0, "33333333333.txt", {}},
        {tipo::fatura, 0, "33333333333.txt", escrito(0, "fatura nova\n")},
        {tipo::temporario, 0, "arquivo_clientes.txt.tmp", "arquivo_clientes.txt"},
        {tipo::temporario, 0, "arquivo_lojas.txt.tmp", "arquivo_lojas.txt"},
        {tipo::depois, 15, "arquivo_clientes.txt", digesto_texto("clientes novos\n")},
        {tipo::depois, 12, "arquivo_lojas.txt", digesto_texto("lojas novas\n")},
    };
    m.criar("arquivo_saida.txt", "log antigo\nlog novo\n");
    m.criar("11111111111.txt", "fatura A\n");
    m.criar("22222222222.txt", "fatura 1\nfatura 2\n");
    m.criar("33333333333.txt.anterior", "fatura antiga\nfatura do dia\n");
    m.criar("33333333333.txt", "fatura nova\n");
    m.criar("44444444444.txt", "novo\n");
    m.criar("arquivo_clientes.txt.tmp", "clientes novos\n");
    m.criar("sub/lojas.tmp", "lojas novas\n");
    m.fs().sincronizar_tudo();

    depois = m.arquivos();
    depois.erase("33333333333.txt.anterior");
    depois.erase("arquivo_clientes.txt.tmp");
    depois.erase("sub/lojas.tmp");
    depois["arquivo_clientes.txt"] = "clientes novos\n";
    depois["sub/lojas"] = "lojas novas\n";
  }

  // The records of an uncommitted run: those before the commit's batch.
  std::vector<registro_diario> sem_confirmacao() const {
    std::vector<registro_diario> r = registros;
    r.erase(std::remove_if(r.begin(), r.end(),
                           [](const registro_diario& x) { return x.t == tipo::depois; }),
            r.end());
    return r;
  }
  Status desfazer(contradicao& contra) {
    return desfazer_registros(m.fs(), 3, sem_confirmacao(), contra);
  }
};

TEST(DesfazerRegistros, VoltaOsArquivosAoQueEramAntesDaExecucao) {
  execucao_interrompida e;
  contradicao contra;
  ASSERT_TRUE(e.desfazer(contra).ok()) << contra.arquivo << ": " << contra.encontrado;
  EXPECT_EQ(e.m.arquivos(), e.antes) << "first undo: the state must be: before the run";
  // A crash during the undo is followed by the same undo again.
  ASSERT_TRUE(e.desfazer(contra).ok()) << contra.arquivo << ": " << contra.encontrado;
  EXPECT_EQ(e.m.arquivos(), e.antes) << "second undo: the state must be: before the run";
}

// Wherever the directory is found: its files are known by their bytes.
TEST(DesfazerRegistros, NumaCopiaDoDiretorioComOutrosInodesEOutroDispositivo) {
  execucao_interrompida e;
  mundo copia(apoio::copiado(e.m.fs()));
  ASSERT_EQ(copia.arquivos(), e.m.arquivos());
  info_arquivo a, b;
  ASSERT_EQ(e.m.fs().estado_link("22222222222.txt", a).valor, 0);
  ASSERT_EQ(copia.fs().estado_link("22222222222.txt", b).valor, 0);
  ASSERT_NE(identidade_de(a), identidade_de(b));
  contradicao contra;
  ASSERT_TRUE(desfazer_registros(copia.fs(), 3, e.sem_confirmacao(), contra).ok())
      << contra.arquivo << ": " << contra.encontrado;
  EXPECT_EQ(copia.arquivos(), e.antes) << "the copy: the state must be: before the run";

  execucao_interrompida f;
  mundo outra(apoio::copiado(f.m.fs()));
  ASSERT_TRUE(conferir_antes_de_refazer(outra.fs(), 3, f.registros, contra).ok());
  EXPECT_EQ(contra.arquivo, "") << "the copy of a committed run: the redo may go on";
  ASSERT_TRUE(refazer_registros(outra.fs(), f.registros).ok());
  EXPECT_EQ(outra.arquivos(), f.depois) << "the copy: the state must be: after the run";
}

TEST(DesfazerRegistros, OQueAQuedaNaoChegouAFazerFicaComoEsta) {
  struct caso {
    const char* nome;
    std::function<void(execucao_interrompida&)> estado;  // where the run stopped
  };
  const std::vector<caso> casos = {
      {"move aside not made (the aside is gone, the file keeps its bytes)",
       [](execucao_interrompida& e) {
         e.m.remover("33333333333.txt.anterior");
         e.m.criar("33333333333.txt", "fatura antiga\nfatura do dia\n");
       }},
      {"moved aside, the new file not created yet",
       [](execucao_interrompida& e) { e.m.remover("33333333333.txt"); }},
      {"moved aside, the new file created, nothing written yet",
       [](execucao_interrompida& e) { e.m.criar("33333333333.txt", ""); }},
      {"temporaries not created",
       [](execucao_interrompida& e) {
         e.m.remover("arquivo_clientes.txt.tmp");
         e.m.remover("sub/lojas.tmp");
       }},
      {"created file not created",
       [](execucao_interrompida& e) { e.m.remover("44444444444.txt"); }},
      {"created file made, nothing written yet",
       [](execucao_interrompida& e) { e.m.criar("44444444444.txt", ""); }},
      {"nothing appended yet",
       [](execucao_interrompida& e) {
         e.m.criar("arquivo_saida.txt", "log antigo\n");
         e.m.criar("22222222222.txt", "fatura 1\n");
       }},
  };
  for (const caso& c : casos) {
    execucao_interrompida e;
    c.estado(e);
    for (int vez = 1; vez <= 2; ++vez) {
      contradicao contra;
      ASSERT_TRUE(e.desfazer(contra).ok()) << c.nome << ": " << contra.arquivo;
      EXPECT_EQ(e.m.arquivos(), e.antes)
          << c.nome << ", undo " << vez << ": the state must be: before the run";
    }
  }
  {
    // A statement file removed by someone else is not created again, one
    // shorter than its recorded length is never extended, and a directory
    // in place of a file the run created is not the run's.
    execucao_interrompida e;
    e.m.remover("11111111111.txt");
    e.m.criar("22222222222.txt", "fatu");
    e.m.remover("44444444444.txt");
    e.m.criar_diretorio("44444444444.txt");
    contradicao contra;
    ASSERT_TRUE(e.desfazer(contra).ok()) << contra.arquivo;
    retrato esperado = e.antes;
    esperado.erase("11111111111.txt");
    esperado["22222222222.txt"] = "fatu";
    esperado["44444444444.txt"] = "<diretorio>";
    EXPECT_EQ(e.m.arquivos(), esperado);
  }
}

// A write that a crash cut short is cut at a page boundary: the run's bytes
// up to there are the run's, wherever the cut falls.
TEST(DesfazerRegistros, UmaEscritaCortadaNumaFronteiraDePagina) {
  const std::string velho(5000, 'v');
  std::string novo;
  for (int i = 0; novo.size() < 9000; ++i) novo += "fatura " + std::to_string(i) + "\n";
  struct caso {
    const char* nome;
    std::size_t fica;  // of the run's bytes
    bool desfaz;
  };
  const std::vector<caso> casos = {
      {"cut at the first boundary", 8192 - 5000, true},
      {"cut at the second boundary", 12288 - 5000, true},
      {"all of it", novo.size(), true},
      {"cut inside a page (no crash cuts there)", 1000, false},
  };
  for (const caso& c : casos) {
    mundo m;
    m.criar("55555555555.txt", velho + novo.substr(0, c.fica));
    const std::vector<registro_diario> r = {
        {tipo::fatura, 5000, "55555555555.txt", escrito(5000, novo)}};
    contradicao contra;
    const Status s = desfazer_registros(m.fs(), 3, r, contra);
    if (c.desfaz) {
      ASSERT_TRUE(s.ok()) << c.nome;
      EXPECT_EQ(m.conteudo("55555555555.txt"), velho) << c.nome << ": before the run";
    } else {
      EXPECT_FALSE(s.ok()) << c.nome;
      EXPECT_EQ(contra.arquivo, "55555555555.txt") << c.nome;
      EXPECT_EQ(m.conteudo("55555555555.txt"), velho + novo.substr(0, c.fica))
          << c.nome << ": nothing changed";
    }
  }
}

// What another program put at a name after the run recorded it is never
// removed or cut; where it cannot be told from the run's, nothing changes.
TEST(DesfazerRegistros, NuncaTocaOQueOutroProgramaPosNoLugar) {
  struct caso {
    const char* nome;
    std::function<void(execucao_interrompida&)> depois_da_queda;
    const char* contradiz;                    // nullptr: the undo goes on
    std::map<std::string, std::string> fica;  // besides the state before the run
  };
  const std::vector<caso> casos = {
      {"a file at a name whose creation the run had only announced",
       [](execucao_interrompida& e) { e.m.criar("44444444444.txt", "de outra pessoa\n"); },
       nullptr,
       {{"44444444444.txt", "de outra pessoa\n"}}},
      {"the log, created by the run, replaced by another file",
       [](execucao_interrompida& e) {
         e.m.criar("arquivo_saida.txt", "log antigo\noutro texto\n");
       },
       "arquivo_saida.txt",
       {}},
      {"a statement file replaced after the crash by other bytes",
       [](execucao_interrompida& e) { e.m.criar("22222222222.txt", "fatura 1\nfatura X\n"); },
       "22222222222.txt",
       {}},
      {"a statement file put back as it was before the run",
       [](execucao_interrompida& e) { e.m.criar("22222222222.txt", "fatura 1\n"); },
       nullptr,
       {}},
      {"a master changed by a person after the crash",
       [](execucao_interrompida& e) { e.m.criar("arquivo_clientes.txt", "clientes mudados\n"); },
       "arquivo_clientes.txt",
       {}},
      {"a file at the name a moved-aside file goes back to",
       [](execucao_interrompida& e) { e.m.criar("33333333333.txt", "outro arquivo\n"); },
       "33333333333.txt",
       {}},
  };
  for (const caso& c : casos) {
    execucao_interrompida e;
    c.depois_da_queda(e);
    const retrato visto = e.m.arquivos();
    contradicao contra;
    const Status s = e.desfazer(contra);
    if (c.contradiz == nullptr) {
      ASSERT_TRUE(s.ok()) << c.nome << ": " << contra.arquivo << ": " << contra.encontrado;
      retrato esperado = e.antes;
      for (const auto& [nome, conteudo] : c.fica) esperado[nome] = conteudo;
      EXPECT_EQ(e.m.arquivos(), esperado) << c.nome << ": before the run, their file kept";
    } else {
      EXPECT_FALSE(s.ok()) << c.nome;
      EXPECT_EQ(contra.arquivo, c.contradiz) << c.nome;
      EXPECT_FALSE(contra.esperado.empty() || contra.encontrado.empty() || contra.saida.empty())
          << c.nome;
      EXPECT_EQ(e.m.arquivos(), visto) << c.nome << ": nothing changed";
    }
  }
}

// Killed after its journal said it creates the result log, before it did:
// what a person put at the name since is not the run's, whatever it holds.
TEST(DesfazerRegistros, LogQueAExecucaoSoAnunciouCriar) {
  for (const char* deixado : {"", "o log de outra pessoa\n"}) {
    mundo m;
    m.criar("arquivo_saida.txt", deixado);
    contradicao contra;
    ASSERT_TRUE(
        desfazer_registros(m.fs(), 3, {{tipo::criado, 0, "arquivo_saida.txt", {}}}, contra).ok());
    if (*deixado == '\0') {
      // Empty: what the crash leaves between the creation and the first
      // write; removing it loses nothing.
      EXPECT_FALSE(m.fs().existe(mundo::caminho("arquivo_saida.txt")));
    } else {
      EXPECT_EQ(m.conteudo("arquivo_saida.txt"), deixado) << "the person's file is kept";
    }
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
         ASSERT_EQ(e.m.fs().renomear("arquivo_clientes.txt.tmp", "arquivo_clientes.txt").valor, 0);
       }},
      {"both renames made, aside removed",
       [](execucao_interrompida& e) {
         ASSERT_EQ(e.m.fs().renomear("arquivo_clientes.txt.tmp", "arquivo_clientes.txt").valor, 0);
         ASSERT_EQ(e.m.fs().renomear("sub/lojas.tmp", "sub/lojas").valor, 0);
         e.m.remover("33333333333.txt.anterior");
       }},
  };
  for (const caso& c : casos) {
    execucao_interrompida e;
    c.estado(e);
    for (int vez = 1; vez <= 2; ++vez) {
      contradicao contra;
      ASSERT_TRUE(conferir_antes_de_refazer(e.m.fs(), 3, e.registros, contra).ok()) << c.nome;
      EXPECT_EQ(contra.arquivo, "") << c.nome;
      ASSERT_TRUE(refazer_registros(e.m.fs(), e.registros).ok()) << c.nome;
      EXPECT_EQ(e.m.arquivos(), e.depois)
          << c.nome << ", redo " << vez << ": the state must be: as the complete run leaves it";
    }
  }
}

// The checks before an undo and a redo: the A records against the masters
// as they are, the D records against the temporaries (or the masters they
// became).
TEST(ConferirRegistros, OQueODiretorioContradiz) {
  execucao_interrompida e;
  SistemaMemoria& fs = e.m.fs();
  const std::vector<registro_diario> antes = {e.registros[0], e.registros[1]};
  const std::vector<registro_diario> depois = {e.registros[14], e.registros[15]};
  std::vector<passo_desfazer> passos;
  contradicao contra;
  ASSERT_TRUE(planejar_desfazer(fs, 3, antes, passos, contra).ok());
  EXPECT_EQ(contra.arquivo, "") << "nothing renamed: the undo may go on";
  ASSERT_TRUE(conferir_antes_de_refazer(fs, 3, depois, contra).ok());
  EXPECT_EQ(contra.arquivo, "") << "the temporaries there: the redo may go on";

  ASSERT_EQ(fs.renomear("sub/lojas.tmp", "sub/lojas").valor, 0);
  ASSERT_TRUE(planejar_desfazer(fs, 3, antes, passos, contra).ok());
  EXPECT_EQ(contra.arquivo, "arquivo_lojas.txt") << "the store file was renamed: no undo";
  EXPECT_EQ(contra.esperado, "14 bytes, digesto " + digesto_texto("lojas antigas\n"));
  EXPECT_EQ(contra.encontrado, "12 bytes");
  ASSERT_TRUE(conferir_antes_de_refazer(fs, 3, depois, contra).ok());
  EXPECT_EQ(contra.arquivo, "") << "one renamed, one there: the redo may go on";

  e.m.remover("arquivo_clientes.txt.tmp");
  ASSERT_TRUE(conferir_antes_de_refazer(fs, 3, depois, contra).ok());
  EXPECT_EQ(contra.arquivo, "arquivo_clientes.txt") << "neither the temporary nor renamed: no redo";

  // The same length, other bytes: the digest tells.
  e.m.criar("arquivo_clientes.txt.tmp", "clientes NOVOS\n");
  ASSERT_TRUE(conferir_antes_de_refazer(fs, 3, depois, contra).ok());
  EXPECT_EQ(contra.arquivo, "arquivo_clientes.txt.tmp");
}

// A journal of the previous format knows files by device and inode, and is
// still applied as it was.
TEST(DesfazerRegistros, DiarioDaVersaoAnterior) {
  mundo m;
  m.criar("arquivo_saida.txt", "log antigo\n");
  m.criar("22222222222.txt", "fatura 1\n");
  m.criar("arquivo_clientes.txt", "clientes\n");
  const retrato antes = m.arquivos();
  info_arquivo log, fatura, clientes;
  ASSERT_EQ(m.fs().estado_link("arquivo_saida.txt", log).valor, 0);
  ASSERT_EQ(m.fs().estado_link("22222222222.txt", fatura).valor, 0);
  ASSERT_EQ(m.fs().estado_link("arquivo_clientes.txt", clientes).valor, 0);
  const std::vector<registro_diario> r = {
      {tipo::antes, 9, "arquivo_clientes.txt", texto_da_identidade(identidade_de(clientes))},
      {tipo::saida, 11, "arquivo_saida.txt", texto_da_identidade(identidade_de(log))},
      {tipo::fatura, 9, "22222222222.txt", texto_da_identidade(identidade_de(fatura))},
      {tipo::criado, 0, "44444444444.txt", {}},
  };
  m.criar("44444444444.txt", "novo\n");
  for (const auto& [nome, mais] :
       {std::pair{"arquivo_saida.txt", "log novo\n"}, std::pair{"22222222222.txt", "fatura 2\n"}}) {
    const int fd = m.fs().abrir(mundo::caminho(nome).c_str(), abrir::escrita | abrir::anexar).valor;
    ASSERT_GE(fd, 0);
    ASSERT_EQ(m.fs().escrever(fd, mais, std::string(mais).size()).valor, 9);
    (void)m.fs().fechar(fd);
  }
  contradicao contra;
  ASSERT_TRUE(desfazer_registros(m.fs(), 2, r, contra).ok()) << contra.arquivo;
  EXPECT_EQ(m.arquivos(), antes) << "the state must be: before the run";
}

// The redo removes the journal next: each rename it made must be durable
// before, in the target's own directory (a master file that is a link is
// saved where it points), as the commit itself does.
TEST(RefazerRegistros, SincronizaODiretorioDeCadaRenomeacaoAntesDasRemocoes) {
  execucao_interrompida e;
  std::vector<std::string> eventos;
  e.m.fs().antes_de_mudar = [&](const chamada& c) {
    if (c.t == chamada::tipo::renomear) eventos.push_back("rename " + c.destino);
    if (c.t == chamada::tipo::sincronizar) eventos.push_back("fsync " + c.caminho);
    if (c.t == chamada::tipo::remover) eventos.push_back("unlink " + c.caminho);
  };
  ASSERT_TRUE(refazer_registros(e.m.fs(), e.registros).ok());
  auto onde = [&](const std::string& ev) {
    return std::find(eventos.begin(), eventos.end(), ev) - eventos.begin();
  };
  const auto fim = static_cast<std::ptrdiff_t>(eventos.size());
  ASSERT_LT(onde("rename sub/lojas"), fim);
  ASSERT_LT(onde("fsync sub"), fim) << "the link's directory is synced";
  ASSERT_LT(onde("unlink 33333333333.txt.anterior"), fim);
  EXPECT_LT(onde("fsync sub"), onde("unlink 33333333333.txt.anterior"));
  EXPECT_LT(onde("fsync ."), onde("unlink 33333333333.txt.anterior"));
}

}  // namespace
}  // namespace crediario
