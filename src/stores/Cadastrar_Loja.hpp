// "Cadastrar Loja": adds a store unless a store with the same CNPJ (compared
// as text, byte for byte) is already registered.
#pragma once

#include <string_view>

#include "platform/entrada.hpp"
#include "platform/saida.hpp"
#include "records/estruturas.hpp"

namespace crediario {

// 1: a store with this CNPJ is registered; 2: none is.
int buscar_loja(const registro_lojas& head_lojas, std::string_view CNPJ);
void insert_lojas2(registro_lojas& lista, std::string_view NOME, std::string_view CNPJ);
void cadastrar_loja(Entrada& file_entrada, Saida& file_saida, registro_lojas& lojas_head);

}  // namespace crediario
