/*
 * Helpers for file work over Chamadas: opening regular files, moving whole buffers through
 * descriptors, ending a write, syncing a directory and following symbolic links by hand. They
 * share no state; what went wrong comes back as a Status carrying the step that failed. A typical
 * write opens a descriptor, passes it to escrever_tudo, and hands that Status to terminar_escrita,
 * which syncs if asked and closes.
 */
#include "armazem/basico.hpp"

namespace crediario {

Status abrir_regular(Chamadas& c, const std::string& nome, unsigned como, int& fd,
                     info_arquivo& info, unsigned permissoes) {
  const Aberto a = c.abrir(nome.c_str(), como, permissoes);
  fd = a.valor;
  if (!a.ok()) return a.falha(Etapa::abrir, nome);
  // The type is taken from the open descriptor, not the name, so it describes the very file that
  // was opened even if the name is replaced meanwhile.
  if (const Feito e = c.estado(fd, info); !e.ok()) {
    (void)c.fechar(fd);
    fd = -1;
    return e.falha(Etapa::abrir, nome);
  }
  if (info.tipo != tipo_arquivo::regular) {
    (void)c.fechar(fd);
    fd = -1;
    return nao_e_regular(info.tipo, nome);
  }
  return Status::sucesso();
}

Status fechar_verificando(Chamadas& c, int fd, const std::string& nome) {
  if (const Feito f = c.fechar(fd); !f.ok()) return f.falha(Etapa::fechar, nome);
  return Status::sucesso();
}

// Consumes fd on each path, so the caller must not close it again. An earlier failure in ate_aqui
// skips the sync and outlives the close, whose own result counts only when all went well before.
Status terminar_escrita(Chamadas& c, int fd, Status ate_aqui, const std::string& nome,
                        bool sincronizar) {
  if (ate_aqui.ok() && sincronizar) {
    if (const Feito s = c.sincronizar_dados(fd); !s.ok()) {
      ate_aqui = s.falha(Etapa::sincronizar, nome);
    }
  }
  if (!ate_aqui.ok()) {
    (void)c.fechar(fd);
    return ate_aqui;
  }
  return fechar_verificando(c, fd, nome);
}

// A short write just loops on: if 10 bytes are given and 4 taken, the next call offers the last 6.
// A failure carries no file name, since only the descriptor is known here.
Status escrever_tudo(Chamadas& c, int fd, std::string_view bytes, bool esperar_leitor) {
  while (!bytes.empty()) {
    const Movidos m = c.escrever(fd, bytes.data(), bytes.size());
    if (esperar_leitor && m.bloquearia()) {
      c.esperar(1);
      continue;
    }
    if (m.interrompida()) continue;
    if (!m.ok()) return m.falha(Etapa::escrever);
    const std::int64_t n = m.valor;
    // Zero progress must end the loop, or it would spin forever on the same bytes.
    if (n == 0) return Status::falha(Etapa::escrever, erros::sem_espaco);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::sucesso();
}

// Appends to destino without clearing it; on a failure the bytes already read stay there.
Status ler_ate_o_fim(Chamadas& c, int fd, std::string& destino) {
  char bloco[1 << 16];
  for (;;) {
    const Movidos m = c.ler(fd, bloco, sizeof bloco);
    if (m.interrompida()) continue;
    if (!m.ok()) return m.falha(Etapa::ler);
    const std::int64_t n = m.valor;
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
  const Aberto dfd = c.abrir(diretorio.c_str(), abrir::leitura | abrir::diretorio);
  if (!dfd.ok()) return dfd.falha(Etapa::sincronizar, diretorio);
  Status s = Status::sucesso();
  // A file system that cannot sync a directory is not counted as a failure.
  if (const Feito f = c.sincronizar(dfd.valor); !f.ok() && !f.sem_suporte()) {
    s = f.falha(Etapa::sincronizar, diretorio);
  }
  if (const Feito f = c.fechar(dfd.valor); !f.ok() && s.ok()) s = f.falha(Etapa::fechar, diretorio);
  return s;
}

Status resolver_alvo(Chamadas& c, const std::string& nome, std::string& alvo, bool& existe,
                     info_arquivo& info) {
  alvo = nome;
  existe = false;
  for (int saltos = 0;; ++saltos) {
    if (const Feito e = c.estado_link(alvo.c_str(), info); !e.ok()) {
      // A missing first name is a success with existe false and alvo equal to nome.
      if (!e.nao_existe()) return e.falha(Etapa::abrir, nome);
      // A dangling link is never replaced: nothing is made at its end.
      if (saltos > 0) return Status::falha(Etapa::abrir, erros::nao_existe, nome);
      return Status::sucesso();
    }
    if (info.tipo != tipo_arquivo::link) break;
    // Bounds link cycles: 40 links are followed, the 41st fails.
    if (saltos == 40) return Status::falha(Etapa::abrir, erros::link, nome);
    std::string destino;
    if (const Feito l = c.ler_link(alvo.c_str(), destino); !l.ok()) {
      return l.falha(Etapa::abrir, nome);
    }
    if (destino.empty()) return Status::falha(Etapa::abrir, erros::nao_existe, nome);
    if (destino[0] != '/') {
      // A relative target is read from the link's own directory.
      std::string dir = diretorio_de(alvo);
      // From "d/l", target "x" becomes "d/x"; from plain "l" it stays "x", without "./".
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
