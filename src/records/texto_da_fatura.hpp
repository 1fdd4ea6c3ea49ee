// An invoice's text, in the one place it is written: what a day's invoices
// share (the header with the day's date, the footer) and the amount between
// them, as printf's "%.2f" writes it. A day's billing makes the model once;
// the statement files keep, for each invoice, only its model and its amount,
// and write the text when they are written.
#pragma once

#include <string>
#include <string_view>

namespace crediario {

struct modelo_de_fatura {
  std::string antes;   // up to the amount
  std::string depois;  // after it
};

// The model of the invoices of the day whose date text is `data_toda`.
modelo_de_fatura modelo_do_dia(std::string_view data_toda);

// Appends one invoice's text to `destino`.
void escrever_fatura(std::string& destino, const modelo_de_fatura& modelo, float valor);

}  // namespace crediario
