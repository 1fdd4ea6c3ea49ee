#include "driver/percurso.hpp"

#include "driver/operacao.hpp"

namespace crediario {

bool percorrer_roteiro(Entrada& roteiro, leitura_roteiro& leitura, destino_do_roteiro& destino) {
  Entrada& e = roteiro;
  e.rebobinar();
  for (;;) {
    if (destino.parar()) return false;
    destino.antes_do_dia();
    if (leitura.procurar("*") < 0) {
      destino.fim_do_roteiro();
      return true;
    }
    const std::size_t apos_marca = e.posicao();
    datas data;
    get_data(e, data);
    leitura.dia(apos_marca, data);
    destino.dia(data);
    for (;;) {
      if (destino.parar()) return false;
      const int marca = leitura.procurar("-^");
      if (marca != '-') {
        // The end-of-day mark, or the end of the script inside the day. A
        // block cut short by the end of the script leaves the walk there
        // too: the day and the script end at once.
        if (marca < 0) leitura.fim_no_dia();
        break;
      }
      const std::size_t inicio = e.posicao() - 1;
      const nome_de_operacao lido = ler_operacao(e);
      if (lido.op == nullptr) {
        leitura.operacao_desconhecida(inicio, lido.nome);
        destino.desconhecida(lido.nome);
        continue;
      }
      leitor_bloco bloco(e);
      destino.bloco(*lido.op, inicio, bloco, data);
      leitura.bloco(*lido.op, inicio, bloco);
    }
    if (!destino.fim_do_dia(data)) return false;
  }
}

}  // namespace crediario
