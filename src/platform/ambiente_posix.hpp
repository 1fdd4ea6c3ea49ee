// The real environment: files in the working directory through POSIX calls
// (taken from a Chamadas, so that tests can inject failures), the console on
// standard output, time(), and the C library's srand()/rand().
//
// It remembers every file of the run it opens or creates (the files read, the
// result log, the former-clients file, the save's temporaries and targets) by
// device and inode; a statement file is never one of them, and never a
// symbolic link: garantir_arquivo, criar_vazio and anexar refuse both as a
// file that cannot be opened, before anything is written or cut.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/ambiente.hpp"
#include "platform/chamadas.hpp"

namespace crediario {

class AmbientePosix : public Ambiente {
 public:
  // The most a file read whole may hold: 4 GiB, or a quarter of the physical
  // memory where that is less. The run keeps each file in memory and builds
  // its records beside it (about twice its input in all).
  static constexpr std::uint64_t limite_leitura_maximo = std::uint64_t{4} << 30;

  explicit AmbientePosix(Chamadas& chamadas = chamadas_do_sistema(), std::FILE* console = stdout);
  ~AmbientePosix() override;

  // A file larger than limite_leitura(), or one whose content cannot be
  // allocated, fails (EFBIG, ENOMEM) like one that cannot be opened.
  Status ler_arquivo(const std::string& nome, std::string& conteudo) override;
  Status testar_leitura(const std::string& nome) override;
  Status abrir_anexo(const std::string& nome, std::unique_ptr<Anexo>& anexo, bool& criado) override;
  Status remover(const std::string& nome) override;
  // The three statement-file operations: a symbolic link fails (ELOOP), and so
  // does a file of the run (EBUSY), both at the open step.
  Status garantir_arquivo(const std::string& nome) override;
  Status criar_vazio(const std::string& nome) override;
  Status anexar(const std::string& nome, std::string_view bytes) override;
  Status iniciar_gravacao(const std::string& nome, std::unique_ptr<Gravacao>& gravacao) override;
  // A console that cannot be written (a closed pipe, a full disk) loses the
  // text; the first failure is noted once on the standard error.
  void console(std::string_view bytes) override;
  void diagnostico(std::string_view bytes) override;
  std::int64_t agora() override;
  void esperar_proximo_segundo() override;
  void semear(unsigned semente) override;
  int sortear() override;

  std::uint64_t limite_leitura() const { return limite_leitura_; }

 private:
  struct identidade {
    dev_t dispositivo;
    ino_t inode;
  };
  void lembrar(const struct stat& st);
  bool da_execucao(const struct stat& st) const;
  Status abrir_fatura(const std::string& nome, int flags, int& fd, struct stat& st);
  Status ler_inteiro(int fd, const struct stat& st, std::string& conteudo) const;
  void conferir_console();

  Chamadas& chamadas_;
  std::FILE* console_;
  std::uint64_t limite_leitura_;
  std::vector<identidade> da_execucao_;  // a handful: searched in order
  bool console_falhou_ = false;
};

// Writes all of `bytes` to `fd`, going on after partial writes and EINTR.
Status escrever_tudo(Chamadas& chamadas, int fd, std::string_view bytes);

}  // namespace crediario
