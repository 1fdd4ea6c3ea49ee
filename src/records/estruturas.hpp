// The records of the system and the three registries of a run.
//
// Text fields are views into buffers that live as long as the run: the
// loaded master files and the operation script, which stay in memory until
// the end (every value is a piece of one of them, so nothing is copied).
// Keys (cpf) are held inline. Records are never released during a run: a
// removed client stays in storage, marked gone, and its id is never reused.
//
// A registry keeps insertion order and an index from key to the records that
// hold it, so that finding a key never walks the list; lookups give the first
// live record with the key, as a walk from the head would.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace crediario {

// A date stored in a client: day, month, year as read.
struct data_civil {
  int dia = 0;
  int mes = 0;
  int ano = 0;
};

// The current day of the script: the numbers and the date text as written
// there (the ten characters of the date and the one after them, normally the
// line feed), cut at a NUL as a C string would be.
struct datas {
  int dia = 0;
  int mes = 0;
  int ano = 0;
  char data_toda[12] = {};
};

// A client's installment schedule: element 0 is the amount of the next
// invoice, element k the amount due k months later. Billing consumes the head
// only; purchases add in place and append. A schedule that is empty holds no
// memory, so clients that owe nothing cost one pointer.
class agenda {
 public:
  agenda() = default;
  agenda(const agenda& outra) : d_(outra.vazia() ? nullptr : std::make_unique<dados>(*outra.d_)) {}
  agenda& operator=(const agenda& outra) {
    if (this != &outra) d_ = outra.vazia() ? nullptr : std::make_unique<dados>(*outra.d_);
    return *this;
  }
  agenda(agenda&&) noexcept = default;
  agenda& operator=(agenda&&) noexcept = default;

  bool vazia() const { return d_ == nullptr; }
  std::size_t tamanho() const { return d_ ? d_->meses.size() - d_->cabeca : 0; }
  float& operator[](std::size_t k) { return d_->meses[d_->cabeca + k]; }
  float operator[](std::size_t k) const { return d_->meses[d_->cabeca + k]; }
  void anexar(float valor) {
    if (!d_) d_ = std::make_unique<dados>();
    d_->meses.push_back(valor);
  }
  // Takes the head element off and returns its amount. Requires !vazia().
  float consumir();

 private:
  struct dados {
    std::vector<float> meses;
    std::size_t cabeca = 0;
  };
  std::unique_ptr<dados> d_;  // null exactly when the schedule is empty
};

struct lojas {
  std::string_view nome;
  std::string_view cnpj;
};

struct clientes {
  std::string_view nome;
  char cpf[13] = {};
  data_civil nascimento;
  float renda_mensal = 0;
  std::string_view endereco;
  std::string_view telefone;
  std::string_view email;
  float despesas = 0;
  int dia_pagamento = 0;
  int limite_credito = 0;
  char num_cartao[11] = {};
  data_civil adesao;
  data_civil vencimento;
  agenda pagar_meses;

  std::string_view chave() const { return std::string_view(cpf, std::strlen(cpf)); }
};

struct pcf {
  std::string_view cpf_pcf;
};

// Copies text into a fixed field: at most N - 1 bytes, up to the first NUL,
// always terminated.
template <std::size_t N>
void copiar_campo(char (&destino)[N], std::string_view texto) {
  std::size_t n = 0;
  while (n < texto.size() && n < N - 1 && texto[n] != '\0') {
    destino[n] = texto[n];
    ++n;
  }
  std::memset(destino + n, 0, N - n);
}

// Storage whose elements never move: blocks of fixed size.
template <class T, std::size_t Bloco = 4096>
class armazem {
 public:
  T& operator[](std::size_t i) { return blocos_[i / Bloco][i % Bloco]; }
  const T& operator[](std::size_t i) const { return blocos_[i / Bloco][i % Bloco]; }
  std::size_t size() const { return n_; }
  T& push_back(T valor) {
    if (n_ % Bloco == 0) blocos_.push_back(std::make_unique<T[]>(Bloco));
    T& novo = (*this)[n_++];
    novo = std::move(valor);
    return novo;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocos_;
  std::size_t n_ = 0;
};

using id_cliente = std::uint32_t;
constexpr id_cliente nenhum_cliente = UINT32_MAX;

// The client registry: clients in insertion order, found by cpf through an
// index, and the clients that owe something indexed by billing day.
class registro_clientes {
 public:
  // Appends at the tail; the client is findable by its cpf from now on,
  // after any live client with the same cpf.
  id_cliente anexar(clientes cliente);
  // The first live client with this cpf, or nenhum_cliente.
  id_cliente buscar(std::string_view cpf) const;
  // Unlinks a client. Requires it to be the first live client of its cpf
  // (the one buscar gives), which is the only one the operations remove.
  void remover(id_cliente id);

  clientes& operator[](id_cliente id) { return itens_[id]; }
  const clientes& operator[](id_cliente id) const { return itens_[id]; }
  bool vivo(id_cliente id) const { return id < vivo_.size() && vivo_[id]; }
  // The head of the registry: the first live client, or nenhum_cliente.
  id_cliente primeiro() const;
  std::size_t tamanho() const { return vivos_; }

  // Calls f(id, cliente) for every live client, in registry order.
  template <class F>
  void para_cada(F&& f) {
    for (id_cliente id = primeiro(); id < itens_.size(); ++id) {
      if (vivo_[id]) f(id, itens_[id]);
    }
  }

  // Must be called after a client's schedule or billing day changed: keeps
  // the index of the clients that owe something, by billing day.
  void atualizar_cobranca(id_cliente id);
  // The live clients with a non-empty schedule whose dia_pagamento is `dia`,
  // in registry order. Costs what the day's list holds, not the registry.
  std::vector<id_cliente> devedores_do_dia(int dia);

 private:
  // The live clients of one cpf: the first and the last, the others linked
  // in registry order through mesmo_cpf_.
  struct cadeia {
    id_cliente primeiro;
    id_cliente ultimo;
  };
  // Open addressing over the cadeias, keyed by the cpf of their first client;
  // the table holds ids only, never the keys.
  struct vaga {
    cadeia c{nenhum_cliente, nenhum_cliente};
    std::uint32_t hash = 0;
  };
  static constexpr id_cliente apagada = nenhum_cliente - 1;
  // The place of the cadeia of `cpf`, or tabela_.size() when there is none.
  std::size_t achar(std::string_view cpf, std::uint32_t hash) const;
  void inserir_cadeia(cadeia c, std::uint32_t hash);
  void crescer();

  armazem<clientes> itens_;
  std::vector<std::uint8_t> vivo_;
  std::vector<id_cliente> mesmo_cpf_;
  std::vector<vaga> tabela_;
  std::size_t ocupadas_ = 0;  // live and deleted places
  mutable id_cliente primeiro_vivo_ = 0;
  std::size_t vivos_ = 0;

  // The clients that owe, by billing day: a sorted list per day and the ids
  // added since its last pass. Entries of clients that stopped owing or moved
  // to another day are dropped when the day's list is next read, and
  // dia_indexado_ tells which day's list is known to hold a client.
  struct fila_do_dia {
    std::vector<id_cliente> ordenados;
    std::vector<id_cliente> novos;
  };
  static constexpr std::int64_t sem_dia = INT64_MIN;
  std::vector<std::int64_t> dia_indexado_;
  std::unordered_map<int, fila_do_dia> devedores_;
};

// The store registry: stores in insertion order, found by cnpj.
class registro_lojas {
 public:
  void anexar(lojas loja);
  bool contem(std::string_view cnpj) const { return por_cnpj_.count(cnpj) != 0; }
  const std::vector<lojas>& itens() const { return itens_; }

 private:
  std::vector<lojas> itens_;
  std::unordered_set<std::string_view> por_cnpj_;
};

// The blocked-CPF list: always begins with one entry whose cpf_pcf is empty,
// followed by the entries of the file in file order.
class lista_pcf {
 public:
  lista_pcf() : itens_{pcf{}}, cpfs_{std::string_view()} {}
  void anexar(std::string_view cpf);
  bool contem(std::string_view cpf) const { return cpfs_.count(cpf) != 0; }
  const std::vector<pcf>& itens() const { return itens_; }

 private:
  std::vector<pcf> itens_;
  std::unordered_set<std::string_view> cpfs_;
};

}  // namespace crediario

namespace crediario {

// A double converted to int: truncated toward zero and saturated to the int
// range; NaN gives 0.
int saturar_int(double valor);

// The credit limit: (renda_mensal - despesas) * 6 / 10 in double precision,
// truncated toward zero.
int limite_credito_de(float renda_mensal, float despesas);

// The name of a client's statement file: its whole cpf followed by ".txt".
std::string nome_fatura(const clientes& cliente);

// Whether a cpf can name a statement file: the file must stay in the working
// directory and must not be one of the run's own files ("arquivo_pcf" is the
// one whose name fits in a cpf).
bool cpf_nomeia_fatura(std::string_view cpf);

}  // namespace crediario
