// A file system held in memory behind the Chamadas seam, for tests: a tree of
// inodes (regular files, directories, symbolic links and devices) reached by
// POSIX paths, with permission bits, descriptors, flock locks and budgets of
// space, inodes and descriptors. Every file keeps what it holds now and what
// is synced, every directory its entries now and its synced entries, so that
// apos_queda() tells what a killed process or a power cut would leave; a test
// takes it at any moment, or from the antes_de_mudar hook just before the
// k-th change. The falhar hook makes any call fail with the errno it picks.
// Every call, hooks included, runs under one mutex: the object may be shared
// by threads. As in the worker pool, where each thread has a descriptor
// table of its own, a descriptor belongs to the thread that opened it: on
// any other thread its number is not open (EBADF). The numbers are unique
// across the threads, and the limit on descriptors counts them all.
//
// Its parts, each in a file of its own: the tree of inodes and the calls on
// paths (sistema_memoria_arvore.cpp), descriptors and locks
// (sistema_memoria_descritores.cpp), what syncs make durable and what a crash
// leaves (sistema_memoria_duravel.cpp), the hooks, counters and settings
// (sistema_memoria.cpp), and the helpers for tests
// (sistema_memoria_auxiliar.cpp); sistema_memoria_interno.hpp holds what
// they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/chamadas.hpp"

namespace crediario {

// What survives:
// - processo: a process killed; everything the kernel holds.
// - energia: a power cut that keeps what was synced, and only what synced
//   entries reach from the root: a name made, renamed or removed lasts
//   once its directory is synced, bytes and bits once their file is.
// - ordenada: a power cut on a file system that journals its metadata in
//   order, as ext4 with data=ordered: every change to names and inodes made
//   before the cut lasts, synced or not (creations, renames, unlinks,
//   truncations, permission bits); the bytes written since the file's last
//   fsync or fdatasync are lost, but for the whole pages of an append: the
//   kernel writes a file back a page at a time and its size follows, so
//   what was written past the durable end lasts up to the last multiple of
//   4096 of the file's offset it reached (nothing, when it reached none).
// - fora_de_ordem: a power cut on a file system that keeps no order between
//   the changes to names it writes back: what energia keeps, and besides
//   the last creation, rename or unlink made before the cut, written back
//   on its own, ahead of every unsynced change before it (a file created at
//   a name a rename has just freed can reach the disk before that rename).
enum class queda { processo, energia, ordenada, fora_de_ordem };

// One call of the seam, as the hooks see it.
struct chamada {
  enum class tipo {
    abrir,
    ler,
    escrever,
    fechar,
    estado,
    estado_caminho,
    estado_link,
    ler_link,
    acessar,
    truncar,
    mudar_permissoes,
    sincronizar,
    sincronizar_dados,
    sincronizar_sistema,
    renomear,
    remover,
    travar,
    ler_diretorio,
    mudar_diretorio,
    memoria_fisica,
    descritores_livres,
  };
  tipo t = tipo::abrir;
  // The path given; for a call on a descriptor, the path it was opened with
  // ("" for a descriptor that is not open).
  std::string caminho;
  std::string destino;  // renomear: the new name
  int fd = -1;
  std::size_t bytes = 0;  // ler, escrever: the count asked; truncar: the size
};

// The calls made so far naming one path (as it was given to abrir; a write
// or a sync counts under the path its descriptor was opened with), failed
// calls included.
struct contagem {
  std::size_t aberturas = 0;
  std::size_t escritas = 0;
  std::size_t sincronizacoes = 0;  // fsync, fdatasync and syncfs together
  bool operator==(const contagem&) const = default;
};

// One name under a directory, as ver() shows it.
struct no_visto {
  tipo_arquivo tipo = tipo_arquivo::desconhecido;
  std::string conteudo;  // a regular file's bytes, a link's target
  unsigned bits = 0;
  bool operator==(const no_visto&) const = default;
};

class SistemaMemoria : public Chamadas {
 public:
  static constexpr std::uint64_t sem_limite = std::numeric_limits<std::uint64_t>::max();
  static constexpr std::uint64_t dispositivo = 0x6d656d;  // every inode's st_dev, to start with

  // An empty root "/" (0755, synced), the current directory there.
  SistemaMemoria();
  SistemaMemoria(const SistemaMemoria&) = delete;
  SistemaMemoria& operator=(const SistemaMemoria&) = delete;
  ~SistemaMemoria() override;

  // --- The seam. Each call asks falhar first and is counted, even when it
  // fails. A failure changes nothing, but for two that Linux has: fechar
  // releases the descriptor even when it fails, and a refused conversion of
  // a lock leaves none (see travar).
  Aberto abrir(const char* caminho, unsigned como, unsigned permissoes = permissoes_novas) override;
  Movidos ler(int fd, void* destino, std::size_t n) override;
  Movidos escrever(int fd, const void* origem, std::size_t n) override;
  Movidos ler_em(int fd, void* destino, std::size_t n, std::int64_t posicao) override;
  Feito fechar(int fd) override;
  Feito estado(int fd, info_arquivo& info) override;
  Feito estado_caminho(const char* caminho, info_arquivo& info) override;
  Feito estado_link(const char* caminho, info_arquivo& info) override;
  Feito ler_link(const char* caminho, std::string& alvo) override;
  Feito acessar(const char* caminho, unsigned modo) override;
  Feito truncar(int fd, std::int64_t tamanho) override;
  Feito mudar_permissoes(int fd, unsigned bits) override;
  Feito sincronizar(int fd) override;
  Feito sincronizar_dados(int fd) override;
  Feito sincronizar_sistema(int fd) override;
  Feito renomear(const char* de, const char* para) override;
  Feito remover(const char* caminho) override;
  // A shared lock turned exclusive is let go first, as Linux does: when the
  // exclusive one is refused, the description holds none.
  Feito travar(int fd, trava como) override;
  // The entries are taken under the mutex and visited without it: the
  // visitor may call this object, change the directory, or wait on another
  // thread that does.
  Feito ler_diretorio(int fd,
                      const std::function<void(const entrada_diretorio&)>& visitar) override;
  Feito mudar_diretorio(const char* caminho) override;
  Feito diretorio_atual(std::string& caminho) override;
  // When falhar picks an errno: 0 ("cannot be told").
  std::uint64_t memoria_fisica() override;
  // When falhar picks an errno: 0.
  std::size_t descritores_livres() override;
  // Time in memory does not pass: nothing to wait for.
  void esperar(unsigned /*milissegundos*/) override {}

  // --- Hooks, both called with the mutex held; they may read this object
  // (apos_queda, ver, contar), not change it. Set them before the calls
  // start.
  //
  // Asked before every call: a non-zero errno makes the call fail with it.
  std::function<int(const chamada&)> falhar;
  // Called just before each change, its checks passed: an open that
  // creates, a write of at least one byte, truncar, mudar_permissoes, each
  // of the three syncs, a rename or unlink that does something.
  std::function<void(const chamada&)> antes_de_mudar;
  // The changes so far (with or without the hook).
  std::size_t mudancas() const;

  // A new, independent file system holding what survives, with no
  // descriptor open and no lock held, the same settings and the current
  // directory at the same path (at the root when that path is gone). Inode
  // numbers stay; after a power cut, a directory reached again through
  // another synced entry is left out there. Hooks and counters start empty.
  std::unique_ptr<SistemaMemoria> apos_queda(queda q) const;
  // Everything as it is, open descriptors and locks included (hooks and
  // counters start empty).
  std::unique_ptr<SistemaMemoria> copia() const;

  // --- Counters.
  contagem contar(const std::string& caminho) const;
  std::size_t total(chamada::tipo t) const;

  // --- Settings.
  // The bytes of regular files (the sum of their sizes, of files with a
  // name or an open descriptor) a write may bring the total to.
  void definir_limite_bytes(std::uint64_t limite);
  std::uint64_t bytes_usados() const;
  // The inodes in use (the root included) a creation may bring the count to.
  void definir_limite_inodes(std::uint64_t limite);
  std::uint64_t inodes_usados() const;
  // As RLIMIT_NOFILE: descriptors 0 to limite - 1, of which 0, 1 and 2 are
  // the process's streams and never handed out. 1024 to start with.
  void definir_limite_descritores(std::size_t limite);
  void definir_mascara(unsigned mascara);  // umask, 022 to start with
  // As root: no r, w or x check (a file runs only with some x bit).
  void definir_superusuario(bool sim);
  // Every change fails with EROFS, an open for writing included; syncs work.
  void definir_somente_leitura(bool sim);
  // ler_diretorio says tipo_arquivo::desconhecido for every entry.
  void definir_tipo_desconhecido_no_diretorio(bool sim);
  void definir_memoria_fisica(std::uint64_t bytes);  // 8 GiB to start with
  // The st_dev every inode shows from now on, and the number the next new
  // inode gets (never below those in use): a directory rebuilt elsewhere,
  // as a copy or a restore makes it.
  void definir_identidades(std::uint64_t dispositivo, std::uint64_t proximo_inode);

  // --- Helpers for tests: never checked against permissions, budgets or
  // hooks, never counted. Paths are resolved as the seam resolves them; a
  // parent must exist. What they create or change is synced at once (the
  // entry in its directory included). A misuse throws std::invalid_argument.
  //
  // Creates a regular file, or replaces the bytes and bits of one.
  void criar_arquivo(const std::string& caminho, const std::string& conteudo, unsigned bits = 0644);
  void criar_diretorio(const std::string& caminho, unsigned bits = 0755);
  void criar_link(const std::string& caminho, const std::string& alvo);
  void criar_link_fisico(const std::string& novo, const std::string& existente);
  void criar_especial(const std::string& caminho);             // a device, 0666
  void mudar_bits(const std::string& caminho, unsigned bits);  // links followed
  // A regular file's bytes (links followed); nothing for anything else.
  std::optional<std::string> conteudo(const std::string& caminho) const;
  bool existe(const std::string& caminho) const;  // as lstat
  // Everything under a directory (links followed to it), keys relative to
  // it: "a.txt", "sub", "sub/b.txt". Links are shown, not followed.
  std::map<std::string, no_visto> ver(const std::string& diretorio) const;
  // Makes everything synced, as syncfs, without counting it as a change.
  void sincronizar_tudo();

 private:
  struct no {
    tipo_arquivo tipo = tipo_arquivo::regular;
    unsigned bits = 0;
    unsigned bits_sincronizados = 0;
    // A regular file's bytes; a link's target (in both: it never changes).
    std::string dados;
    std::string dados_sincronizados;
    // What a power cut in ordered mode keeps of a regular file's bytes: those
    // synced, cut or extended by each truncation since.
    std::string dados_ordenados;
    std::map<std::string, std::uint64_t> entradas;
    std::map<std::string, std::uint64_t> entradas_sincronizadas;
    std::uint64_t pai = 0;      // a directory's; 0 once it has lost its name
    std::uint64_t nomes = 0;    // entries naming it now (the root: 1)
    std::uint64_t abertos = 0;  // descriptions open on it, and the current directory
    // Synced entries naming it: it is kept for a power cut while any is left.
    std::uint64_t referencias_sincronizadas = 0;
  };

  struct descricao {
    std::uint64_t no = 0;
    std::string caminho;
    bool leitura = false;
    bool escrita = false;
    bool anexar = false;
    std::uint64_t posicao = 0;
    trava travada = trava::soltar;  // soltar: none held
    std::thread::id dona;           // the thread whose table holds it
  };

  // Where a path leads. `no` is 0 when its last component is missing (then
  // `pai` and `nome` say where it would be created).
  struct achado {
    int erro = 0;
    std::uint64_t pai = 0;
    std::string nome;
    std::uint64_t no = 0;
    bool ponto = false;  // the last component is ".", ".." or the root itself
    bool barra_final = false;
  };

  // A final slash makes the last component a directory: followed when it is
  // a link, unless `barra_segue` is false (unlink and rename, as Linux).
  achado resolver(const char* caminho, bool seguir_ultimo, bool checar,
                  bool barra_segue = true) const;
  achado resolver_auxiliar(const std::string& caminho, bool seguir_ultimo, const char* quem) const;
  bool negado(const no& n, unsigned quer) const;
  std::uint64_t pai_de(std::uint64_t dir) const;
  std::optional<std::string> caminho_de(std::uint64_t dir) const;
  info_arquivo info_de(std::uint64_t numero) const;

  int perguntar(const chamada& c);
  void mudar(const chamada& c);
  chamada sobre_fd(chamada::tipo t, int fd, std::size_t bytes = 0) const;
  // The descriptor `fd` of the calling thread's table, or nullptr.
  const descricao* buscar(int fd) const;
  descricao* buscar(int fd);

  std::uint64_t novo_no(tipo_arquivo tipo, unsigned bits);
  void ligar(std::uint64_t dir, const std::string& nome, std::uint64_t numero);
  void desligar(std::uint64_t dir, const std::string& nome);
  void soltar(std::uint64_t numero);
  void liberar_se_solto(std::uint64_t numero);
  void sincronizar_entrada(std::uint64_t dir, const std::string& nome);
  // Makes the synced entry `nome` of `dir` name `numero` (0: none).
  void gravar_entrada(std::uint64_t dir, const std::string& nome, std::uint64_t numero);
  void sincronizar_entradas(std::uint64_t dir);
  void sincronizar_todos();
  Feito sincronizar_fd(chamada::tipo t, int fd);
  void recontar();
  void copiar_ajustes(SistemaMemoria& outro) const;
  void copiar_sincronizado(const SistemaMemoria& origem, std::uint64_t dir);
  void por_diretorio_atual(const std::optional<std::string>& caminho);
  void criar_auxiliar(const std::string& caminho, no novo, const char* quem);

  std::map<std::uint64_t, no> nos_;
  std::uint64_t proximo_numero_ = 2;
  std::uint64_t diretorio_atual_ = 1;
  std::map<int, descricao> descritores_;
  // The entries the last rename or unlink changed, as it left them (the
  // inode each names, 0 for none): what a power cut out of order writes
  // back.
  struct entrada_mudada {
    std::uint64_t dir = 0;
    std::string nome;
    std::uint64_t no = 0;
  };
  std::vector<entrada_mudada> ultimos_nomes_;

  std::uint64_t limite_bytes_ = sem_limite;
  std::uint64_t bytes_usados_ = 0;
  std::uint64_t limite_inodes_ = sem_limite;
  std::uint64_t inodes_usados_ = 1;
  std::size_t limite_descritores_ = 1024;
  unsigned mascara_ = 022;
  bool superusuario_ = false;
  bool somente_leitura_ = false;
  bool tipo_desconhecido_ = false;
  std::uint64_t memoria_fisica_ = std::uint64_t{8} << 30;
  std::uint64_t dispositivo_ = dispositivo;

  std::size_t mudancas_ = 0;
  std::map<std::string, contagem> contagens_;
  std::map<chamada::tipo, std::size_t> totais_;

  mutable std::recursive_mutex mutex_;
};

}  // namespace crediario
