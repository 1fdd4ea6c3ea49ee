// An environment held entirely in memory, for tests and fuzz targets: files
// in a map, the console in a string, a clock that only moves when told to, a
// generator whose draw is a function of its seed, and a hook that can make
// any file operation fail.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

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
    iniciar_transacao,
    confirmar,
    desfazer,
    verificar_gravacao,
  };

  struct Arquivo {
    std::string conteudo;
    bool diretorio = false;
  };

  std::map<std::string, Arquivo> arquivos;
  std::string saida_console;
  std::string saida_diagnostico;   // what went to the standard error
  std::vector<std::string> fases;  // every progresso() call
  std::int64_t relogio = 1'200'000'000;
  double monotonico = 0;  // segundos_monotonicos(): moves only when told to
  // The draw after semear(s); by default the seed itself, so that the first
  // digit of a card number is the clock's last decimal digit.
  std::function<int(unsigned)> gerador = [](unsigned s) {
    return static_cast<int>(s & 0x7fffffff);
  };
  // Asked before each file operation; a failing Status makes it fail.
  std::function<Status(Operacao, const std::string&)> falha;

  // The transaction, modelled by a copy of the files taken when it starts:
  // desfazer() puts the copy back. Another run holding the lock, and what
  // recuperar() finds, are set by the tests.
  bool outra_execucao = false;
  bool diario_presente = false;  // what --check sees of a journal
  recuperacao a_recuperar = recuperacao::nenhuma;
  std::size_t linha_danificada = 0;
  Status falha_ao_recuperar = Status::sucesso();
  // Asked at every check for SIGTERM/SIGINT: true stops the run there.
  std::function<bool()> interromper;
  bool transacao_aberta = false;
  int confirmacoes = 0;
  int desfeitas = 0;

  void criar(const std::string& nome, std::string conteudo) {
    arquivos[nome] = Arquivo{std::move(conteudo), false};
  }
  void criar_diretorio(const std::string& nome) { arquivos[nome] = Arquivo{{}, true}; }
  bool existe(const std::string& nome) const { return arquivos.count(nome) != 0; }
  // The content of a file; an empty string when it is missing.
  std::string conteudo(const std::string& nome) const;

  Status travar() override;
  Status recuperar(recuperacao& feito, std::size_t& linha) override;
  Status iniciar_transacao() override;
  Status confirmar(bool& confirmado) override;
  Status desfazer() override;
  Status olhar_diretorio(estado_do_diretorio& estado) override {
    estado = {outra_execucao, diario_presente, a_recuperar, linha_danificada};
    return Status::sucesso();
  }
  bool interrompido() override { return interromper && interromper(); }

  Status ler_arquivo(const std::string& nome, std::string& conteudo) override;
  Status testar_leitura(const std::string& nome) override;
  Status abrir_anexo(const std::string& nome, std::unique_ptr<Anexo>& anexo, bool& criado) override;
  Status remover(const std::string& nome) override;
  void garantir_faturas(
      std::vector<std::string> nomes,
      const std::function<void(const std::string&, const Status&)>& ao_falhar) override;
  Status garantir_arquivo(const std::string& nome) override;
  Status criar_vazio(const std::string& nome) override;
  void anexar_faturas(std::vector<pedido_fatura>& pedidos) override;
  Status anexar(const std::string& nome, std::string_view bytes) override;
  Status iniciar_gravacao(const std::string& nome, std::unique_ptr<Gravacao>& gravacao) override;
  void console(std::string_view bytes) override { saida_console.append(bytes); }
  void diagnostico(std::string_view bytes) override { saida_diagnostico.append(bytes); }
  void progresso(std::string_view fase) override { fases.emplace_back(fase); }
  std::int64_t agora() override { return relogio; }
  double segundos_monotonicos() override { return monotonico; }
  void semear(unsigned semente) override { semente_ = semente; }
  int sortear() override { return gerador(semente_); }

  Status verificar(Operacao op, const std::string& nome) const {
    return falha ? falha(op, nome).sobre(nome) : Status::sucesso();
  }

  // A directory in place of the file (or of the save's temporary) fails;
  // anything else the `falha` hook decides.
  Status verificar_anexo(const std::string& nome) override;
  Status verificar_gravacao(const std::string& nome) override;

 private:
  unsigned semente_ = 1;
  std::map<std::string, Arquivo> antes_;
};

}  // namespace crediario
