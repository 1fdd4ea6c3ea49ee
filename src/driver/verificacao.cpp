#include "driver/verificacao.hpp"

#include <algorithm>
#include <cctype>

#include "driver/operacao.hpp"
#include "files/LE_lojas.hpp"
#include "files/LE_pcf.hpp"
#include "files/Le_clientes.hpp"
#include "platform/entrada.hpp"
#include "records/campos.hpp"

namespace crediario {

namespace {

constexpr const char* nome_roteiro = "arquivo_entrada.txt";

enum class tipo { texto_cliente, cpf, texto_loja, inteiro, decimal, data };

struct campo {
  tipo t;
  std::size_t capacidade;  // client text lines: the field's capacity
  const char* nome;
};

struct operacao_lida {
  std::string_view palavra;
  std::vector<campo> campos;
};

// The field lines of each operation, in the order the handlers read them.
const std::vector<operacao_lida>& operacoes() {
  static const std::vector<operacao_lida> tabela = {
      {"Cadastrar Cliente",
       {{tipo::texto_cliente, 100, "nome"},
        {tipo::cpf, 0, "CPF"},
        {tipo::data, 0, "data de nascimento"},
        {tipo::decimal, 0, "renda mensal"},
        {tipo::texto_cliente, 200, "endereco"},
        {tipo::texto_cliente, 20, "telefone"},
        {tipo::texto_cliente, 100, "e-mail"},
        {tipo::decimal, 0, "despesas"},
        {tipo::inteiro, 0, "dia de pagamento"}}},
      {"Cadastrar Loja", {{tipo::texto_loja, 0, "nome da loja"}, {tipo::texto_loja, 0, "CNPJ"}}},
      {"Atualizar Cadastro",
       {{tipo::cpf, 0, "CPF"},
        {tipo::texto_cliente, 200, "endereco"},
        {tipo::texto_cliente, 20, "telefone"},
        {tipo::texto_cliente, 100, "e-mail"},
        {tipo::decimal, 0, "renda mensal"},
        {tipo::inteiro, 0, "dia de pagamento"}}},
      {"Compra",
       {{tipo::cpf, 0, "CPF"},
        {tipo::texto_loja, 0, "CNPJ"},
        {tipo::inteiro, 0, "numero de parcelas"},
        {tipo::decimal, 0, "valor da parcela"}}},
      {"Excluir Cliente", {{tipo::cpf, 0, "CPF"}}},
  };
  return tabela;
}

// Line numbers of positions that mostly move forward, without counting the
// whole text again for each one.
class contador_linhas {
 public:
  explicit contador_linhas(std::string_view texto) : texto_(texto) {}
  std::size_t linha(std::size_t pos) {
    pos = std::min(pos, texto_.size());
    if (pos < pos_) {
      pos_ = 0;
      linha_ = 1;
    }
    linha_ += static_cast<std::size_t>(
        std::count(texto_.begin() + static_cast<std::ptrdiff_t>(pos_),
                   texto_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    pos_ = pos;
    return linha_;
  }

 private:
  std::string_view texto_;
  std::size_t pos_ = 0;
  std::size_t linha_ = 1;
};

std::string_view linha_crua(std::string_view texto, std::size_t pos) {
  std::string_view resto = texto.substr(std::min(pos, texto.size()));
  return resto.substr(0, resto.find('\n'));
}

bool digito(char c) {
  return c >= '0' && c <= '9';
}

std::string minusculas_sem_brancos(std::string_view s, bool sem_brancos) {
  std::string r;
  for (char c : s) {
    if (sem_brancos && (c == ' ' || c == '\t')) continue;
    r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return r;
}

std::string sem_brancos(std::string_view s) {
  std::string r;
  for (char c : s) {
    if (c != ' ' && c != '\t') r += c;
  }
  return r;
}

// Which keyword a name nearly matches, and how it differs from it.
std::string quase(std::string_view nome) {
  for (const auto& op : operacoes()) {
    const std::string palavra(op.palavra);
    if (minusculas_sem_brancos(nome, false) == minusculas_sem_brancos(palavra, false)) {
      return ": difere de \"" + palavra + "\" nas maiusculas/minusculas";
    }
    if (sem_brancos(nome) == sem_brancos(palavra)) {
      return ": difere de \"" + palavra + "\" nos brancos";
    }
    if (minusculas_sem_brancos(nome, true) == minusculas_sem_brancos(palavra, true)) {
      return ": difere de \"" + palavra + "\" nas maiusculas/minusculas e nos brancos";
    }
  }
  return {};
}

class verificador_roteiro {
 public:
  verificador_roteiro(Entrada& e, std::vector<achado>& achados)
      : e_(e), linhas_(e.texto()), achados_(achados) {}

  void verificar() {
    e_.rebobinar();
    for (;;) {
      if (procurar("*", false) < 0) return;
      verificar_data_do_dia();
      datas data;
      get_data(e_, data);
      for (;;) {
        int c = procurar("-^", true);
        if (c < 0) {
          anotar(e_.posicao(),
                 "o roteiro termina dentro de um dia (falta a marca de fim de dia ^)");
          return;
        }
        if (c == '^') break;
        if (!verificar_operacao()) return;
      }
    }
  }

 private:
  void anotar(std::size_t pos, std::string mensagem) {
    achados_.push_back({nome_roteiro, linhas_.linha(pos), std::move(mensagem)});
  }

  // Moves to the next of `marcas` like the run does, noting what it skips
  // that is not white space (once a line), and day marks inside a day.
  int procurar(std::string_view marcas, bool dentro_do_dia) {
    std::size_t ultima_linha_anotada = 0;
    for (;;) {
      const std::size_t pos = e_.posicao();
      int c = e_.ler_char();
      if (c < 0) return -1;
      if (marcas.find(static_cast<char>(c)) != std::string_view::npos) {
        calar_texto_ = false;
        return c;
      }
      if (e_espaco(c)) continue;
      const bool marca_de_dia = dentro_do_dia && c == '*';
      if (calar_texto_ && !marca_de_dia) continue;
      const std::size_t linha = linhas_.linha(pos);
      if (linha == ultima_linha_anotada) continue;
      ultima_linha_anotada = linha;
      if (marca_de_dia) {
        anotar(pos, "marca de dia dentro de um dia: falta a marca de fim de dia (^) antes dela");
      } else {
        anotar(pos, "texto fora de bloco");
      }
    }
  }

  void verificar_data_do_dia() {
    const std::size_t marca = e_.posicao();
    std::string_view resto = e_.texto().substr(marca);
    std::size_t i = 0;
    while (i < resto.size() && e_espaco(static_cast<unsigned char>(resto[i]))) ++i;
    std::string_view data = resto.substr(i, 11);
    bool ok = data.size() >= 10 && digito(data[0]) && digito(data[1]) && data[2] == '/' &&
              digito(data[3]) && digito(data[4]) && data[5] == '/' && digito(data[6]) &&
              digito(data[7]) && digito(data[8]) && digito(data[9]) &&
              (data.size() == 10 || data[10] == '\n');
    if (!ok) anotar(marca + i, "data nao escrita como dd/mm/aaaa");
  }

  // The operation name line and, for a keyword, its field lines. False when
  // the script ended inside the block.
  bool verificar_operacao() {
    const std::size_t inicio = e_.posicao();
    auto linha = e_.ler_linha(100);
    std::string_view nome = linha ? *linha : std::string_view();
    nome = nome.substr(0, nome.find_first_of(std::string_view("\n\r\0", 3)));
    for (const auto& op : operacoes()) {
      if (nome == op.palavra) return verificar_campos(op);
    }
    anotar(inicio, "operacao desconhecida \"" + std::string(nome) + "\"" + quase(nome));
    calar_texto_ = true;  // its field lines are skipped text: already said
    return true;
  }

  bool verificar_campos(const operacao_lida& op) {
    leitor_bloco bloco(e_);
    bool apos_numero = false;
    std::size_t inicio_do_numero_anterior = 0;
    for (std::size_t k = 0; k < op.campos.size(); ++k) {
      const campo& f = op.campos[k];
      const std::size_t pos = e_.posicao();
      const std::string_view crua = linha_crua(e_.texto(), pos);
      const bool invalido_antes = bloco.invalido();
      switch (f.t) {
        case tipo::texto_cliente:
          if (apos_numero) verificar_linha_vazia_saltada(op, k, inicio_do_numero_anterior, pos);
          (void)bloco.texto_cliente(f.capacidade);
          if (crua.size() > f.capacidade - 2) {
            anotar(pos, std::string(f.nome) + " com mais de " + std::to_string(f.capacidade - 2) +
                            " caracteres: o resto da linha e descartado");
          }
          break;
        case tipo::cpf:
          (void)bloco.cpf();
          if (crua.size() != 11 || !std::all_of(crua.begin(), crua.end(), digito)) {
            anotar(pos, "CPF que nao e de 11 digitos: \"" + std::string(crua) + "\"");
          }
          break;
        case tipo::texto_loja:
          (void)bloco.texto_loja();
          if (crua.size() > 48) {
            anotar(pos, std::string(f.nome) +
                            " com mais de 48 caracteres: o resto da linha e lido como o campo "
                            "seguinte");
          }
          break;
        case tipo::inteiro:
        case tipo::decimal:
        case tipo::data: {
          e_.pular_espacos();
          const std::size_t inicio_numero = e_.posicao();
          e_.posicionar(pos);
          if (f.t == tipo::inteiro) {
            (void)bloco.inteiro();
          } else if (f.t == tipo::decimal) {
            (void)bloco.decimal();
          } else {
            (void)bloco.data();
          }
          if (bloco.cortado()) break;
          if (!invalido_antes && bloco.invalido()) {
            anotar(inicio_numero, f.t == tipo::data ? std::string(f.nome) + " sem as duas /"
                                                    : std::string(f.nome) + ": linha sem numero");
          } else if (!e_.fim() && e_.texto()[e_.posicao()] == ',') {
            anotar(inicio_numero, std::string(f.nome) +
                                      ": virgula decimal; o numero termina na virgula e o resto "
                                      "da linha e lido como o campo seguinte");
          }
          inicio_do_numero_anterior = inicio_numero;
          break;
        }
      }
      if (bloco.cortado()) {
        anotar(e_.posicao(),
               "o roteiro termina dentro do bloco \"" + std::string(op.palavra) + "\"");
        return false;
      }
      apos_numero = f.t == tipo::inteiro || f.t == tipo::decimal || f.t == tipo::data;
    }
    return true;
  }

  // A text field right after a number: the number's read swallowed every
  // blank line, so an empty line there is never seen and the fields from
  // this one on are each read one line further down.
  void verificar_linha_vazia_saltada(const operacao_lida& op, std::size_t k,
                                     std::size_t inicio_numero, std::size_t pos) {
    std::string_view entre = e_.texto().substr(inicio_numero, pos - inicio_numero);
    auto primeiro_lf = entre.find('\n');
    if (primeiro_lf == std::string_view::npos) return;
    std::string_view depois = entre.substr(primeiro_lf + 1);
    if (depois.find('\n') == std::string_view::npos) return;
    std::string nomes;
    for (std::size_t j = k; j < op.campos.size(); ++j) {
      if (!nomes.empty()) nomes += j + 1 == op.campos.size() ? " e " : ", ";
      nomes += op.campos[j].nome;
    }
    anotar(inicio_numero + primeiro_lf + 1, std::string(op.campos[k].nome) + " vazio e saltado: " +
                                                nomes + " sao lidos cada um uma linha abaixo");
  }

  Entrada& e_;
  contador_linhas linhas_;
  std::vector<achado>& achados_;
  bool calar_texto_ = false;
};

}  // namespace

std::vector<achado> verificar_arquivos(Ambiente& ambiente) {
  std::vector<achado> achados;
  std::string texto;
  if (ambiente.ler_arquivo(nome_roteiro, texto).ok()) {
    Entrada roteiro(std::move(texto));
    verificador_roteiro(roteiro, achados).verificar();
  } else {
    achados.push_back({nome_roteiro, 0, "o arquivo nao pode ser aberto"});
  }

  auto mestre = [&](const char* nome, auto carregar) {
    std::string conteudo;
    if (!ambiente.ler_arquivo(nome, conteudo).ok()) {
      achados.push_back({nome, 0, "o arquivo nao pode ser aberto"});
      return;
    }
    Entrada e(std::move(conteudo));
    if (auto falha = carregar(e)) {
      achados.push_back(
          {nome, falha->linha,
           "o arquivo nao pode ser lido a partir desta linha: a execucao nao comeca"});
    }
  };
  mestre("arquivo_clientes.txt", [](Entrada& e) {
    registro_clientes r;
    return encadear_clientes(e, r);
  });
  mestre("arquivo_lojas.txt", [](Entrada& e) {
    registro_lojas r;
    return encadear_lojas(e, r);
  });
  mestre("arquivo_pcf.txt", [](Entrada& e) {
    lista_pcf r;
    return encadear_pcf(e, r);
  });
  return achados;
}

int executar_verificacao(Ambiente& ambiente) {
  std::vector<achado> achados = verificar_arquivos(ambiente);
  std::string saida;
  for (const achado& a : achados) {
    saida += a.arquivo;
    saida += ':';
    saida += std::to_string(a.linha);
    saida += ": ";
    saida += a.mensagem;
    saida += '\n';
  }
  ambiente.console(saida);
  return achados.empty() ? 0 : 1;
}

}  // namespace crediario
