// The run: opens the six files, loads the registries, walks the operation
// script day by day dispatching each operation block to its handler, runs the
// billing pass at the end of each day, and saves the master files at the end.
//
// Exit status: 0 after a complete run; 1 when the run could not start (a file
// that cannot be opened or read as its format says: nothing on disk changes)
// or when something could not be saved at the end.
#pragma once

#include "platform/ambiente.hpp"
#include "platform/entrada.hpp"
#include "platform/saida.hpp"
#include "records/estruturas.hpp"

namespace crediario {

// What a run lends to its operations.
struct execucao {
  Ambiente& ambiente;
  Entrada& file_entrada;
  Saida& file_saida;
  registro_clientes& head_clientes;
  registro_lojas& lojas_head;
  lista_pcf& head_pcf;
};

// The whole run in the working directory of `ambiente`; returns the exit status.
int open_arquivos(Ambiente& ambiente);

// Reads the day's date, the script standing just after a day mark: the three
// numbers, then the date text from the date's first character, at most 11
// characters and stopping after a line feed; reading goes on after it.
void get_data(Entrada& file_entrada, datas& data);

// Reads up to the next operation mark or end-of-day mark and handles what it
// finds: 1 when an operation block was read (known or not: an unknown name is
// passed over after its line), 2 when the day is over (the end-of-day mark, or
// the end of the script), after writing the end-of-day lines.
int get_operacao(execucao& run, const datas& data_atual);

}  // namespace crediario
