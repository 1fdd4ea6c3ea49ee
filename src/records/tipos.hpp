// The record types of the system: the dates, a client's installment
// schedule, stores, clients and blocked CPFs, and the capacities of their
// text fields. The registries that hold them are in registro_clientes.hpp
// and lojas_e_pcf.hpp; the rules that derive values from them in regras.hpp.
//
// Text fields are views into buffers that live as long as the run: the
// loaded master files and the operation script, which stay in memory until
// the end (every value is a piece of one of them, so nothing is copied).
// Keys (cpf) and the card number are held inline.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace crediario {

// Capacities of the text fields, terminator included. The files are laid out
// for them: every reader of a text line takes its room or its limit from here.
inline constexpr std::size_t capacidade_nome = 100;
inline constexpr std::size_t capacidade_cpf = 13;
inline constexpr std::size_t capacidade_endereco = 200;
inline constexpr std::size_t capacidade_telefone = 20;
inline constexpr std::size_t capacidade_email = 100;
inline constexpr std::size_t capacidade_cartao = 11;
inline constexpr std::size_t capacidade_loja = 50;  // a store's name and its CNPJ
inline constexpr std::size_t capacidade_data_toda = 12;

// The longest text that a line carries whole into a field of `capacidade`:
// the line feed is read with the line and the terminator takes the last byte
// (98, 11, 198, 18 for the client's texts, 48 for a store's lines).
constexpr std::size_t maior_texto(std::size_t capacidade) {
  return capacidade - 2;
}

// A date stored in a client: day, month, year as read.
struct data_civil {
  int dia = 0;
  int mes = 0;
  int ano = 0;
};

// The current day of the script: the numbers and the date text as written
// there (the ten characters of the date and the one after them, normally the
// line feed), cut at a NUL as a C string would be.
struct datas {
  int dia = 0;
  int mes = 0;
  int ano = 0;
  char data_toda[capacidade_data_toda] = {};

  // The date text without the line feed after it.
  std::string_view texto_do_dia() const {
    std::string_view t(data_toda);
    if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
    return t;
  }
};

// A client's installment schedule: element 0 is the amount of the next
// invoice, element k the amount due k months later. Billing consumes the head
// only; purchases add in place and append. A schedule that is empty holds no
// memory, so clients that owe nothing cost one pointer.
class agenda {
 public:
  agenda() = default;
  agenda(const agenda& outra) : d_(outra.vazia() ? nullptr : std::make_unique<dados>(*outra.d_)) {}
  agenda& operator=(const agenda& outra) {
    if (this != &outra) d_ = outra.vazia() ? nullptr : std::make_unique<dados>(*outra.d_);
    return *this;
  }
  agenda(agenda&&) noexcept = default;
  agenda& operator=(agenda&&) noexcept = default;

  bool vazia() const { return d_ == nullptr; }
  std::size_t tamanho() const { return d_ ? d_->meses.size() - d_->cabeca : 0; }
  float& operator[](std::size_t k) { return d_->meses[d_->cabeca + k]; }
  float operator[](std::size_t k) const { return d_->meses[d_->cabeca + k]; }
  void anexar(float valor) {
    if (!d_) d_ = std::make_unique<dados>();
    d_->meses.push_back(valor);
  }
  // Takes the head element off and returns its amount. Requires !vazia().
  float consumir();

 private:
  struct dados {
    std::vector<float> meses;
    std::size_t cabeca = 0;
  };
  std::unique_ptr<dados> d_;  // null exactly when the schedule is empty
};

struct lojas {
  std::string_view nome;
  std::string_view cnpj;
};

// Where a client's statement file is among a run's statement files: a
// cache, good only for the statement files whose number is `de` (0: none).
struct lugar_da_fatura {
  std::uint32_t de = 0;
  std::uint32_t indice = 0;
};

struct clientes {
  std::string_view nome;
  char cpf[capacidade_cpf] = {};
  data_civil nascimento;
  float renda_mensal = 0;
  std::string_view endereco;
  std::string_view telefone;
  std::string_view email;
  float despesas = 0;
  int dia_pagamento = 0;
  int limite_credito = 0;
  char num_cartao[capacidade_cartao] = {};
  data_civil adesao;
  data_civil vencimento;
  agenda pagar_meses;
  // Its statement file, once billing has met it (the name never changes:
  // the cpf is never updated).
  lugar_da_fatura fatura;

  std::string_view chave() const { return std::string_view(cpf, std::strlen(cpf)); }
};

struct pcf {
  std::string_view cpf_pcf;
};

// Copies text into a fixed field: at most N - 1 bytes, up to the first NUL,
// always terminated.
template <std::size_t N>
void copiar_campo(char (&destino)[N], std::string_view texto) {
  std::size_t n = 0;
  while (n < texto.size() && n < N - 1 && texto[n] != '\0') {
    destino[n] = texto[n];
    ++n;
  }
  std::memset(destino + n, 0, N - n);
}

}  // namespace crediario
