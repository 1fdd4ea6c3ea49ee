// The statement files of a run, written behind: what the run appends to each
// file is kept (compactly: which text model and which amount) and each file
// is written once per pass, all its invoices in one write, on the worker
// threads, before the commit (or earlier, when what is kept passes a memory
// budget). A file's fate is decided when the run first meets it, from the
// directory as it is then, and nothing on disk changes until the pass:
//
// - at load, one read of the directory's names: a missing file is to be
//   created (empty, beside the day loop: see iniciar_criacoes); an existing
//   regular file that is none of the run's own files is tested for writing;
//   a link, a directory, anything else, or a run file (same device and
//   inode) cannot be had;
// - at registration, the file is to be created, or emptied: its old bytes are
//   moved aside (journaled) at the pass and a new file takes its place;
// - at billing, an invoice goes to a file that can be had, or is refused.
//
// A file that fails only at the pass (a full disk, a file another program
// changed meanwhile, an I/O error) fails the whole run, which is then undone.
// Every open refuses to follow a symbolic link and refuses the run's own
// files. Nothing here is thread-safe: it is the run's thread that calls it;
// the pool's threads run only inside carregar() and descarregar(), and the
// load's creations on a thread of their own, on names of their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "armazem/basico.hpp"
#include "armazem/plano_das_faturas.hpp"
#include "armazem/transacao.hpp"
#include "platform/chamadas.hpp"
#include "platform/status.hpp"
#include "platform/trabalhadores.hpp"
#include "records/blocos.hpp"
#include "records/texto_da_fatura.hpp"

namespace crediario {

// Names found by name without walking a list: open addressing over indices
// into stable storage.
class tabela_de_nomes {
 public:
  static constexpr std::uint32_t nenhum = 0xFFFFFFFFu;
  std::uint32_t achar(std::string_view nome) const;
  // The index of `nome`, added when new.
  std::uint32_t incluir(std::string_view nome, bool& novo);
  const std::string& operator[](std::uint32_t i) const { return nomes_[i]; }
  std::size_t tamanho() const { return nomes_.size(); }
  void reservar(std::size_t n);

 private:
  void crescer();
  std::deque<std::string> nomes_;
  std::vector<std::uint32_t> vagas_;  // index + 1; 0 is an empty place
};

class Faturas {
 public:
  // What is kept for the pass may take this many bytes before a pass is
  // made early.
  static constexpr std::size_t orcamento_padrao = std::size_t{64} << 20;

  Faturas(Chamadas& chamadas, trabalhadores& pool, Transacao& transacao,
          const std::set<identidade>& proprios)
      : c_(chamadas), pool_(pool), transacao_(transacao), proprios_(proprios) {}
  ~Faturas();
  Faturas(const Faturas&) = delete;
  Faturas& operator=(const Faturas&) = delete;

  // The names of the loaded clients' statement files, in registry order:
  // `nomes` hands each to `cada`, so that no list of them is made beside
  // the table that keeps them.
  using fonte_de_nomes = std::function<void(const std::function<void(std::string_view)>& cada)>;

  // The load's pass over the statement files of the loaded clients: one
  // read of the directory, then the tests of the existing files on the
  // pool. Each name that cannot be had goes to `ao_falhar` with its
  // failure, in the order given (a name given twice, twice). `quantos`, how
  // many names `nomes` gives, is the room kept for them.
  void carregar(std::size_t quantos, const fonte_de_nomes& nomes,
                const std::function<void(const std::string&, const Status&)>& ao_falhar);

  // The end of the load's creations of missing files (see carregar): waits
  // for them, or, with `parar` (a run that is undone), stops them.
  void concluir_criacoes(bool parar);
  // A run that undoes itself: the empty files its load and passes created
  // without a record (see descarregar) are removed, once the journal's undo
  // is done. How many could not be (still there, and why, in `primeira`).
  std::size_t remover_criadas(Status& primeira);

  // One name met by itself, as carregar() meets each: whether it can be had.
  Status garantir(const std::string& nome);

  // A registration: the file is to be created, or emptied. A failure refuses
  // the registration; nothing changes.
  Status esvaziar(const std::string& nome);

  // A text model of what billing appends: `antes`, the amount as printf's
  // "%.2f", `depois`.
  std::uint32_t modelo(std::string antes, std::string depois);
  // The index of a statement file among the run's, its fate decided when it
  // is first met, as anexar() would: one name always has the same index.
  std::uint32_t indice(const std::string& nome) { return conhecer(nome); }
  // This object's own number (never 0), which the indices are good for.
  std::uint32_t numero() const { return numero_; }
  // An invoice for the file of an index: kept for the pass, or refused with
  // the reason the file cannot be had.
  Status anexar(std::uint32_t indice, std::uint32_t modelo, float valor);
  // Whether what is kept passed the budget (then a pass is due).
  bool acima_do_orcamento() const { return pendentes_.size() * sizeof(pendente) > orcamento_; }
  void definir_orcamento(std::size_t bytes) { orcamento_ = bytes; }

  // The pass: journals the old length of each file it will change, then
  // creates, moves aside and writes them (with `sincronizar`, each file's
  // bytes synced before it is closed). The first failure is returned, and
  // the run can then only be undone.
  Status descarregar(bool sincronizar = false);
  // Told, as a pass writes its files, how many of how many are written: from
  // whichever thread finished one, one call at a time, and once more from
  // the caller's when the pass ends. Empty: nothing is told.
  using aviso_de_progresso = std::function<void(std::size_t escritos, std::size_t total)>;
  void ao_progredir(aviso_de_progresso aviso) { progredir_ = std::move(aviso); }
  // How many files the next pass writes, and how many passes were made.
  std::size_t a_escrever() const { return trabalho_.size(); }
  std::size_t passagens() const { return passagens_; }
  // Whether creations of the load may still be under way (the next pass
  // waits for them).
  bool criando() const { return criando_; }

  // The first failure of a pass, kept: the run can only be undone.
  const Status& falha() const { return falha_; }

  // What the passes did, for the summary and the tests.
  std::size_t arquivos_escritos() const { return escritos_; }

  // The directory's names read now, on the pool's side thread, while the
  // caller loads the master files: carregar() then matches the loaded
  // clients' names against them instead of reading the directory itself.
  // Call once the run's own files are open (their identities known).
  void listar_ao_lado();

  // For a run that is only planned (the check): the fates are decided as
  // ever, but the load creates nothing and an invoice is not kept (no pass
  // ever comes). Set before carregar().
  void so_planejar() { so_planejar_ = true; }
  // The load's decisions taken before the run's transaction begins: carregar()
  // creates nothing until criar_as_que_faltam(), which starts the creations
  // of the missing files it found (once the transaction has begun).
  void adiar_criacoes() { adiar_criacoes_ = true; }
  void criar_as_que_faltam();
  // How many files the run would create: missing ones it can create.
  std::size_t a_criar() const;

 private:
  enum class estado : unsigned char {
    existente,  // on disk, tested at load or registration
    a_criar,    // missing: the pass creates it
  };
  struct fatura {
    std::int64_t tamanho = 0;  // when medido: its length after the last pass
    std::uint64_t inode = 0;   // when medido: the file the last pass wrote
    std::uint32_t primeiro = tabela_de_nomes::nenhum;  // pending appends, in order
    std::uint32_t ultimo = tabela_de_nomes::nenhum;
    int erro = 0;  // non-zero: cannot be had (the error); nothing goes there
    estado e = estado::existente;
    bool registrada = false;  // created for a registration: journaled N
    bool esvaziar = false;    // its old bytes go aside (or, if the run's own, are cut) at the pass
    bool afastado = false;    // moved aside already: the file there is the run's
    bool medido = false;      // a record of the journal covers it
    bool na_lista = false;    // in trabalho_
  };
  struct pendente {
    std::uint32_t proximo;
    std::uint32_t modelo;
    float valor;
  };

  int erro_de_existente(const std::string& nome, const info_arquivo& info,
                        bool testar_escrita) const;
  // The fate of a name not yet met: decided from the directory now.
  std::uint32_t conhecer(const std::string& nome);
  void decidir(std::uint32_t i);
  void iniciar_criacoes(const std::vector<std::uint32_t>& novos);
  void reiniciar(std::uint32_t i);
  void marcar(std::uint32_t i);
  void renderizar(const fatura& f, std::string& destino) const;
  // The executor of one pass (faturas.cpp): the plan's tasks carried out
  // through the seam, step by step.
  class passe;
  friend class passe;

  Chamadas& c_;
  trabalhadores& pool_;
  Transacao& transacao_;
  const std::set<identidade>& proprios_;
  const std::uint32_t numero_ = proximo_numero();
  static std::uint32_t proximo_numero();
  tabela_de_nomes nomes_;
  armazem<fatura> faturas_;         // by index in nomes_; grows without copies
  std::deque<pendente> pendentes_;  // grows without copies, and without twice its room
  std::vector<modelo_de_fatura> modelos_;
  std::vector<std::uint32_t> trabalho_;  // files with something for the pass
  int criar_erro_ = -1;                  // whether the directory allows creating (-1: not asked)
  std::size_t orcamento_ = orcamento_padrao;
  std::size_t escritos_ = 0;
  std::size_t passagens_ = 0;
  aviso_de_progresso progredir_;
  Status falha_ = Status::sucesso();  // the first pass that failed
  // The load's creations, beside the day loop: which files, their names,
  // and each one's outcome (0 made, the error, or nao_feita).
  static constexpr int nao_feita = -1;
  std::vector<std::uint32_t> criacoes_;
  std::vector<const char*> caminhos_;
  std::vector<int> resultados_;
  std::atomic<bool> parar_{false};
  bool criando_ = false;
  bool so_planejar_ = false;
  bool adiar_criacoes_ = false;
  // The directory's names as listar_ao_lado() read them, in pieces of text
  // that never grow by copying. A name of eleven digits and ".txt" (a
  // statement file's, most of a directory) takes 7 bytes: its digits two to
  // a byte, then one byte for what the directory tells of it; any other name
  // is kept whole in `outros`, then that byte, then a NUL. A million
  // statement files take 7 MB, given back whole.
  struct listagem {
    static constexpr std::size_t pedaco = std::size_t{7} << 17;  // a whole number of 7-byte names
    bool lida = false;                                           // the whole directory was read
    std::vector<std::string> cpfs;
    std::vector<std::string> outros;
    void anexar(std::string_view nome, vista_da_listagem v);
    // Each regular file that is not the run's own tested for writing, its
    // view marked where the test said yes.
    void testar(Chamadas& c, trabalhadores& pool);
    // Calls f(name, its length, its view byte) for every name kept, the
    // name a C string, on the pool's threads; f may change the view byte.
    template <class F>
    void em_paralelo(trabalhadores& pool, F&& f);
  };
  listagem listagem_;
  bool listando_ = false;
  // The files the run created that no record covers, for an undo within it.
  std::vector<std::uint32_t> criadas_;
};

}  // namespace crediario
