/*
 * Builds an invoice by putting the formatted amount between two texts prepared once per day.
 */
#include "records/texto_da_fatura.hpp"

#include "platform/saida.hpp"

namespace crediario {

namespace {

constexpr std::string_view tracos =
    "-------------------------------------------------------------------------------\n";

}  // namespace

modelo_de_fatura modelo_do_dia(std::string_view data_toda) {
  modelo_de_fatura m;
  m.antes = "\nFATURA MENSAL\n";
  // The date goes in as given and the next piece begins with a line feed, so one inside data_toda
  // would leave a blank line.
  m.antes += data_toda;
  m.antes += "\nValor Do Mes:";
  m.depois = "\n\n\n\nTrivalto\n";
  m.depois += tracos;
  return m;
}

void escrever_fatura(std::string& destino, const modelo_de_fatura& modelo, float valor) {
  destino += modelo.antes;
  destino += formatar_valor(valor);
  destino += modelo.depois;
}

}  // namespace crediario
