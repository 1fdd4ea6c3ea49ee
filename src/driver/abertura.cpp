/*
 * Walks a fixed table of files, opens each the way its row asks and gathers what came of it. The
 * row steers the loop in abrir_arquivos: its mode picks the call on the environment, its member
 * pointer says where the text goes, and `impede` decides whether a failure turns the result false.
 * achado_de_abertura words its finding from the same mode and flag.
 */
#include "driver/abertura.hpp"

#include <cassert>

#include "records/arquivos.hpp"

namespace crediario {

using enum modo_de_abertura;

const arquivo_da_abertura arquivos_da_abertura[6] = {
    {arquivo_entrada, ler, "***ERRO***\nArquivo de entrada nao foi aberto!", true,
     &abertura::entrada},
    {arquivo_saida, anexar, "***ERRO***\nArquivo de saida nao foi aberto!", true},
    {arquivo_lojas, ler, "***ERRO***\nArquivo de lojas nao foi aberto!", true, &abertura::lojas},
    {arquivo_ex_clientes, testar, "***ERRO***\nArquivo de ex-clientes nao foi aberto!", false},
    {arquivo_pcf, ler, "***ERRO***\nArquivo de PCF nao foi aberto!", true, &abertura::pcf},
    {arquivo_clientes, ler, "***ERRO***\nArquivo de clientes nao foi aberto!", true,
     &abertura::clientes},
};

bool abrir_arquivos(Ambiente& ambiente, abertura& aberta,
                    const std::function<void(const arquivo_da_abertura&, const Status&)>& falhou) {
  bool abriu = true;
  for (const arquivo_da_abertura& a : arquivos_da_abertura) {
    Status s = Status::sucesso();
    switch (a.modo) {
      case ler: {
        std::string texto;
        s = ambiente.ler_arquivo(a.nome, texto);
        // Every `ler` row must carry a member pointer, since it is followed here without a test.
        // After a failed read the optional stays as the caller passed it.
        if (s.ok()) aberta.*a.texto = std::move(texto);
        break;
      }
      case anexar:
        s = ambiente.verificar_anexo(a.nome);
        aberta.log = s.ok();
        break;
      case testar:
        s = ambiente.testar_leitura(a.nome);
        break;
    }
    if (s.ok()) continue;
    // A failure does not end the loop: the later files are still tried, so one start reports them
    // all. A row without `impede` is reported too.
    falhou(a, s);
    if (a.impede) abriu = false;
  }
  return abriu;
}

const arquivo_da_abertura& abertura_de(std::string_view nome) {
  for (const arquivo_da_abertura& a : arquivos_da_abertura) {
    if (nome == a.nome) return a;
  }
  assert(false && "one of the six files");
  return arquivos_da_abertura[0];
}

std::string achado_de_abertura(const arquivo_da_abertura& arquivo, std::string_view motivo) {
  std::string achado = arquivo.modo == ler      ? "nao pode ser lido: "
                       : arquivo.modo == anexar ? "nao pode ser aberto para acrescentar: "
                                                : "nao pode ser aberto para leitura: ";
  achado += motivo;
  achado += arquivo.impede ? "; a execucao nao comeca" : "; a execucao avisa e segue";
  return achado;
}

}  // namespace crediario
