// The run planned and not applied (--check): the rules meet the same port
// they meet in a run, but behind it nothing is written. The statement files'
// fates are decided from the directory as the run decides them (the load
// creates nothing, an invoice is only checked against its file's fate), a
// master file's new content is made and dropped, the clock and the
// generator are the run's, and a failure is not told (the check lists the
// refusal it causes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "armazem/ambiente.hpp"
#include "records/porta.hpp"

namespace crediario {

class porta_do_ensaio : public porta_das_regras {
 public:
  // Puts the statement files of `ambiente` in planning mode: call before
  // their load.
  explicit porta_do_ensaio(Ambiente& ambiente);

  std::uint32_t numero_das_faturas() const override { return amb_.numero_das_faturas(); }
  std::uint32_t fatura(const std::string& nome) override { return amb_.fatura(nome); }
  Status garantir_fatura(const std::string& nome) override { return amb_.garantir_fatura(nome); }
  Status criar_vazio(const std::string& nome) override { return amb_.criar_vazio(nome); }
  std::uint32_t modelo_de_fatura(std::string antes, std::string depois) override {
    return amb_.modelo_de_fatura(std::move(antes), std::move(depois));
  }
  Status anexar_fatura(std::uint32_t fatura, std::uint32_t modelo, float valor) override {
    return amb_.faturas().anexar(fatura, modelo, valor);
  }
  // The content made, counted and dropped.
  Status gravar_mestre(const std::string& nome,
                       std::unique_ptr<escrita_de_mestre>& escrita) override;
  std::int64_t agora() override { return amb_.agora(); }
  void semear(unsigned semente) override { amb_.semear(semente); }
  int sortear() override { return amb_.sortear(); }
  void relatar(const Status&) override {}

  // The bytes the master files' saves would have written.
  std::uint64_t bytes_dos_mestres() const { return bytes_dos_mestres_; }

 private:
  Ambiente& amb_;
  std::uint64_t bytes_dos_mestres_ = 0;
};

}  // namespace crediario
