// The statement files' decisions, as tables, without a file system: what the
// load makes of a name from the directory's listing, what a pass does to a
// file, the journal records each change needs, in order, and how the pass's
// tasks are measured, described, ordered, opened, checked and retried.
#include "armazem/plano_das_faturas.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crediario {
namespace {

using tipo = registro_diario::tipo;

// The decision is made from the directory listing alone, without touching the file. A name is
// refused outright only when the listing already proves it unusable; anything it leaves open goes
// to testar, which defers the verdict.
TEST(PlanoDasFaturas, ACargaDecidePelaListagem) {
  struct caso {
    const char* nome;
    // In order: the kind the listing gives, whether the name is there, and whether it is one of
    // the run's own files. The second flag is what separates a missing name from one of unknown
    // kind, since both carry tipo_arquivo::desconhecido: absent gives criar, present gives testar.
    vista_da_listagem v;
    decisao_da_carga decisao;
    int erro;  // when refused
  };
  // Being one of the run's own files outweighs being regular and present: the second and third
  // rows differ in the last flag alone, and that turns testar into a refusal with EBUSY.
  const std::vector<caso> casos = {
      {"missing", {tipo_arquivo::desconhecido, false, false}, decisao_da_carga::criar, 0},
      {"a regular file", {tipo_arquivo::regular, true, false}, decisao_da_carga::testar, 0},
      {"one of the run's own files",
       {tipo_arquivo::regular, true, true},
       decisao_da_carga::recusar,
       EBUSY},
      {"a kind the listing does not tell",
       {tipo_arquivo::desconhecido, true, false},
       decisao_da_carga::testar,
       0},
      {"a link", {tipo_arquivo::link, true, false}, decisao_da_carga::recusar, ELOOP},
      {"a directory", {tipo_arquivo::diretorio, true, false}, decisao_da_carga::recusar, EISDIR},
      {"a device or a FIFO", {tipo_arquivo::outro, true, false}, decisao_da_carga::recusar, EINVAL},
  };
  for (const caso& c : casos) {
    EXPECT_EQ(decidir_na_carga(c.v), c.decisao) << c.nome;
    // The error is asked for only after a refusal. The 0 in the other rows is filler and says
    // nothing about what erro_da_carga returns for them.
    if (c.decisao == decisao_da_carga::recusar) {
      EXPECT_EQ(erro_da_carga(c.v), c.erro) << c.nome;
    }
  }
}

// From the state flags to the change the pass makes. An empty optional means the file needs no
// work, and tarefa_para then yields no task for it.
TEST(PlanoDasFaturas, OQueOPasseFazACadaArquivo) {
  struct caso {
    const char* nome;
    // The first flag is a_criar and the last com_faturas. The third tells a file this run has
    // already made anew from one that was there before it, and so chooses cortar over mover.
    estado_da_fatura e;
    std::optional<acao_do_passe> acao;
  };
  // A missing file is created whether it was billed or registered, even with the emptied flag set,
  // as there is nothing to move aside. An emptied file that exists is moved the first time, so its
  // old bytes survive, and cut after that, when the bytes are the run's own.
  const std::vector<caso> casos = {
      {"missing, billed", {true, false, false, false, true}, acao_do_passe::criar},
      {"missing, registered", {true, true, false, true, false}, acao_do_passe::criar},
      {"there, emptied by a registration", {false, true, false, true, false}, acao_do_passe::mover},
      {"the run's own new file, emptied again",
       {false, true, true, true, true},
       acao_do_passe::cortar},
      {"there, billed", {false, false, false, false, true}, acao_do_passe::anexar},
      {"made by the load, never billed", {false, false, false, false, false}, std::nullopt},
  };
  for (const caso& c : casos) EXPECT_EQ(acao_para(c.e), c.acao) << c.nome;
}

// The order matters for undoing: the record of the move comes first, then the one of the new file,
// then the one of the write, whose length is where the write starts.
TEST(PlanoDasFaturas, OsRegistrosDeCadaMudancaNaOrdem) {
  const std::string nome = "12345678909.txt";
  // Passed through untouched into the last field of a fatura record, so this test does not depend
  // on how the description is made.
  const std::string conteudo = "58:0123456789abcdef";
  struct caso {
    const char* nome;
    // In order: the action, whether the file was registered, its length before the change, and the
    // bytes to be written. With 310 and 58 an append journals a write from 310; for a move of 740
    // the old length goes in the afastado record and the write is journaled from 0.
    mudanca_de_fatura m;
    std::vector<registro_diario> registros;
  };
  // A creation is journaled when it is registered or has bytes to write. With neither, it gives no
  // record at all, and the file may outlive an undone run.
  const std::vector<caso> casos = {
      {"appended to",
       {acao_do_passe::anexar, false, 310, 58},
       {{tipo::fatura, 310, nome, conteudo}}},
      {"created with invoices",
       {acao_do_passe::criar, false, 0, 58},
       {{tipo::criado, 0, nome, {}}, {tipo::fatura, 0, nome, conteudo}}},
      {"created for a registration, no invoice",
       {acao_do_passe::criar, true, 0, 0},
       {{tipo::criado, 0, nome, {}}}},
      {"created empty by the load's turn (it may stay)", {acao_do_passe::criar, false, 0, 0}, {}},
      {"moved aside and written again",
       {acao_do_passe::mover, true, 740, 58},
       {{tipo::afastado, 740, nome, nome + ".anterior"},
        {tipo::criado, 0, nome, {}},
        {tipo::fatura, 0, nome, conteudo}}},
      {"moved aside, nothing to write",
       {acao_do_passe::mover, true, 740, 0},
       {{tipo::afastado, 740, nome, nome + ".anterior"}, {tipo::criado, 0, nome, {}}}},
      {"the run's own file cut and written",
       {acao_do_passe::cortar, true, 0, 58},
       {{tipo::fatura, 0, nome, conteudo}}},
  };
  for (const caso& c : casos) {
    // registros_de gives the count and registro_de builds the j-th record, so the two must agree.
    // The ASSERT ends the whole test on a mismatch, before the loop asks for a record that does
    // not exist.
    ASSERT_EQ(registros_de(c.m), c.registros.size()) << c.nome;
    for (std::size_t j = 0; j < c.registros.size(); ++j) {
      const registro_diario r = registro_de(c.m, j, nome, conteudo);
      const registro_diario& e = c.registros[j];
      EXPECT_TRUE(r.t == e.t && r.tamanho == e.tamanho && r.nome == e.nome && r.outro == e.outro)
          << c.nome << ", record " << j << ": " << static_cast<char>(r.t) << " " << r.tamanho << " "
          << r.outro;
    }
  }
}

using acao = acao_do_passe;

// A task starts from what the run already knows of the file, and a_medir then says whether the
// file must be looked at before the change.
TEST(PlanoDasFaturas, ATarefaDeCadaArquivoEOQueSeMedeAntes) {
  struct caso {
    const char* nome;
    // The state, then whether the length is known, the length, and the inode. The device is not
    // among them, so an identity taken from here has device 0 until the file is measured.
    fatura_no_passe f;
    std::optional<acao> a;
    bool medir;
    identidade id;  // before any measure
  };
  // A move is measured even when its length is known, and does not carry the known inode over: 740
  // stays as the expected length, but inode 12 becomes 0. An append or a cut with a known length
  // keeps its inode, which the check after opening compares.
  const std::vector<caso> casos = {
      {"billed, its length known",
       {{false, false, false, false, true}, true, 310, 77},
       acao::anexar,
       false,
       {0, 77}},
      {"billed, never measured",
       {{false, false, false, false, true}, false, 0, 0},
       acao::anexar,
       true,
       {0, 0}},
      {"missing, billed",
       {{true, false, false, false, true}, false, 0, 0},
       acao::criar,
       false,
       {0, 0}},
      {"registered over a file there",
       {{false, true, false, true, false}, false, 0, 0},
       acao::mover,
       true,
       {0, 0}},
      {"registered over a file there, its length known",
       {{false, true, false, true, true}, true, 740, 12},
       acao::mover,
       true,
       {0, 0}},
      {"the run's own file, emptied again",
       {{false, true, true, true, true}, true, 58, 77},
       acao::cortar,
       false,
       {0, 77}},
      {"made by the load, never billed",
       {{false, false, false, false, false}, true, 0, 5},
       std::nullopt,
       false,
       {}},
  };
  for (const caso& c : casos) {
    const std::optional<tarefa_do_passe> t = tarefa_para(9, c.f);
    // Both sides must agree on there being a task, or the dereference of c.a below would read an
    // empty optional.
    ASSERT_EQ(t.has_value(), c.a.has_value()) << c.nome;
    if (!t) continue;
    EXPECT_EQ(t->i, 9u) << c.nome;
    EXPECT_EQ(t->a, *c.a) << c.nome;
    EXPECT_EQ(t->esperado, c.f.tamanho) << c.nome;
    EXPECT_EQ(t->id, c.id) << c.nome;
    EXPECT_EQ(t->falha, tarefa_do_passe::sem_falha) << c.nome;
    EXPECT_EQ(a_medir(*t, c.f.medido), c.medir) << c.nome;
  }
}

// Measuring can change the action itself. Moving an empty file aside would preserve nothing, so
// the task becomes an append starting at 0, which needs neither the afastado nor the criado
// record.
TEST(PlanoDasFaturas, OQueAMedidaMuda) {
  struct caso {
    const char* nome;
    acao antes;
    std::int64_t tamanho;
    acao depois;
  };
  const std::vector<caso> casos = {
      {"a move of a file with bytes", acao::mover, 740, acao::mover},
      {"a move of an empty file: nothing to keep aside", acao::mover, 0, acao::anexar},
      {"an append", acao::anexar, 310, acao::anexar},
      {"an append to an empty file", acao::anexar, 0, acao::anexar},
  };
  for (const caso& c : casos) {
    tarefa_do_passe t;
    t.a = c.antes;
    info_arquivo info;
    info.tipo = tipo_arquivo::regular;
    info.dispositivo = 3;
    info.inode = 44;
    info.tamanho = c.tamanho;
    info.permissoes = 0640;
    medir(t, info);
    EXPECT_EQ(t.a, c.depois) << c.nome;
    EXPECT_EQ(t.esperado, c.tamanho) << c.nome;
    // The permissions of the measured file are kept in the task.
    EXPECT_EQ(t.bits, 0640u) << c.nome;
    EXPECT_EQ(t.id, (identidade{3, 44})) << c.nome;
  }
}

// What a task's record says of its write is what a description of the
// whole write says, with every page boundary it crosses: kept small for the
// common write (one boundary at most), made again from the invoices' text
// only for a write that crosses more.
TEST(PlanoDasFaturas, ORegistroDescreveAEscritaInteira) {
  struct caso {
    const char* nome;
    acao a;
    std::int64_t esperado;  // the file's length before
    std::size_t bytes;
    bool de_novo;  // the text is rendered again for the record
  };
  // Boundaries fall every 4096 bytes, and one exactly at the end of the write is not crossed.
  // Appending 200 at 4000 ends at 4200 and crosses one; appending 4200 ends at 8200 and crosses
  // two, 4096 and 8192. The move shows that the old length must not count: from 0 its 4200 bytes
  // cross one boundary, while from 4090 they would cross two.
  const std::vector<caso> casos = {
      {"an append inside a page", acao::anexar, 100, 58, false},
      {"an append across one boundary", acao::anexar, 4000, 200, false},
      {"an append ending at a boundary", acao::anexar, 4000, 96, false},
      {"an append across two boundaries", acao::anexar, 4000, 4200, true},
      {"a creation of two pages", acao::criar, 0, 8192, false},
      {"a creation of more than two pages", acao::criar, 0, 8193, true},
      {"a cut: written from the start whatever the length was", acao::cortar, 9000, 200, false},
      {"a move: written from the start", acao::mover, 4090, 4200, false},
      {"nothing to write", acao::anexar, 4000, 0, false},
  };
  for (const caso& c : casos) {
    tarefa_do_passe t;
    t.a = c.a;
    t.esperado = c.esperado;
    std::string texto;
    // The letters cycle, so a description taken from the wrong stretch of the text would meet
    // different bytes.
    for (std::size_t k = 0; k < c.bytes; ++k) texto += static_cast<char>('a' + k % 26);
    descrever(t, texto);
    EXPECT_EQ(t.bytes, static_cast<std::int64_t>(c.bytes)) << c.nome;
    // An empty write has no fatura record, so there is no description to compare.
    if (c.bytes == 0) continue;
    const std::int64_t inicio = c.a == acao::anexar ? c.esperado : 0;
    bool pedido = false;
    // The callback stands for rendering the invoices again. The flag it sets shows whether
    // conteudo_de asked for the text or managed with what descrever had kept.
    const std::string registro = conteudo_de(t, [&] {
      pedido = true;
      return texto;
    });
    EXPECT_EQ(pedido, c.de_novo) << c.nome;
    EXPECT_EQ(registro, texto_do_conteudo(descrever_escrita(inicio, texto, c.bytes))) << c.nome;
    EXPECT_EQ(mudanca_da_tarefa(t, true).bytes, t.bytes) << c.nome;
  }
}

// The creations and moves in the pass's order; the appends and cuts by
// inode, ties (the same inode, or none known) in the pass's order.
TEST(PlanoDasFaturas, CriacoesEMudancasEmSerieNaOrdemDoPasse) {
  std::vector<tarefa_do_passe> tarefas(9);
  // Tasks 1, 3 and 5 are the creations and the move. Their inodes 10, 90 and 20 are not in order,
  // so sorting them by inode would give 1, 5, 3 and fail.
  const acao acoes[] = {acao::anexar, acao::criar,  acao::cortar, acao::mover, acao::anexar,
                        acao::criar,  acao::anexar, acao::anexar, acao::cortar};
  const std::uint64_t inodes[] = {70, 10, 30, 90, 0, 20, 30, 0, 50};
  for (std::size_t k = 0; k < tarefas.size(); ++k) {
    tarefas[k].a = acoes[k];
    tarefas[k].id.inode = inodes[k];
  }
  // Both lists start with a stray 99 to show that ordenar replaces what they hold instead of
  // adding to it.
  std::vector<std::size_t> em_serie = {99}, em_paralelo = {99};
  ordenar(tarefas, em_serie, em_paralelo);
  EXPECT_EQ(em_serie, (std::vector<std::size_t>{1, 3, 5}));
  // By inode: 0 for tasks 4 and 7, 30 for 2 and 6, 50 for 8, 70 for 0. The sort must be stable, or
  // tasks 4 and 7, or 2 and 6, could change places.
  EXPECT_EQ(em_paralelo, (std::vector<std::size_t>{4, 7, 2, 6, 8, 0}));
}

// A file is opened for the task's own change only: never through a link, a
// creation never over a name someone took, an append at the end.
TEST(PlanoDasFaturas, ComoCadaTarefaAbreSeuArquivo) {
  struct caso {
    acao a;
    unsigned como;
  };
  const unsigned base = abrir::escrita | abrir::sem_link;
  // A move opens like a creation because the old file has left the name by then. A cut opens with
  // no flag beyond the base, since its length must still be the measured one when erro_ao_abrir
  // checks it; emptying the file on opening would make that check fail.
  const std::vector<caso> casos = {
      {acao::criar, base | abrir::criar | abrir::exclusivo},
      {acao::mover, base | abrir::criar | abrir::exclusivo},
      {acao::cortar, base},
      {acao::anexar, base | abrir::anexar},
  };
  for (const caso& c : casos) EXPECT_EQ(abertura_de(c.a), c.como) << static_cast<int>(c.a);
}

// Between measuring and opening, the name may have come to hold something else. For an append or a
// cut both the length and the inode must match, or the journaled starting point would no longer
// describe the file; a creation or a move opens a new file and skips the comparison.
TEST(PlanoDasFaturas, OArquivoAbertoContraOMedido) {
  struct caso {
    const char* nome;
    acao a;
    std::int64_t tamanho;
    std::uint64_t inode;
    int erro;
  };
  // Measured: 310 bytes, inode 44.
  const std::vector<caso> casos = {
      {"the file measured", acao::anexar, 310, 44, 0},
      {"grown since", acao::anexar, 311, 44, ESTALE},
      {"cut since", acao::anexar, 0, 44, ESTALE},
      {"another file at its name, however alike", acao::anexar, 310, 45, ESTALE},
      {"the run's own file, changed since", acao::cortar, 200, 44, ESTALE},
      {"a creation: nothing was measured", acao::criar, 0, 45, 0},
      {"a move: the new file is the run's", acao::mover, 0, 45, 0},
  };
  for (const caso& c : casos) {
    tarefa_do_passe t;
    t.a = c.a;
    t.esperado = 310;
    t.id = {0, 44};
    info_arquivo info;
    info.tamanho = c.tamanho;
    info.inode = c.inode;
    EXPECT_EQ(erro_ao_abrir(t, info), c.erro) << c.nome;
  }
}

// After the write the task holds the file's new length and identity, which depois_do_passe hands
// back to the run. An append adds to the old length, 310 + 58 = 368; the other actions write from
// the start, so the old 310 is dropped and 58 remains.
TEST(PlanoDasFaturas, DepoisDaEscrita) {
  struct caso {
    acao a;
    std::int64_t esperado;
  };
  const std::vector<caso> casos = {
      {acao::anexar, 310 + 58},
      {acao::criar, 58},
      {acao::cortar, 58},
      {acao::mover, 58},
  };
  for (const caso& c : casos) {
    tarefa_do_passe t;
    t.a = c.a;
    t.esperado = 310;
    info_arquivo info;
    info.dispositivo = 3;
    info.inode = 45;
    escrita_feita(t, info, 58);
    EXPECT_EQ(t.esperado, c.esperado) << static_cast<int>(c.a);
    EXPECT_EQ(t.id, (identidade{3, 45})) << static_cast<int>(c.a);
  }
}

// Running out of descriptors can pass once other files are closed, so only EMFILE and ENFILE are
// worth another attempt. The step counts as well: the same EMFILE reported while writing is final.
TEST(PlanoDasFaturas, SoFaltaDeDescritorAoAbrirSeTentaDeNovo) {
  struct caso {
    const char* nome;
    Status falha;
    bool de_novo;
  };
  const std::vector<caso> casos = {
      {"the process's descriptors", Status::falha(Etapa::abrir, EMFILE, "a"), true},
      {"the system's descriptors", Status::falha(Etapa::abrir, ENFILE, "a"), true},
      {"no space", Status::falha(Etapa::abrir, ENOSPC, "a"), false},
      {"a name taken", Status::falha(Etapa::abrir, EEXIST, "a"), false},
      {"at another step", Status::falha(Etapa::escrever, EMFILE, "a"), false},
  };
  for (const caso& c : casos) EXPECT_EQ(tentar_de_novo(c.falha), c.de_novo) << c.nome;
}

TEST(PlanoDasFaturas, AsTarefasDoPasseNaOrdemDaLista) {
  // File 7 was made by the load and never billed: no task.
  const std::vector<std::uint32_t> trabalho = {5, 2, 7, 3};
  // Stands for the run's knowledge of each file: number 2 is missing and so unmeasured, the others
  // are there with a length of 100 times their number.
  const auto conhecida = [](std::uint32_t i) {
    fatura_no_passe f;
    f.estado.a_criar = i == 2;
    f.estado.com_faturas = i != 7;
    f.medido = i != 2;
    f.tamanho = 100 * i;
    return f;
  };
  const std::vector<tarefa_do_passe> tarefas = tarefas_do_passe(trabalho, conhecida);
  ASSERT_EQ(tarefas.size(), 3u);
  // The field i is the file's number, not the task's place in the list. The tasks follow the work
  // list, 5, 2, 3, without being sorted.
  EXPECT_EQ(tarefas[0].i, 5u);
  EXPECT_EQ(tarefas[0].a, acao::anexar);
  EXPECT_EQ(tarefas[0].esperado, 500);
  EXPECT_EQ(tarefas[1].i, 2u);
  EXPECT_EQ(tarefas[1].a, acao::criar);
  EXPECT_EQ(tarefas[2].i, 3u);
  EXPECT_EQ(tarefas[2].esperado, 300);
}

// The batch holds each task's records, task after task, in the order the
// task needs them; each record says where its write begins.
TEST(PlanoDasFaturas, OLoteDoDiarioTarefaPorTarefa) {
  struct entrada {
    acao a;
    bool registrada;
    std::int64_t esperado;
    std::size_t bytes;
  };
  const std::vector<entrada> entradas = {
      {acao::mover, true, 740, 58},    // the move, the new file, what it receives
      {acao::anexar, false, 310, 0},   // nothing to write: nothing to journal
      {acao::criar, true, 0, 0},       // created for a registration
      {acao::criar, false, 0, 0},      // made empty by the load's turn: none
      {acao::anexar, false, 310, 58},  // what it receives, from where it ends
  };
  // Task k is for file k here, so the same number serves for the entry, the task and its text.
  std::vector<tarefa_do_passe> tarefas;
  std::vector<std::string> textos;
  for (std::uint32_t k = 0; k < entradas.size(); ++k) {
    tarefa_do_passe t;
    t.i = k;
    t.a = entradas[k].a;
    t.esperado = entradas[k].esperado;
    textos.emplace_back(entradas[k].bytes, 'x');
    descrever(t, textos.back());
    tarefas.push_back(t);
  }
  const auto registrada = [&](std::uint32_t i) { return entradas[i].registrada; };
  const std::vector<registro_do_passe> lote = registros_do_passe(tarefas, registrada);
  struct esperado {
    std::uint32_t tarefa, j;
    tipo t;
    std::int64_t tamanho;
  };
  // The five entries give 3, 0, 1, 0 and 1 records. The field j restarts at 0 for each task, and
  // tasks 1 and 3 leave no trace in the batch.
  const std::vector<esperado> esperados = {
      {0, 0, tipo::afastado, 740}, {0, 1, tipo::criado, 0},   {0, 2, tipo::fatura, 0},
      {2, 0, tipo::criado, 0},     {4, 0, tipo::fatura, 310},
  };
  ASSERT_EQ(lote.size(), esperados.size());
  for (std::size_t n = 0; n < lote.size(); ++n) {
    const esperado& e = esperados[n];
    EXPECT_EQ(lote[n].tarefa, e.tarefa) << "record " << n;
    EXPECT_EQ(lote[n].j, e.j) << "record " << n;
    const tarefa_do_passe& t = tarefas[lote[n].tarefa];
    // The record is built from the batch's pair of task and j, with the same registration answer
    // that the batch was counted with; a different one could make j point at another record.
    const registro_diario r =
        registro_da_tarefa(t, registrada(t.i), lote[n].j, "f.txt", [&] { return textos[t.i]; });
    EXPECT_EQ(r.t, e.t) << "record " << n;
    EXPECT_EQ(r.tamanho, e.tamanho) << "record " << n;
    if (r.t == tipo::fatura) {
      EXPECT_EQ(r.outro, texto_do_conteudo(descrever_escrita(e.tamanho, textos[t.i], 4)))
          << "record " << n;
    }
  }
}

// What the run must remember for its next pass. The moved-aside mark stays set when the file is
// cut again, so the original is not moved a second time.
TEST(PlanoDasFaturas, OQueORunSabeDepoisDoPasse) {
  struct caso {
    const char* nome;
    acao a;
    estado_da_fatura antes;
    bool medido_antes;
    bool afastado, medido, sem_registro;
  };
  // Only a creation with neither registration nor invoices ends as criada_sem_registro, matching
  // the change that journals nothing, and it is also the only row left unmeasured. An append to an
  // unmeasured file leaves it measured, since its length is known from then on.
  const std::vector<caso> casos = {
      {"appended to", acao::anexar, {false, false, false, false, true}, true, false, true, false},
      {"appended to, first measured now",
       acao::anexar,
       {false, false, false, false, true},
       false,
       false,
       true,
       false},
      {"moved aside and written again",
       acao::mover,
       {false, true, false, true, false},
       false,
       true,
       true,
       false},
      {"the run's own file cut again",
       acao::cortar,
       {false, true, true, true, true},
       true,
       true,
       true,
       false},
      {"created with invoices",
       acao::criar,
       {true, false, false, false, true},
       false,
       false,
       true,
       false},
      {"created for a registration",
       acao::criar,
       {true, true, false, true, false},
       false,
       false,
       true,
       false},
      {"made empty by the load's turn",
       acao::criar,
       {true, false, false, false, false},
       false,
       false,
       false,
       true},
  };
  for (const caso& c : casos) {
    tarefa_do_passe t;
    t.a = c.a;
    // The length and inode are set as if the write were done, and are expected back unchanged
    // whatever the action.
    t.esperado = 368;
    t.id = {3, 45};
    // Gives the task bytes to write when the state says there are invoices, so that the two agree.
    if (c.antes.com_faturas) descrever(t, "58 bytes");
    fatura_no_passe antes;
    antes.estado = c.antes;
    antes.medido = c.medido_antes;
    const fatura_depois_do_passe d = depois_do_passe(t, antes);
    EXPECT_EQ(d.afastado, c.afastado) << c.nome;
    EXPECT_EQ(d.medido, c.medido) << c.nome;
    EXPECT_EQ(d.criada_sem_registro, c.sem_registro) << c.nome;
    EXPECT_EQ(d.tamanho, 368) << c.nome;
    EXPECT_EQ(d.inode, 45u) << c.nome;
  }
}

}  // namespace
}  // namespace crediario
