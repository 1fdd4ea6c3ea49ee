// The real environment: files in the working directory through POSIX calls
// (taken from a Chamadas, so that tests can inject failures), the console on
// standard output, time(), and the C library's srand()/rand().
//
// A run's transaction lives here: the directory lock (flock on the directory
// itself, gone with the process whatever ends it), the journal (diario.hpp)
// written ahead of every change, and the statement files' I/O, spread over a
// few worker threads (trabalhadores.hpp) and gathered back in request order.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ambiente.hpp"
#include "platform/chamadas.hpp"
#include "platform/diario.hpp"
#include "platform/trabalhadores.hpp"

namespace crediario {

class AmbientePosix : public Ambiente {
 public:
  // `threads`: how many threads share the statement files' I/O (1: none
  // besides the caller's).
  explicit AmbientePosix(Chamadas& chamadas = chamadas_do_sistema(), std::FILE* console = stdout,
                         unsigned threads = trabalhadores::padrao(teto_de_threads));
  ~AmbientePosix() override;

  Status travar() override;
  Status recuperar(recuperacao& feito, std::size_t& linha) override;
  Status iniciar_transacao() override;
  Status confirmar(bool& confirmado) override;
  Status desfazer() override;
  bool interrompido() override;

  Status ler_arquivo(const std::string& nome, std::string& conteudo) override;
  Status testar_leitura(const std::string& nome) override;
  Status verificar_anexo(const std::string& nome) override;
  Status abrir_anexo(const std::string& nome, std::unique_ptr<Anexo>& anexo, bool& criado) override;
  Status remover(const std::string& nome) override;
  void garantir_faturas(const std::vector<std::string>& nomes,
                        std::vector<Status>& resultados) override;
  Status garantir_arquivo(const std::string& nome) override;
  Status criar_vazio(const std::string& nome) override;
  void anexar_faturas(std::vector<pedido_fatura>& pedidos) override;
  Status anexar(const std::string& nome, std::string_view bytes) override;
  Status iniciar_gravacao(const std::string& nome, std::unique_ptr<Gravacao>& gravacao) override;
  void console(std::string_view bytes) override;
  void diagnostico(std::string_view bytes) override;
  std::int64_t agora() override;
  void semear(unsigned semente) override;
  int sortear() override;

  // The most threads the default takes: the statement files' appends gain
  // little beyond it, and each thread holds descriptors.
  static constexpr unsigned teto_de_threads = 8;

 private:
  // Journals `registros` as one batch (when a transaction is open) and keeps
  // them for an undo within the run.
  Status journalizar(std::vector<registro_diario> registros);
  // Whether an open file is one of the run's own files.
  bool da_execucao(const struct stat& st) const;
  void lembrar(const struct stat& st);
  // Opens a statement file for appending without following a link, and
  // refuses anything but a regular file that is none of the run's files.
  Status abrir_fatura(const std::string& nome, int flags, int& fd, struct stat& st);
  // The appends of requests on distinct files (`lote` indexes `pedidos`).
  void anexar_lote(std::vector<pedido_fatura>& pedidos, const std::vector<std::size_t>& lote);

  Chamadas& chamadas_;
  std::FILE* console_;
  trabalhadores trabalhadores_;

  int diretorio_ = -1;  // the working directory, its lock held
  std::unique_ptr<Diario> diario_;
  std::vector<registro_diario> feitos_;        // journaled, in order
  Status diario_falhou_ = Status::sucesso();   // the first batch the journal could not take
  std::unordered_set<std::string> medidos_;    // statement files whose old length is known
  std::unordered_set<std::string> afastados_;  // statement files moved aside
  std::vector<std::pair<std::string, std::string>> a_renomear_;  // temporary, target
  std::set<std::pair<dev_t, ino_t>> da_execucao_;                // the run's own files
  bool console_falhou_ = false;
};

}  // namespace crediario
