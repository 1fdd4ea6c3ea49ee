// Small steps over the seam that the storage layer takes everywhere: the
// failure of a name that is no regular file, whole writes, whole reads, the
// sync of a directory, the identity of a file, and the target a master
// file's link leads to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/chamadas.hpp"
#include "platform/status.hpp"

namespace crediario {

// What tells one file from another: its device and inode.
struct identidade {
  std::uint64_t dispositivo = 0;
  std::uint64_t inode = 0;
  bool operator==(const identidade&) const = default;
  auto operator<=>(const identidade&) const = default;
};
inline identidade identidade_de(const info_arquivo& info) {
  return {info.dispositivo, info.inode};
}

// The error that says a name is there but is no regular file: a link (as an
// open that does not follow links says), a directory, anything else.
inline int erro_do_tipo(tipo_arquivo t) {
  switch (t) {
    case tipo_arquivo::link:
      return erros::link;
    case tipo_arquivo::diretorio:
      return erros::diretorio;
    default:
      return erros::invalido;
  }
}
// The same, as the failure of opening `nome`.
inline Status nao_e_regular(tipo_arquivo t, const std::string& nome) {
  return Status::falha(Etapa::abrir, erro_do_tipo(t), nome);
}

// Opens `nome` and checks that it is a regular file, whose status it leaves
// in `info`; anything else fails at the open step (EISDIR, EINVAL).
Status abrir_regular(Chamadas& c, const std::string& nome, unsigned como, int& fd,
                     info_arquivo& info, unsigned permissoes = permissoes_novas);

Status fechar_verificando(Chamadas& c, int fd, const std::string& nome = {});

// The end of a write to `fd`: after `ate_aqui` failed, the descriptor is only
// closed and that failure returned; otherwise the bytes are synced (with
// `sincronizar`) and the file closed, either failure returned.
Status terminar_escrita(Chamadas& c, int fd, Status ate_aqui, const std::string& nome,
                        bool sincronizar = true);

// Writes all of `bytes` to `fd`, going on after partial writes and EINTR;
// with `esperar_leitor`, also after a write that would block (a device or
// a FIFO, whose descriptor of the seam never blocks: a reader slower than
// the writer makes the write wait here, as it would in the kernel for a
// redirection).
Status escrever_tudo(Chamadas& c, int fd, std::string_view bytes, bool esperar_leitor = false);

// Reads what is left of `fd` to its end, appending it to `destino`.
Status ler_ate_o_fim(Chamadas& c, int fd, std::string& destino);

// The directory that holds `caminho` ("." for a plain name).
std::string diretorio_de(const std::string& caminho);

// fsync of a directory (a file system that cannot sync a directory, EINVAL,
// counts as success).
Status sincronizar_diretorio(Chamadas& c, const std::string& diretorio = ".");

// The file that a save of `nome` replaces: `nome` itself, or, where it is a
// symbolic link, the file the link leads to (followed to its end, a relative
// target read from the link's own directory), so the link stays a link.
// `existe` tells whether that file is there; a dangling link fails (ENOENT),
// as does a chain of more than 40 links (ELOOP).
Status resolver_alvo(Chamadas& c, const std::string& nome, std::string& alvo, bool& existe,
                     info_arquivo& info);

}  // namespace crediario
