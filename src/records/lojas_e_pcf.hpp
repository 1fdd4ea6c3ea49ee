// The two small registries of a run: the stores and the blocked CPFs, each
// in insertion order with a set of its keys, so that a lookup never walks the
// list.
#pragma once

#include <string_view>
#include <unordered_set>
#include <vector>

#include "records/tipos.hpp"

namespace crediario {

// The store registry: stores in insertion order, found by cnpj.
class registro_lojas {
 public:
  void anexar(lojas loja);
  bool contem(std::string_view cnpj) const { return por_cnpj_.count(cnpj) != 0; }
  const std::vector<lojas>& itens() const { return itens_; }

 private:
  std::vector<lojas> itens_;
  std::unordered_set<std::string_view> por_cnpj_;
};

// The blocked-CPF list: always begins with one entry whose cpf_pcf is empty,
// followed by the entries of the file in file order.
class lista_pcf {
 public:
  lista_pcf() : itens_{pcf{}}, cpfs_{std::string_view()} {}
  void anexar(std::string_view cpf);
  bool contem(std::string_view cpf) const { return cpfs_.count(cpf) != 0; }
  const std::vector<pcf>& itens() const { return itens_; }

 private:
  std::vector<pcf> itens_;
  std::unordered_set<std::string_view> cpfs_;
};

}  // namespace crediario
