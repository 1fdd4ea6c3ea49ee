#include "files/Imprimir_em_arquivos.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/saida.hpp"
#include "records/arquivos.hpp"
#include "records/fichas.hpp"

namespace crediario {

namespace {

constexpr std::size_t pedaco = 1 << 16;

// A registry this large is formatted on threads (as many as the run's pool
// has), in pieces of this many ids, a few pieces a thread at a time: about
// 200 KB of text a piece, a few MB held in all. A smaller one is formatted
// the same way on the caller alone.
constexpr std::size_t minimo_para_pedacos = 16384;
constexpr std::size_t ids_por_pedaco = 1024;
constexpr std::size_t pedacos_por_thread = 2;

class escritor {
 public:
  explicit escritor(escrita_de_mestre& g) : g_(g) { buffer_.reserve(2 * pedaco); }
  std::string& buffer() { return buffer_; }
  void talvez_descarregar() {
    if (buffer_.size() >= pedaco) descarregar();
  }
  Status concluir() {
    descarregar();
    if (!estado_.ok()) return estado_;
    return g_.concluir();
  }

 private:
  void descarregar() {
    if (estado_.ok()) estado_ = g_.escrever(buffer_);
    buffer_.clear();
  }
  escrita_de_mestre& g_;
  std::string buffer_;
  Status estado_ = Status::sucesso();
};

// One record, a line for each field of `ficha`: texts as they are, amounts
// with two decimals, whole numbers and dates as the loader reads them back.
template <const auto& ficha, class R>
void escrever_registro(std::string& b, const R& registro) {
  para_cada_campo<ficha>([&](auto indice) {
    const auto& valor = registro.*membro_constante<ficha, decltype(indice)::value>;
    using T = std::remove_cvref_t<decltype(valor)>;
    if constexpr (std::is_same_v<T, std::string_view>) {
      b.append(valor);
    } else if constexpr (std::is_array_v<T>) {
      b.append(valor, std::strlen(valor));
    } else if constexpr (std::is_same_v<T, float>) {
      b.append(formatar_valor(valor));
    } else if constexpr (std::is_same_v<T, int>) {
      b.append(formatar_int(valor));
    } else {
      // Whatever type is left must have dia, mes and ano, or the template does not compile.
      anexar_data(b, valor.dia, valor.mes, valor.ano);
    }
    b += '\n';
    return false;
  });
}

}  // namespace

Status imprimir_clientes(porta_das_regras& ambiente, const registro_clientes& head_clientes) {
  trabalhadores pool(head_clientes.tamanho() >= minimo_para_pedacos ? trabalhadores::da_execucao()
                                                                    : 1);
  return imprimir_clientes_em_pedacos(ambiente, head_clientes, pool, ids_por_pedaco);
}

// Each round formats the window's pieces side by side (the registry is only
// read), then writes them in order on the caller; a failed write stops the
// rounds, and concluding gives that failure.
Status imprimir_clientes_em_pedacos(porta_das_regras& ambiente,
                                    const registro_clientes& head_clientes, trabalhadores& pool,
                                    std::size_t por_pedaco) {
  std::unique_ptr<escrita_de_mestre> gravacao;
  if (Status s = ambiente.gravar_mestre(arquivo_clientes, gravacao); !s.ok()) return s;
  por_pedaco = std::max<std::size_t>(por_pedaco, 1);
  const std::size_t fim = head_clientes.fim();
  std::vector<std::string> janela(std::size_t{pedacos_por_thread} * pool.quantos());
  Status s = Status::sucesso();
  for (std::size_t inicio = 0; inicio < fim && s.ok(); inicio += janela.size() * por_pedaco) {
    const std::size_t pedacos =
        std::min(janela.size(), (fim - inicio + por_pedaco - 1) / por_pedaco);
    pool.para_cada(pedacos, [&](std::size_t k) {
      std::string& texto = janela[k];
      texto.clear();
      const std::size_t de = inicio + k * por_pedaco;
      const std::size_t ate = std::min(fim, de + por_pedaco);
      for (std::size_t id = de; id < ate; ++id) {
        const auto i = static_cast<id_cliente>(id);
        if (head_clientes.vivo(i)) escrever_registro<ficha_cliente>(texto, head_clientes[i]);
      }
    });
    for (std::size_t k = 0; k < pedacos && s.ok(); ++k) {
      if (!janela[k].empty()) s = gravacao->escrever(janela[k]);
    }
  }
  if (!s.ok()) return s;
  return gravacao->concluir();
}

Status imprimir_lojas(porta_das_regras& ambiente, const registro_lojas& head_lojas) {
  std::unique_ptr<escrita_de_mestre> gravacao;
  if (Status s = ambiente.gravar_mestre(arquivo_lojas, gravacao); !s.ok()) return s;
  escritor w(*gravacao);
  for (const lojas& loja : head_lojas.itens()) {
    escrever_registro<ficha_loja>(w.buffer(), loja);
    w.talvez_descarregar();
  }
  return w.concluir();
}

}  // namespace crediario
