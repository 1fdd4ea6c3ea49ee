// The kinds of field line of an operation block, each read by its own rule
// from the operation script. A handler reads all of its block's fields with
// one leitor_bloco, then asks whether the block was cut short by the end of
// the file or held a value its kind cannot carry, before testing anything.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/entrada.hpp"
#include "records/estruturas.hpp"

namespace crediario {

// Written instead of an operation's own messages when the script ends inside
// its block.
inline constexpr std::string_view msg_fim_no_meio_da_operacao =
    "\nOperacao nao realizada\nERRO***Fim do arquivo de entrada no meio da operacao\n";

class leitor_bloco {
 public:
  explicit leitor_bloco(Entrada& entrada) : e_(entrada) {}

  // A client text line for a field of `capacidade` bytes (100, 200 or 20):
  // the characters before the line feed, at most capacidade - 2 of them. The
  // rest of a longer line is discarded, so the next field keeps its line.
  std::string_view texto_cliente(std::size_t capacidade);
  // A CPF line: up to 12 characters are read, stopping after a line feed, and
  // the first 11 kept. A shorter line keeps its line feed in the value; the
  // rest of a longer one is left for the next read.
  std::string_view cpf();
  // A store text line: up to 49 characters are read, stopping after a line
  // feed; the last one is dropped when it is the line feed or the 49th.
  std::string_view texto_loja();
  // "%d\n", "%f\n" and "%d/%d/%d\n". A failed scan gives 0.
  int inteiro();
  float decimal();
  data_civil data();

  // The end of the file came before a read had taken any character.
  bool cortado() const { return cortado_; }
  // A number line held no number, or a date lacked one of its '/'.
  bool invalido() const { return invalido_; }

 private:
  Entrada& e_;
  bool cortado_ = false;
  bool invalido_ = false;
};

}  // namespace crediario
