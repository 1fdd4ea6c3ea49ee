#include "files/Imprimir_em_arquivos.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/saida.hpp"
#include "records/arquivos.hpp"
#include "records/fichas.hpp"

namespace crediario {

namespace {

constexpr std::size_t pedaco = 1 << 16;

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
      anexar_data(b, valor.dia, valor.mes, valor.ano);
    }
    b += '\n';
    return false;
  });
}

}  // namespace

Status imprimir_clientes(porta_das_regras& ambiente, registro_clientes& head_clientes) {
  std::unique_ptr<escrita_de_mestre> gravacao;
  if (Status s = ambiente.gravar_mestre(arquivo_clientes, gravacao); !s.ok()) return s;
  escritor w(*gravacao);
  head_clientes.para_cada([&](id_cliente, const clientes& c) {
    escrever_registro<ficha_cliente>(w.buffer(), c);
    w.talvez_descarregar();
  });
  return w.concluir();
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
