#include "files/Imprimir_em_arquivos.hpp"

#include <memory>
#include <string>

#include "platform/saida.hpp"
#include "records/arquivos.hpp"

namespace crediario {

namespace {

constexpr std::size_t pedaco = 1 << 16;

class escritor {
 public:
  explicit escritor(Gravacao& g) : g_(g) { buffer_.reserve(2 * pedaco); }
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
  Gravacao& g_;
  std::string buffer_;
  Status estado_ = Status::sucesso();
};

void linha(std::string& b, std::string_view texto) {
  b.append(texto);
  b += '\n';
}

void linha_data(std::string& b, const data_civil& d) {
  anexar_data(b, d.dia, d.mes, d.ano);
  b += '\n';
}

}  // namespace

Status imprimir_clientes(Ambiente& ambiente, registro_clientes& head_clientes) {
  std::unique_ptr<Gravacao> gravacao;
  if (Status s = ambiente.iniciar_gravacao(arquivo_clientes, gravacao); !s.ok()) return s;
  escritor w(*gravacao);
  head_clientes.para_cada([&](id_cliente, const clientes& c) {
    std::string& b = w.buffer();
    linha(b, c.nome);
    linha(b, c.chave());
    linha_data(b, c.nascimento);
    linha(b, formatar_valor(c.renda_mensal));
    linha(b, c.endereco);
    linha(b, c.telefone);
    linha(b, c.email);
    linha(b, formatar_valor(c.despesas));
    linha(b, formatar_int(c.dia_pagamento));
    linha(b, c.num_cartao);
    linha_data(b, c.adesao);
    linha_data(b, c.vencimento);
    w.talvez_descarregar();
  });
  return w.concluir();
}

Status imprimir_lojas(Ambiente& ambiente, const registro_lojas& head_lojas) {
  std::unique_ptr<Gravacao> gravacao;
  if (Status s = ambiente.iniciar_gravacao(arquivo_lojas, gravacao); !s.ok()) return s;
  escritor w(*gravacao);
  for (const lojas& loja : head_lojas.itens()) {
    linha(w.buffer(), loja.nome);
    linha(w.buffer(), loja.cnpj);
    w.talvez_descarregar();
  }
  return w.concluir();
}

}  // namespace crediario
