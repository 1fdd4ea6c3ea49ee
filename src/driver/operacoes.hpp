// The operations of the script, each declared once: a row of the dispatch
// table holds its keyword, its field lines (kind, room, name) and its
// handler, split into reading the block into the operation's typed value and
// applying that value to the run. The run, the check mode and the run's
// report on the standard error all find operations here, read their names
// with ler_operacao and their blocks with the row's own reading.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/entrada.hpp"
#include "records/campos.hpp"
#include "records/desfechos.hpp"
#include "records/tipos.hpp"

namespace crediario {

struct execucao;

struct operacao {
  std::string_view palavra;
  std::span<const campo> campos;
  // Reads the block with `op.campos` and applies what it says to the run.
  resultado_operacao (*executar)(const operacao& op, leitor_bloco& bloco, execucao& run,
                                 const datas& data_atual);
  // The same reading, nothing applied: the check mode.
  void (*ler)(const operacao& op, leitor_bloco& bloco);
};

// The dispatch table, in the order the keywords are compared.
std::span<const operacao> operacoes();

// The row whose keyword equals `nome` byte for byte, or nullptr.
const operacao* achar_operacao(std::string_view nome);

// The operation name line, the script standing just after an operation mark:
// the rest of the line, at most 99 characters, cut at the first line feed,
// carriage return or NUL. The cursor is left after what was read.
struct nome_de_operacao {
  std::string_view nome;
  const operacao* op = nullptr;  // its row, or nullptr for a name that is no keyword
};
nome_de_operacao ler_operacao(Entrada& file_entrada);

// For a name that is no keyword: the keyword it nearly is and how it differs
// (": difere de \"Compra\" nas maiusculas/minusculas"), or an empty text.
std::string quase_palavra(std::string_view nome);

}  // namespace crediario
