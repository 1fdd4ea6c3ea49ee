// What a refused operation's values are near, for the check's list of the
// refusals the run would make: a client's CPF or a store's CNPJ that no
// record holds is most often mistyped, and the registries say what was
// probably meant. Nothing here changes what the run does.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "records/campos.hpp"
#include "records/estruturas.hpp"

namespace crediario {

// The two check digits a CPF's first nine digits call for, or an empty text
// when `cpf` is not eleven digits.
std::string digitos_verificadores(std::string_view cpf);

// "NN.NNN.NNN/NNNN-NN" for fourteen digits, or an empty text.
std::string cnpj_pontuado(std::string_view digitos);

class pistas_de_recusa {
 public:
  // For an operation the run refuses, its fields as the block's reading took
  // them: each CPF no client has and each CNPJ no store has, with what it is
  // near ("o CPF 12345678900 difere em um digito do cliente 12345678909
  // (Ana)"), joined by "; ". Empty when nothing is near. Only the search
  // the refusal names is looked at: `mensagem` (the result log's) saying that
  // the client, or the store, does not exist.
  std::string pista(std::string_view mensagem, std::span<const campo_lido> lidos,
                    const registro_clientes& clientes, const registro_lojas& lojas);

 private:
  std::string pista_do_cpf(std::string_view cpf, const registro_clientes& clientes) const;
  std::string pista_do_cnpj(std::string_view cnpj, const registro_lojas& lojas);

  // The registered CNPJs by their digits alone, for the first `lojas_vistas`
  // stores of the registry (which only grows).
  std::unordered_map<std::string, std::size_t> por_digitos_;
  std::size_t lojas_vistas_ = 0;
};

}  // namespace crediario
