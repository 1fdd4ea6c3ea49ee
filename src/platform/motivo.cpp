#include "platform/motivo.hpp"

#include <cerrno>

namespace crediario {

std::string motivo_do_erro(int erro) {
  switch (erro) {
    case ENOENT:
      return "nao existe";
    case EISDIR:
      return "e um diretorio";
    case EACCES:
    case EPERM:
      return "sem permissao";
    case EROFS:
      return "o sistema de arquivos e so de leitura";
    case ENOTDIR:
      return "um componente do caminho nao e um diretorio";
    case ELOOP:
      return "e um link simbolico, que nao e seguido (ou ha links demais no caminho)";
    case ENOSPC:
      return "sem espaco no disco";
    case EDQUOT:
      return "a cota de disco acabou";
    case EFBIG:
      return "grande demais";
    case ENOMEM:
      return "memoria insuficiente";
    case EIO:
      return "erro de entrada e saida no dispositivo";
    case EBUSY:
      return "em uso";
    case EEXIST:
      return "o nome ja existe";
    case EINVAL:
      return "argumento invalido";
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
    case ESTALE:
      return "mudou enquanto a execucao o usava";
    default:
      return "erro " + std::to_string(erro);
  }
}

}  // namespace crediario
