// The real environment: files in the working directory through POSIX calls
// (taken from a Chamadas, so that tests can inject failures), the console on
// standard output, time(), and the C library's srand()/rand().
#pragma once

#include <cstdio>

#include "platform/ambiente.hpp"
#include "platform/chamadas.hpp"

namespace crediario {

class AmbientePosix : public Ambiente {
 public:
  explicit AmbientePosix(Chamadas& chamadas = chamadas_do_sistema(), std::FILE* console = stdout)
      : chamadas_(chamadas), console_(console) {}
  ~AmbientePosix() override;

  Status ler_arquivo(const std::string& nome, std::string& conteudo) override;
  Status testar_leitura(const std::string& nome) override;
  Status abrir_anexo(const std::string& nome, std::unique_ptr<Anexo>& anexo, bool& criado) override;
  Status remover(const std::string& nome) override;
  Status garantir_arquivo(const std::string& nome) override;
  Status criar_vazio(const std::string& nome) override;
  Status anexar(const std::string& nome, std::string_view bytes) override;
  Status iniciar_gravacao(const std::string& nome, std::unique_ptr<Gravacao>& gravacao) override;
  void console(std::string_view bytes) override;
  void diagnostico(std::string_view bytes) override;
  std::int64_t agora() override;
  void esperar_proximo_segundo() override;
  void semear(unsigned semente) override;
  int sortear() override;
  Status verificar_anexo(const std::string& nome) override;
  Status verificar_gravacao(const std::string& nome) override;

 private:
  Chamadas& chamadas_;
  std::FILE* console_;
};

// Writes all of `bytes` to `fd`, going on after partial writes and EINTR.
Status escrever_tudo(Chamadas& chamadas, int fd, std::string_view bytes);

}  // namespace crediario
