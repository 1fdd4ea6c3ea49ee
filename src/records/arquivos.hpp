// The names of the six files of a run, in its working directory. Every unit
// that opens, checks or names one of them takes its name from here.
#pragma once

#include <string_view>

namespace crediario {

inline constexpr const char* arquivo_entrada = "arquivo_entrada.txt";  // the operation script
inline constexpr const char* arquivo_saida = "arquivo_saida.txt";      // the result log
inline constexpr const char* arquivo_lojas = "arquivo_lojas.txt";
inline constexpr const char* arquivo_ex_clientes = "arquivo_ex_clientes.txt";
inline constexpr const char* arquivo_pcf = "arquivo_pcf.txt";
inline constexpr const char* arquivo_clientes = "arquivo_clientes.txt";

inline constexpr const char* arquivos_da_execucao[] = {arquivo_entrada, arquivo_saida,
                                                       arquivo_lojas,   arquivo_ex_clientes,
                                                       arquivo_pcf,     arquivo_clientes};

// What follows the cpf in the name of a statement file, and every run file's name.
inline constexpr std::string_view sufixo_fatura = ".txt";

}  // namespace crediario
