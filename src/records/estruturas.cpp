/*
 * Takes installments off a schedule, keeps the client, store and blocked-CPF registries, and holds
 * the credit limit and statement name rules. A client's id is its position in itens_, and vivo_,
 * mesmo_cpf_ and dia_indexado_ grow in step with it. anexar and remover update the chain of the
 * cpf first and then call atualizar_cobranca, which moves the id between the per-day sets that
 * devedores_do_dia reads.
 */
#include "records/estruturas.hpp"

namespace crediario {

float agenda::consumir() {
  assert(!vazia());
  float valor = meses_[cabeca_++];
  if (cabeca_ == meses_.size()) {
    meses_.clear();
    // Consumed amounts stay in front until they are at least 32 and half the vector, so erasing
    // stays cheap on average: with 64 amounts, the 32nd call erases 32 and leaves 32.
    cabeca_ = 0;
  } else if (cabeca_ >= 32 && 2 * cabeca_ >= meses_.size()) {
    meses_.erase(meses_.begin(), meses_.begin() + static_cast<std::ptrdiff_t>(cabeca_));
    cabeca_ = 0;
  }
  return valor;
}

id_cliente registro_clientes::anexar(clientes cliente) {
  const auto id = static_cast<id_cliente>(itens_.size());
  assert(id != nenhum_cliente);
  clientes& novo = itens_.push_back(std::move(cliente));
  vivo_.push_back(1);
  mesmo_cpf_.push_back(nenhum_cliente);
  dia_indexado_.push_back(sem_dia);
  ++vivos_;
  // An existing chain is left as it is and the new id is linked at its tail: ids 3 and 7 with one
  // cpf give mesmo_cpf_[3] = 7 and the chain {3, 7}.
  auto [it, inserido] = por_cpf_.try_emplace(novo.chave(), cadeia{id, id});
  if (!inserido) {
    mesmo_cpf_[it->second.ultimo] = id;
    it->second.ultimo = id;
  }
  atualizar_cobranca(id);
  return id;
}

id_cliente registro_clientes::buscar(std::string_view cpf) const {
  auto it = por_cpf_.find(cpf);
  return it == por_cpf_.end() ? nenhum_cliente : it->second.primeiro;
}

void registro_clientes::remover(id_cliente id) {
  assert(vivo(id));
  auto it = por_cpf_.find(itens_[id].chave());
  assert(it != por_cpf_.end() && it->second.primeiro == id);
  if (mesmo_cpf_[id] == nenhum_cliente) {
    por_cpf_.erase(it);
  } else {
    it->second.primeiro = mesmo_cpf_[id];
  }
  // Must precede atualizar_cobranca, which reads vivo_ to take the client out of its billing day.
  vivo_[id] = 0;
  --vivos_;
  atualizar_cobranca(id);
}

// The cursor only moves forward: removed clients do not come back and new ones are appended after
// it.
id_cliente registro_clientes::primeiro() const {
  while (primeiro_vivo_ < vivo_.size() && !vivo_[primeiro_vivo_]) ++primeiro_vivo_;
  return primeiro_vivo_ < vivo_.size() ? primeiro_vivo_ : nenhum_cliente;
}

void registro_clientes::atualizar_cobranca(id_cliente id) {
  const bool deve = vivo_[id] && !itens_[id].pagar_meses.vazia();
  const std::int64_t desejado = deve ? itens_[id].dia_pagamento : sem_dia;
  std::int64_t& atual = dia_indexado_[id];
  if (atual == desejado) return;
  if (atual != sem_dia) {
    auto it = devedores_.find(static_cast<int>(atual));
    it->second.erase(id);
    // An emptied day is dropped, so the index holds only days with debtors.
    if (it->second.empty()) devedores_.erase(it);
  }
  if (desejado != sem_dia) devedores_[static_cast<int>(desejado)].insert(id);
  atual = desejado;
}

// Returns a copy, so the caller may change the index while walking the result.
std::vector<id_cliente> registro_clientes::devedores_do_dia(int dia) const {
  auto it = devedores_.find(dia);
  if (it == devedores_.end()) return {};
  return std::vector<id_cliente>(it->second.begin(), it->second.end());
}

void registro_lojas::anexar(lojas loja) {
  itens_.push_back(loja);
  por_cnpj_.insert(loja.cnpj);
}

void lista_pcf::anexar(std::string_view cpf) {
  itens_.push_back(pcf{cpf});
  cpfs_.insert(cpf);
}

}  // namespace crediario

namespace crediario {

int saturar_int(double valor) {
  // NaN fails both comparisons below, and converting it to int would be undefined.
  if (valor != valor) return 0;
  if (valor >= 2147483647.0) return INT32_MAX;
  if (valor <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(valor);
}

// Expenses above income give a negative limit: 1000 and 1500 give -300.
int limite_credito_de(float renda_mensal, float despesas) {
  return saturar_int((static_cast<double>(renda_mensal) - static_cast<double>(despesas)) * 6 / 10);
}

// The names are listed without ".txt" because nome_fatura appends it to the cpf before the file is
// named.
bool cpf_nomeia_fatura(std::string_view cpf) {
  constexpr std::string_view arquivos_da_execucao[] = {"arquivo_entrada", "arquivo_saida",
                                                       "arquivo_lojas",   "arquivo_ex_clientes",
                                                       "arquivo_pcf",     "arquivo_clientes"};
  if (cpf.find('/') != std::string_view::npos) return false;
  for (std::string_view nome : arquivos_da_execucao) {
    if (cpf == nome) return false;
  }
  return true;
}

std::string nome_fatura(const clientes& cliente) {
  std::string nome(cliente.chave());
  nome += ".txt";
  return nome;
}

}  // namespace crediario
