// Helpers shared by the files of AmbientePosix (not part of the port).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/chamadas.hpp"
#include "platform/status.hpp"

namespace crediario::posix {

constexpr mode_t modo_novo = 0666;  // as fopen creates files; the umask applies

inline Status erro_de(Etapa etapa, const std::string& nome = {}) {
  return Status::falha(etapa, errno, nome);
}

// Opens `nome` and checks that it is a regular file, whose status it leaves
// in `st`. O_NONBLOCK keeps a FIFO from blocking the open; it changes nothing
// for a regular file.
Status abrir_regular(Chamadas& c, const std::string& nome, int flags, int& fd, struct stat& st);

Status fechar_verificando(Chamadas& c, int fd, const std::string& nome = {});

// Writes all of `bytes` to `fd`, going on after partial writes and EINTR.
Status escrever_tudo(Chamadas& c, int fd, std::string_view bytes);

// Reads what is left of `fd` to its end, appending it to `destino`.
Status ler_ate_o_fim(Chamadas& c, int fd, std::string& destino);

// The directory that holds `caminho` ("." for a plain name).
std::string diretorio_de(const std::string& caminho);

// fsync of the working directory (a file system that cannot sync a
// directory, EINVAL, counts as success).
Status sincronizar_diretorio(Chamadas& c, const std::string& diretorio = ".");

}  // namespace crediario::posix
