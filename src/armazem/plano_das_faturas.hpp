// The statement files' decisions, apart from their I/O: what the load makes
// of a name from what the directory's listing says of it, what a pass does
// to a file from what the run decided of it, which journal records that
// change needs, in which order, and how the pass's tasks are carried out.
// Nothing here touches the seam; the statement files (faturas.hpp) take
// these decisions and apply them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "armazem/basico.hpp"
#include "armazem/diario.hpp"
#include "platform/chamadas.hpp"
#include "platform/status.hpp"

namespace crediario {

// --- The load, from one read of the directory.

// What the listing says of a name.
struct vista_da_listagem {
  tipo_arquivo tipo = tipo_arquivo::desconhecido;
  bool vista = false;    // the name is there
  bool propria = false;  // a regular file that is one of the run's own (its inode)
  // A regular file that a write test made beside the load found writable
  // (one it found otherwise is tested again at the load, for its reason).
  bool gravavel = false;
};

enum class decisao_da_carga : unsigned char {
  criar,   // missing: the run creates it
  testar,  // there: a status call or a write test tells more
  recusar  // it cannot be had (erro_da_carga says why)
};
decisao_da_carga decidir_na_carga(const vista_da_listagem& v);
// The error of a name the load refuses.
int erro_da_carga(const vista_da_listagem& v);

// --- A pass.

// What the run decided of a file the pass has work for.
struct estado_da_fatura {
  bool a_criar = false;      // missing: the pass creates it
  bool esvaziar = false;     // a registration: its old bytes go
  bool afastado = false;     // moved aside already: the file there is the run's
  bool registrada = false;   // created for a registration
  bool com_faturas = false;  // invoices pending
};

enum class acao_do_passe : unsigned char {
  criar,   // create it, write its invoices
  mover,   // move its old bytes aside, create it again, write
  cortar,  // the run's own file: cut it to nothing, write
  anexar   // append its invoices
};
// What the pass does, or nothing (a file the load made that was never billed).
std::optional<acao_do_passe> acao_para(const estado_da_fatura& e);

// The change a pass makes to one file, as its records need it.
struct mudanca_de_fatura {
  acao_do_passe acao = acao_do_passe::anexar;
  bool registrada = false;
  std::int64_t tamanho = 0;  // anexar: where the write begins; mover: the old file's size
  std::int64_t bytes = 0;    // what the write adds (0: nothing)
};

// How many records the change needs ahead of it: a move three (the move, the
// new file, what it receives); a creation its creation and what it receives
// (none for an empty one the load makes: it may stay after a crash, as the
// next load would make it); any other write what it receives.
std::size_t registros_de(const mudanca_de_fatura& m);
// The j-th of them (j < registros_de(m)), `conteudo` the text of what the
// write adds (see conteudo_escrito).
registro_diario registro_de(const mudanca_de_fatura& m, std::size_t j, const std::string& nome,
                            const std::string& conteudo);

// --- A pass's tasks. The pass plans one task for each file with work
// (tarefa_para), measures the files the run has not measured (a_medir,
// medir), describes what each receives (descrever), journals their records
// (mudanca_da_tarefa, conteudo_de), and carries them out in an order
// (ordenar): each file opened as abertura_de says, checked (erro_ao_abrir),
// written, and tried again alone after a failure that tentar_de_novo takes.

// What the run knows of a file of the pass's work list.
struct fatura_no_passe {
  estado_da_fatura estado;
  bool medido = false;       // its length is known: the run made or measured it
  std::int64_t tamanho = 0;  // when medido: its length after the last pass
  std::uint64_t inode = 0;   // when medido: the file the last pass wrote
};

// One file's task. Widest members first: a pass may have one per client.
struct tarefa_do_passe {
  static constexpr std::uint32_t sem_falha = 0xFFFFFFFFu;
  std::int64_t esperado = 0;  // the length the file must have when opened
  identidade id;              // the file as measured, or as the last pass left it (device 0)
  std::int64_t bytes = 0;     // what the pass writes there: its length and digests
  std::uint64_t digesto = 0;
  std::uint64_t marca = 0;          // the digest before the first page boundary, if it crosses one
  std::uint32_t i = 0;              // the file's index
  unsigned bits = 0;                // a move: the old file's permission bits
  std::uint32_t falha = sem_falha;  // the pass's record of its failure, when it failed
  acao_do_passe a = acao_do_passe::anexar;
  bool movido = false;       // a move: the old file is aside
  bool com_marca = false;    // `marca` holds
  bool mais_marcas = false;  // it crosses more page boundaries than one
};

// The task of file `i`, or nothing (a file the load made that was never
// billed).
std::optional<tarefa_do_passe> tarefa_para(std::uint32_t i, const fatura_no_passe& f);
// The pass's tasks, in the work list's order, `conhecida(i)` telling what
// the run knows of file i: counted first, so that the list takes only the
// room of the tasks there are.
std::vector<tarefa_do_passe> tarefas_do_passe(
    const std::vector<std::uint32_t>& trabalho,
    const std::function<fatura_no_passe(std::uint32_t)>& conhecida);
// Whether the pass looks at the file before its journal: the length before
// the run's first change and, for a move, the bits the new file gets, where
// the run does not know them.
bool a_medir(const tarefa_do_passe& t, bool medido);
// What the look found (a regular file, none of the run's own). A move of an
// empty file has nothing to keep aside: it is appended to.
void medir(tarefa_do_passe& t, const info_arquivo& info);
// What the pass writes to the file (its invoices' text), as its record
// describes it.
void descrever(tarefa_do_passe& t, std::string_view texto);
// The change, as its records need it.
mudanca_de_fatura mudanca_da_tarefa(const tarefa_do_passe& t, bool registrada);
// The text of what the write adds, for its record; `texto` renders the
// invoices again, asked only for a write that crosses more than one page
// boundary (rare: a digest for each boundary, where a crash may cut it).
std::string conteudo_de(const tarefa_do_passe& t, const std::function<std::string()>& texto);
// The records of the pass's batch, in order: the task each is of, and its
// place among that task's records; `registrada(i)` tells whether file i was
// created for a registration.
struct registro_do_passe {
  std::uint32_t tarefa = 0;
  std::uint32_t j = 0;
};
std::vector<registro_do_passe> registros_do_passe(
    const std::vector<tarefa_do_passe>& tarefas,
    const std::function<bool(std::uint32_t)>& registrada);
// The j-th record of the task of file `nome` (`texto` as for conteudo_de).
registro_diario registro_da_tarefa(const tarefa_do_passe& t, bool registrada, std::size_t j,
                                   const std::string& nome,
                                   const std::function<std::string()>& texto);
// The order the tasks are carried out in: the creations and moves one after
// another, in the pass's order, on one thread (they take the directory's
// lock in turn); the appends and cuts on the others, by inode number (ties
// in the pass's order). The kernel writes dirty files back in the order
// they were dirtied, and inode order is the order of the inode table and,
// for files made one after another, of their data: a sync after writes in
// that order is one sweep over the disk rather than a scatter (on ext4, a
// year's 206,000 files appended to among a million: the commit's syncfs
// 1.2 s instead of 1.6 s).
void ordenar(const std::vector<tarefa_do_passe>& tarefas, std::vector<std::size_t>& em_serie,
             std::vector<std::size_t>& em_paralelo);
// How the task opens its file (abrir:: bits).
unsigned abertura_de(acao_do_passe a);
// The file as opened, against what the run measured: another program
// changed it, or put another file at its name (a copy, however alike),
// since; 0 when it is the file measured.
int erro_ao_abrir(const tarefa_do_passe& t, const info_arquivo& info);
// After `escritos` bytes written: the file's length and identity now.
void escrita_feita(tarefa_do_passe& t, const info_arquivo& info, std::size_t escritos);
// A failure the task is tried again for, alone, once the pass's other files
// are closed: a descriptor the process could not have then.
bool tentar_de_novo(const Status& falha);

// What the run knows of a file once its task is done.
struct fatura_depois_do_passe {
  bool afastado = false;  // the file there is the run's: its old bytes are aside
  bool medido = false;
  std::int64_t tamanho = 0;
  std::uint64_t inode = 0;
  // Made by the pass and journaled by no record (an empty file the load's
  // turn would make): removed if the run undoes itself.
  bool criada_sem_registro = false;
};
fatura_depois_do_passe depois_do_passe(const tarefa_do_passe& t, const fatura_no_passe& antes);

}  // namespace crediario
