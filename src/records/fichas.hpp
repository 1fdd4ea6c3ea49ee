// The records of the master files, each field described once: its
// declaration as a block of the script reads it (kind, room, its name as the
// messages print it, what its value should be), the member of the record
// that holds it and the longest text its line in the file holds. The
// client's twelve fields and the store's two, in their files' order, drive
// the loaders and the writers of the master files; the blocks that carry a
// record's fields (a registration, an update, a purchase's CPF and CNPJ)
// declare them from here.
#pragma once

#include <string_view>

#include "records/campos.hpp"
#include "records/regras.hpp"
#include "records/tipos.hpp"

namespace crediario {

// A client's CPF names its statement file: one that would leave the working
// directory, or be one of the run's own files, cannot be a client's.
inline std::string_view recusa_do_cpf(std::string_view cpf) {
  return cpf_nomeia_fatura(cpf)
             ? std::string_view()
             : " nao pode nomear um extrato (tem / ou e o nome de um arquivo da execucao)";
}

// The client record. A text of the client file keeps at most
// maior_texto(room) characters, as a block's line does; the card number,
// which no block carries, fills its room.
inline constexpr campo_de<clientes> cliente_nome{
    {tipo_campo::texto_cliente, capacidade_nome, "nome"},
    &clientes::nome,
    maior_texto(capacidade_nome)};
inline constexpr campo_de<clientes> cliente_cpf{{tipo_campo::cpf, capacidade_cpf, "CPF"},
                                                &clientes::cpf,
                                                maior_texto(capacidade_cpf),
                                                recusa_do_cpf};
inline constexpr campo_de<clientes> cliente_nascimento{
    {tipo_campo::data, 0, "data de nascimento", regra_campo::data_real}, &clientes::nascimento};
inline constexpr campo_de<clientes> cliente_renda{{tipo_campo::decimal, 0, "renda mensal"},
                                                  &clientes::renda_mensal};
inline constexpr campo_de<clientes> cliente_endereco{
    {tipo_campo::texto_cliente, capacidade_endereco, "endereco"},
    &clientes::endereco,
    maior_texto(capacidade_endereco)};
inline constexpr campo_de<clientes> cliente_telefone{
    {tipo_campo::texto_cliente, capacidade_telefone, "telefone"},
    &clientes::telefone,
    maior_texto(capacidade_telefone)};
inline constexpr campo_de<clientes> cliente_email{
    {tipo_campo::texto_cliente, capacidade_email, "e-mail"},
    &clientes::email,
    maior_texto(capacidade_email)};
inline constexpr campo_de<clientes> cliente_despesas{{tipo_campo::decimal, 0, "despesas"},
                                                     &clientes::despesas};
inline constexpr campo_de<clientes> cliente_dia_pagamento{
    {tipo_campo::inteiro, 0, "dia de pagamento", regra_campo::dia_do_mes},
    &clientes::dia_pagamento};
inline constexpr campo_de<clientes> cliente_cartao{
    {tipo_campo::texto_cliente, capacidade_cartao, "numero do cartao"},
    &clientes::num_cartao,
    capacidade_cartao - 1};
inline constexpr campo_de<clientes> cliente_adesao{{tipo_campo::data, 0, "data de adesao"},
                                                   &clientes::adesao};
inline constexpr campo_de<clientes> cliente_vencimento{{tipo_campo::data, 0, "data de vencimento"},
                                                       &clientes::vencimento};

// The client file's twelve lines a client, in order.
inline constexpr campo_de<clientes> ficha_cliente[] = {
    cliente_nome,          cliente_cpf,      cliente_nascimento, cliente_renda,
    cliente_endereco,      cliente_telefone, cliente_email,      cliente_despesas,
    cliente_dia_pagamento, cliente_cartao,   cliente_adesao,     cliente_vencimento,
};

// The store record: two lines, the name and the CNPJ.
inline constexpr campo_de<lojas> loja_nome{
    {tipo_campo::texto_loja, capacidade_loja, "nome da loja"},
    &lojas::nome,
    maior_texto(capacidade_loja)};
inline constexpr campo_de<lojas> loja_cnpj{
    {tipo_campo::texto_loja, capacidade_loja, "CNPJ"}, &lojas::cnpj, maior_texto(capacidade_loja)};

inline constexpr campo_de<lojas> ficha_loja[] = {loja_nome, loja_cnpj};

}  // namespace crediario
