#include "armazem/basico.hpp"

namespace crediario {

Status abrir_regular(Chamadas& c, const std::string& nome, unsigned como, int& fd,
                     info_arquivo& info, unsigned permissoes) {
  fd = c.abrir(nome.c_str(), como, permissoes);
  if (fd < 0) return erro_de(Etapa::abrir, nome);
  if (c.estado(fd, info) != 0) {
    Status s = erro_de(Etapa::abrir, nome);
    c.fechar(fd);
    fd = -1;
    return s;
  }
  if (info.tipo != tipo_arquivo::regular) {
    c.fechar(fd);
    fd = -1;
    return nao_e_regular(info.tipo, nome);
  }
  return Status::sucesso();
}

Status fechar_verificando(Chamadas& c, int fd, const std::string& nome) {
  if (c.fechar(fd) != 0) return erro_de(Etapa::fechar, nome);
  return Status::sucesso();
}

Status terminar_escrita(Chamadas& c, int fd, Status ate_aqui, const std::string& nome,
                        bool sincronizar) {
  if (ate_aqui.ok() && sincronizar && c.sincronizar_dados(fd) != 0) {
    ate_aqui = erro_de(Etapa::sincronizar, nome);
  }
  if (!ate_aqui.ok()) {
    c.fechar(fd);
    return ate_aqui;
  }
  return fechar_verificando(c, fd, nome);
}

Status escrever_tudo(Chamadas& c, int fd, std::string_view bytes, bool esperar_leitor) {
  while (!bytes.empty()) {
    const std::int64_t n = c.escrever(fd, bytes.data(), bytes.size());
    if (n < 0 && esperar_leitor && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      c.esperar(1);
      continue;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return erro_de(Etapa::escrever);
    }
    if (n == 0) return Status::falha(Etapa::escrever, ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::sucesso();
}

Status ler_ate_o_fim(Chamadas& c, int fd, std::string& destino) {
  char bloco[1 << 16];
  for (;;) {
    const std::int64_t n = c.ler(fd, bloco, sizeof bloco);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return erro_de(Etapa::ler);
    if (n == 0) return Status::sucesso();
    destino.append(bloco, static_cast<std::size_t>(n));
  }
}

std::string diretorio_de(const std::string& caminho) {
  const auto barra = caminho.rfind('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : caminho.substr(0, barra);
}

Status sincronizar_diretorio(Chamadas& c, const std::string& diretorio) {
  const int dfd = c.abrir(diretorio.c_str(), abrir::leitura | abrir::diretorio);
  if (dfd < 0) return erro_de(Etapa::sincronizar, diretorio);
  Status s = Status::sucesso();
  if (c.sincronizar(dfd) != 0 && errno != EINVAL) s = erro_de(Etapa::sincronizar, diretorio);
  if (c.fechar(dfd) != 0 && s.ok()) s = erro_de(Etapa::fechar, diretorio);
  return s;
}

Status resolver_alvo(Chamadas& c, const std::string& nome, std::string& alvo, bool& existe,
                     info_arquivo& info) {
  alvo = nome;
  existe = false;
  for (int saltos = 0;; ++saltos) {
    if (c.estado_link(alvo.c_str(), info) != 0) {
      if (errno != ENOENT) return erro_de(Etapa::abrir, nome);
      // A dangling link is never replaced: nothing is made at its end.
      if (saltos > 0) return Status::falha(Etapa::abrir, ENOENT, nome);
      return Status::sucesso();
    }
    if (info.tipo != tipo_arquivo::link) break;
    if (saltos == 40) return Status::falha(Etapa::abrir, ELOOP, nome);
    std::string destino;
    if (c.ler_link(alvo.c_str(), destino) != 0) return erro_de(Etapa::abrir, nome);
    if (destino.empty()) return Status::falha(Etapa::abrir, ENOENT, nome);
    if (destino[0] != '/') {
      // A relative target is read from the link's own directory.
      std::string dir = diretorio_de(alvo);
      if (dir == ".") {
        dir.clear();
      } else if (dir != "/") {
        dir += '/';
      }
      destino.insert(0, dir);
    }
    alvo = std::move(destino);
  }
  existe = true;
  return Status::sucesso();
}

}  // namespace crediario
