// The console's messages as the tests pin them, byte for byte: what a start
// says of the directory's lock, of the recovery of an interrupted run and of
// the transaction's end; what it says of each of the six files it cannot
// open; and the line a handler writes to the result log when the script ends
// inside its block. Each is written here once, apart from the program's own
// text, so that a change to either shows.
#pragma once

#include <cerrno>
#include <string>

namespace crediario::apoio::mensagens {

// The transaction.
inline const std::string msg_outra = "***ERRO***\nOutra execucao em andamento neste diretorio!";
inline const std::string msg_desfeita_antes =
    "***ERRO***\nExecucao anterior interrompida foi desfeita";
inline const std::string msg_concluida_antes =
    "***ERRO***\nExecucao anterior interrompida foi concluida";
inline const std::string msg_interrompida =
    "***ERRO***\nExecucao interrompida: nenhum arquivo foi alterado";
inline const std::string msg_desfeita =
    "***ERRO***\nExecucao desfeita: nenhum arquivo foi alterado";
inline const std::string msg_pendente =
    "***ERRO***\nExecucao incompleta: a proxima execucao neste diretorio vai conclui-la ou "
    "desfaze-la";
// Followed by the journal's line.
inline const std::string msg_invalido =
    "***ERRO***\nDiario da execucao anterior invalido na linha ";
inline const std::string msg_diario_nao_criado = "***ERRO***\nDiario da execucao nao foi criado!";

// The six files, in the order the run opens them.
inline const std::string erro_entrada = "***ERRO***\nArquivo de entrada nao foi aberto!";
inline const std::string erro_saida = "***ERRO***\nArquivo de saida nao foi aberto!";
inline const std::string erro_lojas = "***ERRO***\nArquivo de lojas nao foi aberto!";
inline const std::string erro_ex_clientes = "***ERRO***\nArquivo de ex-clientes nao foi aberto!";
inline const std::string erro_pcf = "***ERRO***\nArquivo de PCF nao foi aberto!";
inline const std::string erro_clientes = "***ERRO***\nArquivo de clientes nao foi aberto!";

// The result log, when the script ends inside an operation's block.
inline const std::string msg_fim =
    "\nOperacao nao realizada\nERRO***Fim do arquivo de entrada no meio da operacao\n";

// The reasons the standard error gives for the errno values the tests make
// fail, as a person reads them there.
inline std::string motivo(int erro) {
  switch (erro) {
    case EISDIR:
      return "e um diretorio";
    case ELOOP:
      return "e um link simbolico, que nao e seguido (ou ha links demais no caminho)";
    case EIO:
      return "erro de entrada e saida no dispositivo";
    case ENOSPC:
      return "sem espaco no disco";
    case EACCES:
      return "sem permissao";
    case EEXIST:  // a rename's target taken
      return "o nome ja existe";
    case EBUSY:  // a file that is one of the run's own
      return "e um dos arquivos da execucao";
    case EFBIG:  // a write beyond the process's file-size limit
      return "passa do tamanho maximo de arquivo do processo (ulimit -f)";
    default:
      return "(a reason the tests do not pin: " + std::to_string(erro) + ")";
  }
}

}  // namespace crediario::apoio::mensagens
