// One block of the script through the row of its operation in the dispatch
// table, handed over as the run's walk hands each block (get_operacao): the
// handlers' tests go through the rows the run uses.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "driver/operacao.hpp"
#include "driver/operacoes.hpp"

namespace crediario::apoio {

// The block at the cursor of run.file_entrada, through the row of `palavra`
// on the day `hoje`.
inline resultado_operacao executar_bloco(std::string_view palavra, execucao& run,
                                         const datas& hoje = {}) {
  const operacao* op = achar_operacao(palavra);
  EXPECT_NE(op, nullptr) << palavra;
  if (op == nullptr) return {};
  leitor_bloco bloco(run.file_entrada);
  return get_operacao(run, *op, bloco, hoje);
}

}  // namespace crediario::apoio
