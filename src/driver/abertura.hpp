// The six files of a run as its start opens them, in one table that serves
// both the run's opening and the check's pre-flight: the script and the
// three master files read whole, the result log checked for appending (the
// run opens it once the transaction begins), the former-clients file only
// tested for reading (never read or written). With each file, what the
// console says when the run cannot open it and what the check finds.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "armazem/ambiente.hpp"

namespace crediario {

enum class modo_de_abertura { ler, anexar, testar };

// What a start could open: the texts of the files it reads whole (none
// where a file could not be read) and whether the result log can be
// appended to.
struct abertura {
  std::optional<std::string> entrada;
  std::optional<std::string> lojas;
  std::optional<std::string> pcf;
  std::optional<std::string> clientes;
  bool log = false;
};

struct arquivo_da_abertura {
  const char* nome;
  modo_de_abertura modo;
  // The run's console message when the file cannot be opened.
  std::string_view erro;
  // Whether that keeps the run from starting; otherwise it warns and goes on.
  bool impede;
  // A file read whole: where its text goes.
  std::optional<std::string> abertura::*texto = nullptr;
};

// In the order a start opens them.
extern const arquivo_da_abertura arquivos_da_abertura[6];

// Opens the six files as a start does, in the table's order; hands each one
// that cannot be opened to `falhou`, with why. True when none of those that
// keep the run from starting failed.
bool abrir_arquivos(Ambiente& ambiente, abertura& aberta,
                    const std::function<void(const arquivo_da_abertura&, const Status&)>& falhou);

// The row of the table of one of the six files, by its name.
const arquivo_da_abertura& abertura_de(std::string_view nome);

// The check's finding for a file that cannot be opened, `motivo` saying
// why in words.
std::string achado_de_abertura(const arquivo_da_abertura& arquivo, std::string_view motivo);

}  // namespace crediario
