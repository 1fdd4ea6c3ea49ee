/*
 * Maps an errno value to a short Portuguese phrase through one switch, with the stage choosing
 * between two phrases for a few values. It works only on the number passed in and never reads
 * errno itself.
 */
#include "platform/motivo.hpp"

#include <cerrno>

namespace crediario {

// The phrase has no file name, capital or final stop, so it must be placed inside a message. With
// the default stage, EINVAL gives "argumento invalido" and EBUSY "em uso".
std::string motivo_do_erro(int erro, Etapa etapa) {
  switch (erro) {
    case ENOENT:
      return "nao existe";
    case EISDIR:
      return "e um diretorio";
    case EINVAL:
      // The storage layer's word for an open that finds no regular file.
      return etapa == Etapa::abrir ? "nao e um arquivo comum" : "argumento invalido";
    case EACCES:
    case EPERM:
      return "sem permissao";
    case EROFS:
      return "o sistema de arquivos e so de leitura";
    case ENOTDIR:
      return "um componente do caminho nao e um diretorio";
    // An open with O_NOFOLLOW fails this way on a link in the last component, and path lookup does
    // so after too many links, so the text covers both.
    case ELOOP:
      return "e um link simbolico, que nao e seguido (ou ha links demais no caminho)";
    case EEXIST:
      // A creation that finds the name taken, though no file is there.
      return etapa == Etapa::abrir ? "um link simbolico quebrado ocupa o nome" : "o nome ja existe";
    case ENOSPC:
      return "sem espaco no disco";
    case EDQUOT:
      return "a cota de disco acabou";
    // A write gets this errno only because preparar_processo ignores SIGXFSZ, which would
    // otherwise end the process; SIGPIPE and EPIPE below work alike.
    case EFBIG:
      return etapa == Etapa::ler ? "grande demais para ser lido na memoria"
                                 : "passa do tamanho maximo de arquivo do processo (ulimit -f)";
    case ENOMEM:
      return etapa == Etapa::ler ? "memoria insuficiente para le-lo" : "memoria insuficiente";
    case EIO:
      return "erro de entrada e saida no dispositivo";
    case EBUSY:
      // The storage layer's word for a file that is one of the run's own.
      return etapa == Etapa::abrir ? "e um dos arquivos da execucao" : "em uso";
    case ESTALE:
      return "foi mudado por outro programa durante a execucao";
    case ENAMETOOLONG:
      return "nome longo demais";
    case EMFILE:
    case ENFILE:
      return "arquivos abertos demais";
    case EPIPE:
      return "o leitor do pipe terminou";
    case EAGAIN:
      return "recurso temporariamente indisponivel";
    case EXDEV:
      return "em outro sistema de arquivos";
    case ENXIO:
      return "dispositivo ou endereco inexistente";
    case EBADF:
      return "descritor invalido";
    case EINTR:
      return "interrompido por um sinal";
    case ETXTBSY:
      return "arquivo em uso por um programa";
    case ENOLCK:
      return "sem travas disponiveis";
    // On Linux EOPNOTSUPP has the same value, so a case of its own would not compile.
    case ENOTSUP:
      return "operacao nao suportada pelo sistema de arquivos";
    // Zero has no case either: it gives "erro 0", so callers test for success first.
    default:
      return "erro " + std::to_string(erro);
  }
}

}  // namespace crediario
