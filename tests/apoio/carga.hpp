// A generated workload for the tests that run the real binary on real files:
// the six files of a run with N clients (every one with its statement file,
// some holding invoices), a few stores, and a script of D days of K
// operations: purchases most of all, so that every billing pass appends
// invoices; updates, store registrations, exclusions, registrations of new
// CPFs and of former clients whose statement files still hold invoices (the
// registration empties such a file). The same parameters always give the
// same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "apoio/disco.hpp"

namespace crediario::apoio {

struct parametros_carga {
  int clientes = 200;
  int ex_clientes = 10;  // statement files with invoices, of CPFs not in the client file
  int dias = 40;
  int operacoes = 30;  // per day
  unsigned semente = 1;
};

struct carga {
  imagem arquivos;
  // The statement files that registrations in the script create: a run that
  // is undone may leave them behind, empty (the next load creates them).
  std::set<std::string> criados_por_cadastro;
  // The statement files that registrations in the script empty: their
  // invoices no longer match the result log's.
  std::set<std::string> esvaziados_por_cadastro;
};

inline std::string cpf_cliente(int i) {
  return std::to_string(10000000000LL + 7919LL * i);
}
inline std::string cpf_ex_cliente(int j) {
  return std::to_string(20000000000LL + 13LL * j);
}
inline std::string cpf_novo(int k) {
  return std::to_string(30000000000LL + 17LL * k);
}
inline std::string cnpj(int j) {
  return std::to_string(12345678000100LL + 1000LL * j);
}

inline std::string fatura_antiga(int dia) {
  return "\nFATURA MENSAL\n" + std::to_string(dia) +
         "/02/2010\n\nValor Do Mes:12.00\n\n\n\nTrivalto\n"
         "-------------------------------------------------------------------------------\n";
}

inline carga gerar_carga(const parametros_carga& p) {
  carga c;
  std::mt19937 rng(p.semente);
  auto sorteio = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto cliente = [](const std::string& nome, const std::string& cpf, int dia) {
    return nome + "\n" + cpf + "\n10/4/1980\n2500.00\nRua " + nome + ", 100\n33334444\n" + cpf +
           "@exemplo.com\n300.00\n" + std::to_string(dia) + "\n1650963073\n5/3/2009\n5/3/2011\n";
  };
  std::string clientes;
  for (int i = 0; i < p.clientes; ++i) {
    const std::string cpf = cpf_cliente(i);
    clientes += cliente("Cliente " + std::to_string(i), cpf, 1 + i % 28);
    c.arquivos[cpf + ".txt"] = i % 5 == 0 ? fatura_antiga(1 + i % 28) : "";
  }
  for (int j = 0; j < p.ex_clientes; ++j) {
    c.arquivos[cpf_ex_cliente(j) + ".txt"] = fatura_antiga(1 + j % 28) + fatura_antiga(2);
  }
  int lojas = 5;
  std::string texto_lojas;
  for (int j = 0; j < lojas; ++j)
    texto_lojas += "Loja " + std::to_string(j) + "\n" + cnpj(j) + "\n";

  std::string script;
  int novos = 0, ex = 0;
  for (int d = 0; d < p.dias; ++d) {
    char data[16];
    std::snprintf(data, sizeof data, "%02d/%02d/%04d", 1 + d % 28, 1 + (d / 28) % 12,
                  2011 + d / (28 * 12));
    script += std::string("*") + data + "\n";
    for (int k = 0; k < p.operacoes; ++k) {
      const int tipo = sorteio(100);
      const std::string alvo = cpf_cliente(sorteio(p.clientes));
      if (tipo < 70) {
        script += "-Compra\n" + alvo + "\n" + cnpj(sorteio(lojas)) + "\n" +
                  std::to_string(1 + sorteio(6)) + "\n" + std::to_string(10 + sorteio(290)) +
                  ".50\n";
      } else if (tipo < 78) {
        script += "-Atualizar Cadastro\n" + alvo + "\nRua Nova " + std::to_string(k) +
                  "\n55556666\nnovo@exemplo.com\n2800.00\n" + std::to_string(1 + sorteio(28)) +
                  "\n";
      } else if (tipo < 83) {
        script += "-Cadastrar Loja\nLoja Nova " + std::to_string(lojas) + "\n" + cnpj(lojas) + "\n";
        ++lojas;
      } else if (tipo < 90) {
        script += "-Excluir Cliente\n" + alvo + "\n";
      } else {
        std::string cpf;
        if (tipo < 95 && ex < p.ex_clientes) {
          cpf = cpf_ex_cliente(ex++);
          c.esvaziados_por_cadastro.insert(cpf + ".txt");
        } else {
          cpf = cpf_novo(novos++);
          c.criados_por_cadastro.insert(cpf + ".txt");
        }
        script += "-Cadastrar Cliente\nNovo ";
        script += cpf;
        script += "\n";
        script += cpf;
        script += "\n10/04/1980\n2500.00\nRua N\n1111\nn@x\n300.00\n";
        script += std::to_string(1 + sorteio(28));
        script += "\n";
      }
    }
    script += "^\n";
  }
  c.arquivos["arquivo_entrada.txt"] = script;
  c.arquivos["arquivo_clientes.txt"] = clientes;
  c.arquivos["arquivo_lojas.txt"] = texto_lojas;
  c.arquivos["arquivo_pcf.txt"] = "";
  c.arquivos["arquivo_ex_clientes.txt"] = "";
  c.arquivos["arquivo_saida.txt"] = "\nFIM DE OPERACOES";
  return c;
}

}  // namespace crediario::apoio
