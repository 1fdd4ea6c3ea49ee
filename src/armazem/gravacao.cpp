#include "armazem/gravacao.hpp"

#include "armazem/nomes.hpp"

namespace crediario {

namespace {

constexpr std::size_t tamanho_buffer_gravacao = 1 << 20;

// The save's target, which must be a regular file or absent.
Status alvo_da_gravacao(Chamadas& c, const std::string& nome, std::string& alvo, bool& existe,
                        info_arquivo& info) {
  if (Status s = resolver_alvo(c, nome, alvo, existe, info); !s.ok()) return s;
  if (existe && info.tipo != tipo_arquivo::regular) {
    return nao_e_regular(info.tipo, nome);
  }
  return Status::sucesso();
}

}  // namespace

Gravacao::Gravacao(Chamadas& c, std::string mestre, std::string temporario, int fd,
                   std::vector<registro_diario>& depois)
    : c_(c),
      mestre_(std::move(mestre)),
      temporario_(std::move(temporario)),
      fd_(fd),
      depois_(depois),
      entregue_(fd < 0) {
  buffer_.reserve(tamanho_buffer_gravacao);
}

void Gravacao::tomar(int fd) {
  fd_ = fd;
  entregue_ = false;
}

Gravacao::~Gravacao() {
  abandonar();
}

Status Gravacao::escrever(std::string_view bytes) {
  if (!estado_.ok()) return estado_;
  buffer_.append(bytes);
  if (buffer_.size() >= tamanho_buffer_gravacao) descarregar();
  return estado_;
}

void Gravacao::descarregar() {
  digesto_.anexar(buffer_);
  Status s = escrever_tudo(c_, fd_, buffer_);
  buffer_.clear();
  if (!s.ok()) estado_ = std::move(s).sobre(temporario_);
}

Status Gravacao::concluir() {
  if (entregue_ || fd_ < 0) return estado_;
  if (estado_.ok()) descarregar();
  if (estado_.ok()) {
    if (const Feito f = c_.sincronizar(fd_); !f.ok()) {
      estado_ = f.falha(Etapa::sincronizar, temporario_);
    }
  }
  info_arquivo info;
  if (estado_.ok()) {
    if (const Feito e = c_.estado(fd_, info); !e.ok()) {
      estado_ = e.falha(Etapa::escrever, temporario_);
    }
  }
  if (estado_.ok()) {
    const int fd = fd_;
    fd_ = -1;
    if (const Feito f = c_.fechar(fd); !f.ok()) estado_ = f.falha(Etapa::fechar, temporario_);
  }
  if (!estado_.ok()) {
    abandonar();
    return estado_;
  }
  // Its entry on disk too: the commit renames it.
  if (Status d = sincronizar_diretorio(c_, diretorio_de(temporario_)); !d.ok()) {
    estado_ = std::move(d);
    abandonar();
    return estado_;
  }
  entregue_ = true;
  depois_.push_back(
      {registro_diario::tipo::depois, info.tamanho, mestre_, hexa16(digesto_.valor())});
  return estado_;
}

void Gravacao::abandonar() {
  if (fd_ >= 0) {
    (void)c_.fechar(fd_);
    fd_ = -1;
  }
  if (!entregue_) {
    (void)c_.remover(temporario_.c_str());
    entregue_ = true;  // nothing more to do either way
  }
}

Status iniciar_gravacao(Chamadas& c, Transacao& transacao, std::set<identidade>& proprios,
                        std::vector<registro_diario>& depois, const std::string& nome,
                        std::unique_ptr<Gravacao>& gravacao) {
  std::string alvo;
  bool existe = false;
  info_arquivo info;
  if (Status s = alvo_da_gravacao(c, nome, alvo, existe, info); !s.ok()) return s;
  const std::string temporario = temporario_de(alvo);
  // The journal names the temporary before it exists, so that an undo after
  // a crash removes it. It names it by the master's own name: recovery
  // follows the master's link as the save does.
  if (Status j =
          transacao.anotar({{registro_diario::tipo::temporario, 0, temporario_de(nome), nome}});
      !j.ok()) {
    return j;
  }
  // A temporary left by a crashed save is never valid data: it is replaced.
  if (const Feito r = c.remover(temporario.c_str()); !r.ok() && !r.nao_existe()) {
    return r.falha(Etapa::remover, temporario);
  }
  // Made before the temporary exists (holding nothing to abandon), so that
  // it owns the descriptor from its open on.
  auto nova = std::make_unique<Gravacao>(c, nome, temporario, -1, depois);
  const Aberto aberto = c.abrir(temporario.c_str(),
                                abrir::escrita | abrir::criar | abrir::exclusivo | abrir::sem_link);
  if (!aberto.ok()) return aberto.falha(Etapa::abrir, temporario);
  const int fd = aberto.valor;
  // The temporary becomes the master file: it is a file of the run as soon
  // as it exists.
  info_arquivo novo;
  Feito feito = c.estado(fd, novo);
  if (feito.ok()) proprios.insert(identidade_de(novo));
  if (feito.ok() && existe) feito = c.mudar_permissoes(fd, info.permissoes);
  if (!feito.ok()) {
    Status s = feito.falha(Etapa::abrir, temporario);
    (void)c.fechar(fd);
    (void)c.remover(temporario.c_str());
    return s;
  }
  nova->tomar(fd);
  gravacao = std::move(nova);
  return Status::sucesso();
}

Status verificar_gravacao(Chamadas& c, const std::string& nome) {
  std::string alvo;
  bool existe = false;
  info_arquivo info;
  if (Status s = alvo_da_gravacao(c, nome, alvo, existe, info); !s.ok()) return s;
  // The save removes an old temporary first: nothing removes a directory.
  const std::string temporario = temporario_de(alvo);
  info_arquivo tmp;
  if (const Feito e = c.estado_link(temporario.c_str(), tmp); e.ok()) {
    if (tmp.tipo == tipo_arquivo::diretorio) {
      return Status::falha(Etapa::remover, erros::diretorio, nome);
    }
  } else if (!e.nao_existe()) {
    return e.falha(Etapa::remover, nome);
  }
  if (const Feito a = c.acessar(diretorio_de(alvo).c_str(), acesso::escrita | acesso::busca);
      !a.ok()) {
    return a.falha(Etapa::renomear, nome);
  }
  return Status::sucesso();
}

}  // namespace crediario
