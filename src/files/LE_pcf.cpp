#include "files/LE_pcf.hpp"

namespace crediario {

std::optional<falha_leitura> encadear_pcf(Entrada& file_pcf, lista_pcf& head_pcf) {
  constexpr std::size_t maior_cpf = 11;
  Entrada& e = file_pcf;
  e.rebobinar();
  while (!e.fim()) {
    auto cpf = ler_texto_mestre(e, maior_cpf);
    if (cpf.falha) return cpf.falha;
    head_pcf.anexar(cpf.valor);
  }
  return std::nullopt;
}

}  // namespace crediario
