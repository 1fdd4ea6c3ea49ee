/*
 * Imitates files, appends, atomic saves and transactions on a map from names to contents. A file
 * operation asks verificar() first, so a test can make it fail before the map changes. The append
 * and save objects keep a reference to the environment and go back to it as they work, so it must
 * outlive them. A transaction is a full copy of the map: confirmar() drops the copy, desfazer()
 * puts it back.
 */
#include "platform/ambiente_memoria.hpp"

namespace crediario {

namespace {

class AnexoMemoria : public Anexo {
 public:
  AnexoMemoria(AmbienteMemoria& amb, std::string nome) : amb_(amb), nome_(std::move(nome)) {}
  Status escrever(std::string_view bytes) override {
    if (Status s = amb_.verificar(AmbienteMemoria::Operacao::escrever_anexo, nome_); !s.ok()) {
      return s;
    }
    // The file is looked up by name at each write: desfazer() replaces the whole map, so a kept
    // reference to the entry would dangle.
    amb_.arquivos[nome_].conteudo.append(bytes);
    return Status::sucesso();
  }
  Status fechar() override {
    return amb_.verificar(AmbienteMemoria::Operacao::fechar_anexo, nome_);
  }

 private:
  AmbienteMemoria& amb_;
  std::string nome_;
};

// New content gathers in `novo_` and reaches the map only in concluir(), so a save that fails or
// is destroyed early leaves the old file whole.
class GravacaoMemoria : public Gravacao {
 public:
  GravacaoMemoria(AmbienteMemoria& amb, std::string nome) : amb_(amb), nome_(std::move(nome)) {}
  Status escrever(std::string_view bytes) override {
    // The first failure sticks: later writes and concluir() return it without asking the hook
    // again.
    if (!estado_.ok()) return estado_;
    estado_ = amb_.verificar(AmbienteMemoria::Operacao::escrever_gravacao, nome_);
    if (estado_.ok()) novo_.append(bytes);
    return estado_;
  }
  Status concluir() override {
    if (!estado_.ok()) return estado_;
    estado_ = amb_.verificar(AmbienteMemoria::Operacao::concluir_gravacao, nome_);
    // Within a transaction the new content shows at once; the copy in `antes_` is what can bring
    // the old one back.
    if (estado_.ok()) amb_.criar(nome_, std::move(novo_));
    return estado_;
  }

 private:
  AmbienteMemoria& amb_;
  std::string nome_;
  std::string novo_;
  Status estado_ = Status::sucesso();
};

}  // namespace

std::string AmbienteMemoria::conteudo(const std::string& nome) const {
  auto it = arquivos.find(nome);
  return it == arquivos.end() ? std::string() : it->second.conteudo;
}

Status AmbienteMemoria::ler_arquivo(const std::string& nome, std::string& conteudo) {
  // Failures return before `conteudo` is assigned, so the caller's string keeps what it held.
  if (Status s = verificar(Operacao::ler, nome); !s.ok()) return s;
  auto it = arquivos.find(nome);
  if (it == arquivos.end()) return Status::falha(Etapa::abrir, ENOENT, nome);
  if (it->second.diretorio) return Status::falha(Etapa::abrir, EISDIR, nome);
  conteudo = it->second.conteudo;
  return Status::sucesso();
}

Status AmbienteMemoria::testar_leitura(const std::string& nome) {
  if (Status s = verificar(Operacao::testar, nome); !s.ok()) return s;
  auto it = arquivos.find(nome);
  if (it == arquivos.end()) return Status::falha(Etapa::abrir, ENOENT, nome);
  if (it->second.diretorio) return Status::falha(Etapa::abrir, EISDIR, nome);
  return Status::sucesso();
}

Status AmbienteMemoria::abrir_anexo(const std::string& nome, std::unique_ptr<Anexo>& anexo,
                                    bool& criado) {
  // Cleared first, so that it is true only when this call made the file.
  criado = false;
  if (Status s = verificar(Operacao::abrir_anexo, nome); !s.ok()) return s;
  auto it = arquivos.find(nome);
  if (it != arquivos.end() && it->second.diretorio)
    return Status::falha(Etapa::abrir, EISDIR, nome);
  if (it == arquivos.end()) {
    criar(nome, {});
    criado = true;
  }
  anexo = std::make_unique<AnexoMemoria>(*this, nome);
  return Status::sucesso();
}

Status AmbienteMemoria::remover(const std::string& nome) {
  if (Status s = verificar(Operacao::remover, nome); !s.ok()) return s;
  // erase() gives the number of entries removed, so 0 means the name was not there.
  if (arquivos.erase(nome) == 0) return Status::falha(Etapa::remover, ENOENT, nome);
  return Status::sucesso();
}

Status AmbienteMemoria::garantir_arquivo(const std::string& nome) {
  if (Status s = verificar(Operacao::garantir, nome); !s.ok()) return s;
  auto it = arquivos.find(nome);
  if (it != arquivos.end() && it->second.diretorio)
    return Status::falha(Etapa::abrir, EISDIR, nome);
  // An existing file keeps its bytes, unlike in criar_vazio, which replaces the entry.
  if (it == arquivos.end()) criar(nome, {});
  return Status::sucesso();
}

Status AmbienteMemoria::criar_vazio(const std::string& nome) {
  if (Status s = verificar(Operacao::criar_vazio, nome); !s.ok()) return s;
  auto it = arquivos.find(nome);
  if (it != arquivos.end() && it->second.diretorio)
    return Status::falha(Etapa::abrir, EISDIR, nome);
  criar(nome, {});
  return Status::sucesso();
}

Status AmbienteMemoria::anexar(const std::string& nome, std::string_view bytes) {
  if (Status s = verificar(Operacao::anexar, nome); !s.ok()) return s;
  auto it = arquivos.find(nome);
  if (it != arquivos.end() && it->second.diretorio)
    return Status::falha(Etapa::abrir, EISDIR, nome);
  // operator[] adds an empty entry for a missing name, so the first append also creates the file.
  arquivos[nome].conteudo.append(bytes);
  return Status::sucesso();
}

void AmbienteMemoria::garantir_faturas(
    std::vector<std::string> nomes,
    const std::function<void(const std::string&, const Status&)>& ao_falhar) {
  // A failure does not stop the loop, and the callbacks run before this returns, so
  // esperar_faturas() has nothing left to wait for.
  for (const std::string& nome : nomes) {
    if (Status s = garantir_arquivo(nome); !s.ok()) ao_falhar(nome, s);
  }
}

void AmbienteMemoria::anexar_faturas(std::vector<pedido_fatura>& pedidos) {
  // Going in order, requests "A" then "B" on one file add "AB"; a failed one leaves the later ones
  // to be tried.
  for (pedido_fatura& p : pedidos) p.resultado = anexar(p.nome, p.bytes);
}

Status AmbienteMemoria::travar() {
  if (outra_execucao) return Status::falha(Etapa::travar, EWOULDBLOCK, ".");
  return Status::sucesso();
}

Status AmbienteMemoria::recuperar(recuperacao& feito, std::size_t& linha) {
  feito = recuperacao::nenhuma;
  linha = 0;
  if (!falha_ao_recuperar.ok()) return falha_ao_recuperar;
  feito = a_recuperar;
  linha = linha_danificada;
  // A journal that was finished or undone is found once; a damaged one stays, and the next call
  // finds it again.
  if (a_recuperar != recuperacao::danificada) a_recuperar = recuperacao::nenhuma;
  return Status::sucesso();
}

Status AmbienteMemoria::iniciar_transacao() {
  if (Status s = verificar(Operacao::iniciar_transacao, "crediario.diario"); !s.ok()) return s;
  // Copied only after the hook agrees. Starting again while a transaction is open would replace
  // the copy with the current files and lose the earlier state.
  antes_ = arquivos;
  transacao_aberta = true;
  return Status::sucesso();
}

Status AmbienteMemoria::confirmar(bool& confirmado) {
  confirmado = false;
  if (!transacao_aberta) return Status::falha(Etapa::escrever, EINVAL, "crediario.diario");
  // A failure here keeps the transaction open and its copy intact, so desfazer() can still run;
  // `confirmado` stays false.
  if (Status s = verificar(Operacao::confirmar, "crediario.diario"); !s.ok()) return s;
  confirmado = true;
  transacao_aberta = false;
  antes_.clear();
  ++confirmacoes;
  return Status::sucesso();
}

Status AmbienteMemoria::desfazer() {
  // With no transaction open this succeeds without asking the hook or adding to `desfeitas`.
  if (!transacao_aberta) return Status::sucesso();
  if (Status s = verificar(Operacao::desfazer, "crediario.diario"); !s.ok()) return s;
  // Files created since the start vanish, and removed or changed ones return. The clear() after it
  // is needed because a moved-from map has no specified content.
  arquivos = std::move(antes_);
  antes_.clear();
  transacao_aberta = false;
  ++desfeitas;
  return Status::sucesso();
}

Status AmbienteMemoria::iniciar_gravacao(const std::string& nome,
                                         std::unique_ptr<Gravacao>& gravacao) {
  if (Status s = verificar(Operacao::iniciar_gravacao, nome); !s.ok()) return s;
  auto it = arquivos.find(nome);
  if (it != arquivos.end() && it->second.diretorio)
    return Status::falha(Etapa::abrir, EISDIR, nome);
  // The map has not changed yet, and no ".tmp" entry is made for the save.
  gravacao = std::make_unique<GravacaoMemoria>(*this, nome);
  return Status::sucesso();
}

Status AmbienteMemoria::verificar_anexo(const std::string& nome) {
  if (Status s = verificar(Operacao::verificar_anexo, nome); !s.ok()) return s;
  auto it = arquivos.find(nome);
  if (it != arquivos.end() && it->second.diretorio)
    return Status::falha(Etapa::abrir, EISDIR, nome);
  // A missing file passes, since abrir_anexo would create it.
  return Status::sucesso();
}

Status AmbienteMemoria::verificar_gravacao(const std::string& nome) {
  if (Status s = verificar(Operacao::verificar_gravacao, nome); !s.ok()) return s;
  auto it = arquivos.find(nome);
  if (it != arquivos.end() && it->second.diretorio)
    return Status::falha(Etapa::abrir, EISDIR, nome);
  auto temporario = arquivos.find(nome + ".tmp");
  // For "x" this looks at "x.tmp": a plain file there passes, a directory fails under the
  // temporary's own name and with the remover step, which tells it from a directory at the target.
  if (temporario != arquivos.end() && temporario->second.diretorio) {
    return Status::falha(Etapa::remover, EISDIR, nome + ".tmp");
  }
  return Status::sucesso();
}

}  // namespace crediario
