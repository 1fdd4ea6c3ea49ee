// What the reading of the operation script meets that its author most likely
// did not mean, noted as the reading goes: text that a search for a mark
// passes over, a day's date, a block read differently from its lines, an
// unknown operation name, the end of the script inside a day.
//
// The run drives it from the one walk of the script (percurso.hpp), with the
// same reading functions (get_data, ler_operacao, each row's reading); the
// check and --strict drive the same walk, so that all three find the same
// things in the same text. After a block read differently from its lines, or
// an unknown operation, the run goes on reading where it stands (what it does
// never changes) and the reading stays silent until it meets a mark that
// begins a line, so that one fault is said once.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/operacoes.hpp"
#include "driver/resumo.hpp"
#include "platform/entrada.hpp"
#include "records/achados.hpp"
#include "records/campos.hpp"
#include "records/tipos.hpp"

namespace crediario {

class leitura_roteiro {
 public:
  // Receives each finding as it is made, with its kind and 1-based line.
  using anotador = std::function<void(tipo_achado tipo, std::size_t linha, std::string mensagem)>;

  leitura_roteiro(Entrada& roteiro, anotador anotar);

  // The run's search for the next of `marcas`: "*" between days, "-^" inside
  // a day. Notes the text it passes over that is not white space (once for
  // each stretch of it), and a day mark inside a day. Returns the mark
  // found, or -1 at the end of the script.
  int procurar(std::string_view marcas);
  // After get_data read `data`, the script having stood at `apos_marca`
  // just after the day mark.
  void dia(std::size_t apos_marca, const datas& data);
  // After the row `op` read its block with `bloco`, its operation mark
  // standing at `marca`.
  void bloco(const operacao& op, std::size_t marca, const leitor_bloco& bloco);
  // After ler_operacao read a name that is no keyword.
  void operacao_desconhecida(std::size_t marca, std::string_view nome);
  // The search for a mark met the end of the script inside a day.
  void fim_no_dia();

 private:
  void anotar(tipo_achado tipo, std::size_t pos, std::string mensagem);
  // After a block read differently from its lines, or an unknown operation:
  // silent until a mark that begins a line.
  void depois_de_falha();
  std::string nome_do_dia() const;

  Entrada& e_;
  std::string_view t_;
  anotador anotar_;
  contador_linhas linhas_;
  bool silencio_ = false;      // after a fault: until a mark that begins a line
  std::size_t calar_ate_ = 0;  // text before this was said with the finding that explains it
  bool terminou_ = false;      // the script ended inside a block: said there
  std::string dia_atual_;      // the date text of the day being read
  std::optional<data_civil> dia_anterior_;  // the last day of the script that is a real date
  std::size_t linha_dia_anterior_ = 0;
};

}  // namespace crediario
