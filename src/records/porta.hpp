// What the rules may ask of the run, and nothing more: the statement files
// (an invoice appended, a file emptied for a registration, whether one can
// be had), the new content of a master file, the clock and the generator,
// and a failure told to people. The handlers (src/clients, src/stores,
// src/credit) and the master files' reading and writing (src/files) see
// this port, never the transaction, the journal or the file system behind
// it: the run's environment (armazem/ambiente.hpp) implements it, and a test
// can put anything else in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.hpp"

namespace crediario {

// A master file's new content, written in pieces and made whole at the end
// (nothing of it is visible under the file's name before the run commits).
class escrita_de_mestre {
 public:
  virtual ~escrita_de_mestre() = default;
  virtual Status escrever(std::string_view bytes) = 0;
  virtual Status concluir() = 0;
};

class porta_das_regras {
 public:
  virtual ~porta_das_regras() = default;

  // --- The statement files, by the index of a name (the same name, the same
  // index, as long as numero_das_faturas() stays the same).
  virtual std::uint32_t numero_das_faturas() const = 0;
  virtual std::uint32_t fatura(const std::string& nome) = 0;
  // Whether the file can be had (the run can append to it).
  virtual Status garantir_fatura(const std::string& nome) = 0;
  // A registration: the file starts again empty.
  virtual Status criar_vazio(const std::string& nome) = 0;
  // An invoice's text: `antes`, the amount as printf's "%.2f", `depois`.
  virtual std::uint32_t modelo_de_fatura(std::string antes, std::string depois) = 0;
  // An invoice appended, or refused with the reason its file cannot be had.
  virtual Status anexar_fatura(std::uint32_t fatura, std::uint32_t modelo, float valor) = 0;

  // --- A master file's new content.
  virtual Status gravar_mestre(const std::string& nome,
                               std::unique_ptr<escrita_de_mestre>& escrita) = 0;

  // --- The clock (seconds since the epoch) and the generator (srand/rand).
  virtual std::int64_t agora() = 0;
  virtual void semear(unsigned semente) = 0;
  virtual int sortear() = 0;

  // --- A failure, told on the standard error.
  virtual void relatar(const Status& s) = 0;
};

}  // namespace crediario
