// An operation as its handler's unit declares it, once: the block's field
// lines and the value they fill, and the apply that takes that value to the
// run. Reading a block, and reading it then applying it, are written here
// for every operation; the dispatch table makes its rows of these.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "platform/saida.hpp"
#include "records/campos.hpp"
#include "records/desfechos.hpp"
#include "records/estruturas.hpp"
#include "records/porta.hpp"

namespace crediario {

// What an operation's apply reaches of the run: the result log, the
// registries, the port, and the day it runs on.
struct alcance_da_operacao {
  Saida& file_saida;
  registro_clientes& head_clientes;
  registro_lojas& lojas_head;
  const lista_pcf& head_pcf;
  porta_das_regras& ambiente;
  const datas& data_atual;
};

template <class R, std::size_t N>
struct descricao_operacao {
  // The block's field lines, in the order they are read, and the members
  // they fill.
  std::span<const campo_de<R>, N> linhas;
  // Their declarations (kind, room, name): the dispatch table's row.
  std::array<campo, N> campos;
  // Refuses or carries out what the block says, writes the outcome's
  // message to the result log and gives what it came to.
  resultado_operacao (*aplicar)(const pedido<R>& pedido, alcance_da_operacao& alcance);

  // The whole block by `declaracoes` (`campos`, or a copy of them), whatever
  // it holds.
  pedido<R> ler(leitor_bloco& bloco, std::span<const campo> declaracoes) const {
    return ler_pedido<R>(bloco, declaracoes, linhas);
  }
  pedido<R> ler(leitor_bloco& bloco) const { return ler(bloco, campos); }

  // The block read by `declaracoes`, then applied.
  resultado_operacao executar(leitor_bloco& bloco, std::span<const campo> declaracoes,
                              alcance_da_operacao& alcance) const {
    return aplicar(ler(bloco, declaracoes), alcance);
  }
};

// The description of the operation whose block `linhas` reads and `aplicar`
// applies.
template <class R, std::size_t N>
constexpr descricao_operacao<R, N> descrever_operacao(
    const campo_de<R> (&linhas)[N],
    resultado_operacao (*aplicar)(const pedido<R>&, alcance_da_operacao&)) {
  return {linhas, declaracoes_de(linhas), aplicar};
}

}  // namespace crediario
