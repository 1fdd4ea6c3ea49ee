// An environment held entirely in memory, for tests and fuzz targets: files
// in a map, the console in a string, a clock that only moves when told to (or
// when esperar_proximo_segundo() is called), a generator whose draw is a
// function of its seed, and a hook that can make any file operation fail.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/ambiente.hpp"

namespace crediario {

class AmbienteMemoria : public Ambiente {
 public:
  enum class Operacao {
    ler,
    testar,
    abrir_anexo,
    escrever_anexo,
    fechar_anexo,
    remover,
    garantir,
    criar_vazio,
    anexar,
    iniciar_gravacao,
    escrever_gravacao,
    concluir_gravacao,
    verificar_anexo,
    verificar_gravacao,
  };

  struct Arquivo {
    std::string conteudo;
    bool diretorio = false;
  };

  std::map<std::string, Arquivo> arquivos;
  std::string saida_console;
  std::string saida_diagnostico;  // what went to the standard error
  std::int64_t relogio = 1'200'000'000;
  int esperas = 0;  // calls of esperar_proximo_segundo()
  // The draw after semear(s); by default the seed itself, so that the first
  // digit of a card number is the clock's last decimal digit.
  std::function<int(unsigned)> gerador = [](unsigned s) {
    return static_cast<int>(s & 0x7fffffff);
  };
  // Asked before each file operation; a failing Status makes it fail.
  std::function<Status(Operacao, const std::string&)> falha;

  void criar(const std::string& nome, std::string conteudo) {
    arquivos[nome] = Arquivo{std::move(conteudo), false};
  }
  void criar_diretorio(const std::string& nome) { arquivos[nome] = Arquivo{{}, true}; }
  bool existe(const std::string& nome) const { return arquivos.count(nome) != 0; }
  // The content of a file; an empty string when it is missing.
  std::string conteudo(const std::string& nome) const;

  Status ler_arquivo(const std::string& nome, std::string& conteudo) override;
  Status testar_leitura(const std::string& nome) override;
  Status abrir_anexo(const std::string& nome, std::unique_ptr<Anexo>& anexo, bool& criado) override;
  Status remover(const std::string& nome) override;
  Status garantir_arquivo(const std::string& nome) override;
  Status criar_vazio(const std::string& nome) override;
  Status anexar(const std::string& nome, std::string_view bytes) override;
  Status iniciar_gravacao(const std::string& nome, std::unique_ptr<Gravacao>& gravacao) override;
  void console(std::string_view bytes) override { saida_console.append(bytes); }
  void diagnostico(std::string_view bytes) override { saida_diagnostico.append(bytes); }
  std::int64_t agora() override { return relogio; }
  void esperar_proximo_segundo() override {
    ++esperas;
    ++relogio;
  }
  void semear(unsigned semente) override { semente_ = semente; }
  int sortear() override { return gerador(semente_); }

  Status verificar(Operacao op, const std::string& nome) const {
    return falha ? falha(op, nome) : Status::sucesso();
  }

  // A directory in place of the file (or of the save's temporary) fails;
  // anything else the `falha` hook decides.
  Status verificar_anexo(const std::string& nome) override;
  Status verificar_gravacao(const std::string& nome) override;

 private:
  unsigned semente_ = 1;
};

}  // namespace crediario
