// The client file read in pieces on threads against the same file read in
// order: the registry (every field, the order, the lookups), the notes with
// their lines and the failure with its line must be the same, whatever the
// file holds and wherever the pieces are cut. The files are made from a seed:
// well-formed records, records the load notes, and files broken on purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files/Le_clientes.hpp"
#include "platform/trabalhadores.hpp"

namespace crediario {
namespace {

// What a load leaves, in text, so that two loads compare at once and a
// difference shows where it is.
struct carga {
  std::string registro;
  std::vector<std::string> achados;
  std::string falha;
};

std::string data_em_texto(const data_civil& d) {
  return std::to_string(d.dia) + "/" + std::to_string(d.mes) + "/" + std::to_string(d.ano);
}

std::string float_exato(float v) {
  char b[64];
  std::snprintf(b, sizeof b, "%a", static_cast<double>(v));
  return b;
}

// Every record's fields, in registry order; then, for every CPF, the clients
// lookups give as each first one is removed (the registry is spent).
std::string descrever(registro_clientes& r) {
  std::string t = "tamanho " + std::to_string(r.tamanho()) + "\n";
  std::vector<std::string> cpfs;
  r.para_cada([&](id_cliente id, const clientes& c) {
    t += std::to_string(id) + "|" + std::string(c.nome) + "|" + std::string(c.chave()) + "|" +
         data_em_texto(c.nascimento) + "|" + float_exato(c.renda_mensal) + "|" +
         std::string(c.endereco) + "|" + std::string(c.telefone) + "|" + std::string(c.email) +
         "|" + float_exato(c.despesas) + "|" + std::to_string(c.dia_pagamento) + "|" +
         std::to_string(c.limite_credito) + "|" + std::string(c.num_cartao) + "|" +
         data_em_texto(c.adesao) + "|" + data_em_texto(c.vencimento) + "\n";
    cpfs.emplace_back(c.chave());
  });
  for (const std::string& cpf : cpfs) {
    t += cpf + ":";
    for (id_cliente id = r.buscar(cpf); id != nenhum_cliente; id = r.buscar(cpf)) {
      t += " " + std::to_string(id);
      r.remover(id);
    }
    t += "\n";
  }
  return t;
}

using carregar = std::function<std::optional<falha_leitura>(Entrada&, registro_clientes&,
                                                            std::vector<achado_de_leitura>*)>;

carga carregar_com(const std::string& texto, const carregar& como, bool com_achados) {
  Entrada e(texto);
  registro_clientes r;
  std::vector<achado_de_leitura> achados;
  const std::optional<falha_leitura> falha = como(e, r, com_achados ? &achados : nullptr);
  carga c;
  c.registro = descrever(r);
  for (const achado_de_leitura& a : achados) {
    c.achados.push_back(std::to_string(a.linha) + ": " + a.mensagem);
  }
  if (falha) c.falha = std::to_string(falha->linha) + ": " + falha->mensagem;
  return c;
}

void esperar_igual(const carga& esperada, const carga& obtida, const std::string& onde) {
  EXPECT_EQ(esperada.falha, obtida.falha) << onde;
  EXPECT_EQ(esperada.achados, obtida.achados) << onde;
  EXPECT_EQ(esperada.registro, obtida.registro) << onde;
}

// Client files from a seed.
class gerador {
 public:
  explicit gerador(unsigned semente) : g_(semente) {}

  int ate(int n) { return static_cast<int>(g_() % static_cast<unsigned>(n)); }
  bool chance(int em_cem) { return ate(100) < em_cem; }

  std::string palavra(int maior) {
    std::string s;
    const int n = 1 + ate(maior);
    for (int i = 0; i < n; ++i) s += static_cast<char>('a' + ate(26));
    return s;
  }
  std::string digitos(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + ate(10));
    return s;
  }
  std::string data() {
    return std::to_string(1 + ate(28)) + "/" + std::to_string(1 + ate(12)) + "/" +
           std::to_string(1950 + ate(70));
  }
  std::string valor() { return std::to_string(ate(9000)) + "." + std::to_string(10 + ate(90)); }

  // One record's lines, each with whether it holds a number. `notas` puts
  // in what the load notes but takes.
  std::vector<std::pair<std::string, bool>> registro(bool notas) {
    std::string cpf = digitos(11);
    if (!cpfs_.empty() && chance(notas ? 20 : 5)) {
      cpf = cpfs_[static_cast<std::size_t>(ate(static_cast<int>(cpfs_.size())))];
    }
    cpfs_.push_back(cpf);
    std::vector<std::pair<std::string, bool>> l = {
        {palavra(30) + " " + palavra(20), false},
        {cpf, false},
        {data(), true},
        {valor(), true},
        {"Rua " + palavra(40) + ", " + std::to_string(ate(5000)), false},
        {"(" + digitos(2) + ") " + digitos(5) + "-" + digitos(4), false},
        {palavra(12) + "@" + palavra(8) + ".com", false},
        {valor(), true},
        {std::to_string(1 + ate(28)), true},
        {digitos(10), false},
        {data(), true},
        {data(), true},
    };
    // Two numbers on one line: the load takes them, and notes the lines moved.
    auto juntar = [&](std::size_t k) {
      l[k].first += " " + l[k + 1].first;
      l.erase(l.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    };
    if (notas) {
      switch (ate(10)) {
        case 0:
          l[1].first = digitos(9);
          break;  // a CPF of 9 digits
        case 1:
          l[2].first = "31/2/1990";
          break;  // no such day
        case 2:
          l[3].first = "1.000";
          break;  // a thousands point
        case 3:
          l[8].first = std::to_string(32 + ate(10));
          break;  // never billed
        case 4:
          l[3].first = "99999999";
          break;  // past what is likely
        case 5:
          juntar(7);
          break;
        case 6:
          juntar(2);
          break;
        case 7:
          juntar(10);
          break;
        default:
          break;
      }
    }
    return l;
  }

  // The file's text: records, with white space where the format lets it be
  // (after a number), CRLF or LF, with or without the last line feed.
  std::string arquivo(int registros, bool notas) {
    const bool crlf = chance(20);
    std::string t;
    for (int r = 0; r < registros; ++r) {
      for (const auto& [linha, numero] : registro(notas)) {
        t += linha;
        if (numero && chance(5)) t += "  ";
        t += crlf ? "\r\n" : "\n";
        if (numero && chance(5)) t += crlf ? "\r\n \t\r\n" : "\n\n";
      }
    }
    if (chance(25)) {
      while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    }
    return t;
  }

  // A file broken on purpose at a place picked from the seed.
  std::string quebrar(std::string t) {
    if (t.empty()) return t;
    const auto onde = static_cast<std::size_t>(ate(static_cast<int>(t.size())));
    const std::size_t inicio_linha =
        t.rfind('\n', onde) == std::string::npos ? 0 : t.rfind('\n', onde) + 1;
    const std::size_t fim_linha =
        t.find('\n', onde) == std::string::npos ? t.size() : t.find('\n', onde) + 1;
    switch (ate(8)) {
      case 0:
        return t.substr(0, onde);  // cut short
      case 1:
        return t.erase(inicio_linha, fim_linha - inicio_linha);  // a line gone
      case 2:
        return t.insert(inicio_linha, t.substr(inicio_linha, fim_linha - inicio_linha));
      case 3:
        return t.insert(onde, 1, '\0');  // a NUL
      case 4:
        return t.insert(inicio_linha, std::string(1, '\0') + "x\n");  // a line that starts with one
      case 5:
        return t.insert(inicio_linha, std::string(300, 'z') + "\n");  // too long a line
      case 6:
        return t.insert(onde, "\n");
      default:
        return t.insert(onde, "abc");
    }
  }

 private:
  std::mt19937 g_;
  std::vector<std::string> cpfs_;
};

// The ways to read in pieces, each against the load in order.
struct em_pedacos {
  std::string nome;
  std::function<std::vector<std::size_t>(std::size_t tamanho, gerador& g)> cortes;
};

std::vector<em_pedacos> maneiras(std::size_t menor_passo) {
  auto a_cada = [](std::size_t passo) {
    return [passo](std::size_t tamanho, gerador&) {
      std::vector<std::size_t> c;
      for (std::size_t p = passo; p < tamanho; p += passo) c.push_back(p);
      return c;
    };
  };
  std::vector<em_pedacos> m;
  for (std::size_t passo : {1, 7, 97, 1000}) {
    if (passo >= menor_passo)
      m.push_back({"a cada " + std::to_string(passo) + " bytes", a_cada(passo)});
  }
  m.push_back({"ao acaso", [](std::size_t tamanho, gerador& g) {
                 std::vector<std::size_t> c;
                 for (std::size_t p = 0; tamanho > 0 && p < tamanho;) {
                   p += 1 + static_cast<std::size_t>(g.ate(400));
                   c.push_back(p);
                 }
                 return c;
               }});
  return m;
}

// Cuts at every few bytes are for small files: each piece that starts inside
// a record is read until it fails.
void comparar(const std::string& texto, gerador& g, const std::string& caso) {
  trabalhadores pool(4);
  const std::size_t menor_passo = texto.size() > 20000 ? 1000 : 1;
  for (bool com_achados : {false, true}) {
    const carga em_ordem = carregar_com(
        texto,
        [](Entrada& e, registro_clientes& r, std::vector<achado_de_leitura>* a) {
          return encadear_clientes_em_sequencia(e, r, a);
        },
        com_achados);
    for (const em_pedacos& m : maneiras(menor_passo)) {
      const std::vector<std::size_t> cortes = m.cortes(texto.size(), g);
      esperar_igual(em_ordem,
                    carregar_com(
                        texto,
                        [&](Entrada& e, registro_clientes& r, std::vector<achado_de_leitura>* a) {
                          return encadear_clientes_em_cortes(e, r, a, pool, cortes);
                        },
                        com_achados),
                    caso + ", cortes " + m.nome + (com_achados ? ", com achados" : ""));
    }
    for (std::size_t pedacos : {2, 16, 64, 1000}) {
      esperar_igual(em_ordem,
                    carregar_com(
                        texto,
                        [&](Entrada& e, registro_clientes& r, std::vector<achado_de_leitura>* a) {
                          return encadear_clientes_em_paralelo(e, r, a, pool, pedacos);
                        },
                        com_achados),
                    caso + ", " + std::to_string(pedacos) + " pedacos" +
                        (com_achados ? ", com achados" : ""));
    }
  }
}

TEST(CargaEmPedacos, ArquivosBemFormados) {
  for (unsigned semente = 1; semente <= 12; ++semente) {
    gerador g(semente);
    comparar(g.arquivo(1 + g.ate(60), false), g, "semente " + std::to_string(semente));
  }
}

TEST(CargaEmPedacos, ArquivosComAchados) {
  for (unsigned semente = 100; semente <= 112; ++semente) {
    gerador g(semente);
    comparar(g.arquivo(1 + g.ate(60), true), g, "semente " + std::to_string(semente));
  }
}

TEST(CargaEmPedacos, ArquivosQuebrados) {
  for (unsigned semente = 200; semente <= 240; ++semente) {
    gerador g(semente);
    std::string t = g.arquivo(1 + g.ate(40), g.chance(50));
    for (int q = 1 + g.ate(2); q > 0; --q) t = g.quebrar(std::move(t));
    comparar(t, g, "semente " + std::to_string(semente));
  }
}

// Small files whose every byte is a place to cut, and files that hold no
// record at all.
TEST(CargaEmPedacos, CasosPequenos) {
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"vazio", ""},
      {"so espacos", " \n\t\n\n"},
      {"uma linha", "Ana\n"},
      {"um nulo no inicio do primeiro nome",
       std::string(1, '\0') + "Ana\n12345678909\n1/2/1990\n100.00\nRua A\n1\na@b\n0.00\n5\n"
                              "1234567890\n1/1/2020\n1/1/2022\n"},
      {"sem o ultimo lf",
       "Ana\n12345678909\n1/2/1990\n100.00\nRua "
       "A\n1\na@b\n0.00\n5\n1234567890\n1/1/2020\n1/1/2022"},
      {"um nulo no inicio de um texto",
       "Ana\n12345678909\n1/2/1990\n100.00\n" + std::string(1, '\0') +
           "Rua\n1\na@b\n0.00\n5\n1234567890\n1/1/2020\n1/1/2022\n"},
      {"data colada no proximo registro",
       "Ana\n12345678909\n1/2/1990\n100.00\nRua "
       "A\n1\na@b\n0.00\n5\n1234567890\n1/1/2020\n1/1/2022Bia\n"
       "12345678910\n1/2/1990\n100.00\nRua A\n1\na@b\n0.00\n5\n1234567890\n1/1/2020\n1/1/2022\n"},
      {"numero com sobra e depois falha",
       "Ana\n12345678909\n1/2/1990\n3.100,00\nRua "
       "A\n1\na@b\n0.00\n5\n1234567890\n1/1/2020\n1/1/2022\n"
       "Bia\n12345678910\nxx\n"},
  };
  for (const auto& [nome, texto] : casos) {
    gerador g(7);
    comparar(texto, g, nome);
  }
}

// A larger file, so that the cuts the load picks on its own fall among
// records that read, and a few fall inside the one broken record.
TEST(CargaEmPedacos, ArquivoMaior) {
  gerador g(999);
  std::string t = g.arquivo(3000, true);
  comparar(t, g, "3000 registros");
  t.insert(t.size() / 3, "\n");
  comparar(t, g, "3000 registros, uma linha a mais");
}

// A file past the size from which the load the run calls reads in pieces on
// threads of its own (on a machine with more than one core).
TEST(CargaEmPedacos, ArquivoGrandeNaCargaDaExecucao) {
  gerador g(4242);
  std::string t = g.arquivo(24000, true);
  ASSERT_GT(t.size(), std::size_t{4} << 20);
  for (bool com_achados : {false, true}) {
    const carga em_ordem = carregar_com(
        t,
        [](Entrada& e, registro_clientes& r, std::vector<achado_de_leitura>* a) {
          return encadear_clientes_em_sequencia(e, r, a);
        },
        com_achados);
    esperar_igual(em_ordem,
                  carregar_com(
                      t,
                      [](Entrada& e, registro_clientes& r, std::vector<achado_de_leitura>* a) {
                        return encadear_clientes(e, r, a);
                      },
                      com_achados),
                  com_achados ? "com achados" : "sem achados");
  }
}

}  // namespace
}  // namespace crediario
