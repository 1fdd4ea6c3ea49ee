// The check mode over the in-memory environment: every finding it makes, in
// the script, in the master files and in the pre-flight of what the run
// opens and saves, each word for word; that one fault gives one finding; that
// the check changes nothing; and --strict, which runs only a clean check.
#include "driver/verificacao.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ambiente_memoria.hpp"

namespace crediario {
namespace {

constexpr const char* entrada = "arquivo_entrada.txt";
constexpr const char* saida = "arquivo_saida.txt";
constexpr const char* lojas_txt = "arquivo_lojas.txt";
constexpr const char* ex_clientes = "arquivo_ex_clientes.txt";
constexpr const char* pcf_txt = "arquivo_pcf.txt";
constexpr const char* clientes_txt = "arquivo_clientes.txt";

// A directory that the check accepts: the four files the run reads besides
// the script, all empty; no result log yet.
void preparar_mundo(AmbienteMemoria& amb, const std::string& script) {
  amb.criar(entrada, script);
  amb.criar(lojas_txt, "");
  amb.criar(ex_clientes, "");
  amb.criar(pcf_txt, "");
  amb.criar(clientes_txt, "");
}

std::map<std::string, std::string> retrato(const AmbienteMemoria& amb) {
  std::map<std::string, std::string> r;
  for (const auto& [nome, arquivo] : amb.arquivos) {
    r[nome] = arquivo.diretorio ? std::string("<diretorio>") : arquivo.conteudo;
  }
  return r;
}

// The findings as the console shows them, without their line feeds; the
// check must leave every file as it was.
std::vector<std::string> verificar(AmbienteMemoria& amb, std::string_view prefixo = {}) {
  const auto antes = retrato(amb);
  std::vector<std::string> linhas;
  for (const achado& a : verificar_arquivos(amb, prefixo)) {
    std::string l = linha_de_achado(a);
    l.pop_back();
    linhas.push_back(l);
  }
  EXPECT_EQ(retrato(amb), antes);
  return linhas;
}

struct caso {
  const char* nome;
  std::string script;
  std::vector<std::string> achados;
};

void conferir_roteiros(const std::vector<caso>& casos) {
  for (const caso& c : casos) {
    AmbienteMemoria amb;
    preparar_mundo(amb, c.script);
    EXPECT_EQ(verificar(amb), c.achados) << c.nome;
  }
}

const std::string lista_de_operacoes =
    "esperada Cadastrar Cliente, Cadastrar Loja, Atualizar Cadastro, Compra e Excluir Cliente";

TEST(VerificacaoDoRoteiro, MarcasDatasETextoForaDeBloco) {
  conferir_roteiros({
      {"um roteiro arrumado nao tem achados",
       "*05/03/2009\n-Cadastrar Loja\nLoja\n111\n-Excluir Cliente\n12345678901\n^\n"
       "*06/03/2009\n^\n",
       {}},
      {"texto entre os dias, um achado por trecho",
       "antes\nmais\n*05/03/2009\n^ fim\n\ndepois\n",
       {"arquivo_entrada.txt:1: texto fora de bloco: \"antes\" (linhas 1 a 2), esperado um dia "
        "(*dd/mm/aaaa); o texto e pulado",
        "arquivo_entrada.txt:4: texto fora de bloco: \"fim\" (linhas 4 a 6), esperado um dia "
        "(*dd/mm/aaaa); o texto e pulado"}},
      {"texto num dia",
       "*05/03/2009\ncomentario\n-Excluir Cliente\n12345678901\n^\n",
       {"arquivo_entrada.txt:2: texto fora de bloco: \"comentario\", esperada uma operacao (-) ou "
        "o fim do dia (^); o texto e pulado"}},
      {"marca de dia num dia: sua data nao e outro achado",
       "*05/03/2009\n*06/03/2009\n^\n",
       {"arquivo_entrada.txt:2: marca de dia \"*06/03/2009\" dentro do dia 05/03/2009: falta o ^ "
        "de fim de dia antes dela; a data e pulada e as operacoes seguintes ficam no dia "
        "05/03/2009"}},
      {"data fora da forma: o resto da sua linha nao e outro achado",
       "*5/3/2009\n^\n*05/03/2009 x\n^\n",
       {"arquivo_entrada.txt:1: data do dia: \"5/3/2009\", esperada dd/mm/aaaa sozinha na linha",
        "arquivo_entrada.txt:3: data do dia: \"05/03/2009 x\", esperada dd/mm/aaaa sozinha na "
        "linha"}},
      {"data que nao existe, que volta, que repete",
       "*05/03/2009\n^\n*31/02/2015\n^\n*04/03/2009\n^\n*04/03/2009\n^\n",
       {"arquivo_entrada.txt:3: data do dia: 31/02/2015 nao existe no calendario",
        "arquivo_entrada.txt:5: data do dia: 04/03/2009 vem antes do dia anterior do roteiro "
        "(linha 1)",
        "arquivo_entrada.txt:7: data do dia: 04/03/2009 repete o dia anterior do roteiro (linha "
        "5): as faturas desse dia sao emitidas de novo"}},
      {"29 de fevereiro so em ano bissexto",
       "*29/02/2008\n^\n*29/02/2009\n^\n",
       {"arquivo_entrada.txt:3: data do dia: 29/02/2009 nao existe no calendario"}},
      {"o roteiro termina num dia",
       "*05/03/2009\n-Excluir Cliente\n12345678901\n",
       {"arquivo_entrada.txt:4: o roteiro termina dentro do dia 05/03/2009: falta o ^ de fim de "
        "dia (o dia e encerrado assim mesmo)"}},
  });
}

TEST(VerificacaoDoRoteiro, NomesDeOperacao) {
  conferir_roteiros({
      {"quase palavras-chave e nomes sem par",
       "*05/03/2009\n-compra\n-Compra \n-CADASTRAR  loja\n-Pagar\n12345678901\n-\n^\n",
       {"arquivo_entrada.txt:2: operacao desconhecida \"compra\": difere de \"Compra\" nas "
        "maiusculas/minusculas; o bloco e pulado",
        "arquivo_entrada.txt:3: operacao desconhecida \"Compra \": difere de \"Compra\" nos "
        "brancos; o bloco e pulado",
        "arquivo_entrada.txt:4: operacao desconhecida \"CADASTRAR  loja\": difere de \"Cadastrar "
        "Loja\" nas maiusculas/minusculas e nos brancos; o bloco e pulado",
        "arquivo_entrada.txt:5: operacao desconhecida \"Pagar\", " + lista_de_operacoes +
            "; o bloco e pulado",
        "arquivo_entrada.txt:7: operacao desconhecida \"\", " + lista_de_operacoes +
            "; o bloco e pulado"}},
      // Its field lines are passed over: the dash of a phone number or a
      // negative number in them is not another operation.
      {"as linhas de um bloco desconhecido nao sao achados",
       "*05/03/2009\n-Pagar Fatura\n1111-2222\n-50\nx\n-Excluir Cliente\n12345678901\n^\n",
       {"arquivo_entrada.txt:2: operacao desconhecida \"Pagar Fatura\", " + lista_de_operacoes +
        "; o bloco e pulado"}},
  });
}

TEST(VerificacaoDoRoteiro, BlocosDeOutraForma) {
  conferir_roteiros({
      // One missing phone line: one finding, at the block, and the next
      // registration is still checked as written (its long phone).
      {"uma linha a menos e um achado so",
       "*05/03/2009\n-Cadastrar Cliente\nAna Lima\n12345678901\n10/04/1980\n2500.00\nRua Um 100\n"
       "ana.lima@exemplo.com.br.xx\n300.00\n5\n-Cadastrar Cliente\nBruno Reis\n98765432100\n"
       "11/05/1979\n3000.00\nRua Dois 200\n1111-2222-3333-4444-5555\nbruno@exemplo.com\n200.00\n"
       "6\n^\n",
       {"arquivo_entrada.txt:2: Cadastrar Cliente: falta uma linha no bloco (o bloco tem 8 linhas "
        "de campo e Cadastrar Cliente le 9): dia de pagamento le a linha 11, \"-Cadastrar "
        "Cliente\", que comeca a operacao seguinte: a operacao e recusada (Dados invalidos) e a "
        "operacao seguinte nao e feita",
        "arquivo_entrada.txt:17: telefone: 24 caracteres, no maximo 18; o resto da linha e "
        "descartado"}},
      {"a linha do fim do dia lida por um numero e por um texto",
       "*05/03/2009\n-Compra\n12345678901\n111\n3\n^\n*06/03/2009\n-Excluir Cliente\n^\n",
       {"arquivo_entrada.txt:2: Compra: falta uma linha no bloco (o bloco tem 3 linhas de campo e "
        "Compra le 4): valor da parcela le a linha 6, \"^\", que e o fim do dia: a operacao e "
        "recusada (Dados invalidos)",
        "arquivo_entrada.txt:8: Excluir Cliente: falta uma linha no bloco (o bloco tem 0 linhas de "
        "campo e Excluir Cliente le 1): CPF le a linha 9, \"^\", que e o fim do dia: o dia segue "
        "ate o proximo ^"}},
      {"duas linhas a menos e a marca de outro dia",
       "*05/03/2009\n-Compra\n12345678901\n111\n*06/03/2009\n^\n",
       {"arquivo_entrada.txt:2: Compra: faltam 2 linhas no bloco (o bloco tem 2 linhas de campo e "
        "Compra le 4): numero de parcelas le a linha 5, \"*06/03/2009\", que comeca outro dia: a "
        "operacao e recusada (Dados invalidos)",
        "arquivo_entrada.txt:5: marca de dia \"*06/03/2009\" dentro do dia 05/03/2009: falta o ^ "
        "de fim de dia antes dela; a data e pulada e as operacoes seguintes ficam no dia "
        "05/03/2009"}},
      {"a marca de outro dia lida por um texto",
       "*05/03/2009\n-Excluir Cliente\n*06/03/2009\n^\n",
       {"arquivo_entrada.txt:2: Excluir Cliente: falta uma linha no bloco (o bloco tem 0 linhas de "
        "campo e Excluir Cliente le 1): CPF le a linha 3, \"*06/03/2009\", que comeca outro dia: a "
        "data e pulada e as operacoes dela ficam neste dia",
        "arquivo_entrada.txt:3: marca de dia \"*06/03/2009\" dentro do dia 05/03/2009: falta o ^ "
        "de fim de dia antes dela; a data e pulada e as operacoes seguintes ficam no dia "
        "05/03/2009"}},
      // Text right below the last field belongs to the block; after a blank
      // line it is text outside blocks.
      {"linha a mais",
       "*05/03/2009\n-Excluir Cliente\n12345678901\nxyz\n-Excluir Cliente\n12345678901\n\n"
       "comentario\n^\n",
       {"arquivo_entrada.txt:2: Excluir Cliente: sobra texto depois de CPF, o ultimo campo do "
        "bloco: a linha 4, \"xyz\", e pulada (o bloco tem 2 linhas de campo e Excluir Cliente le "
        "1)",
        "arquivo_entrada.txt:8: texto fora de bloco: \"comentario\", esperada uma operacao (-) ou "
        "o fim do dia (^); o texto e pulado"}},
      {"uma linha a mais no meio desloca o resto: um achado so",
       "*05/03/2009\n-Compra\n12345678901\nLoja X\n111\n3\n150.00\n^\n",
       {"arquivo_entrada.txt:2: Compra: sobra texto depois de valor da parcela, o ultimo campo do "
        "bloco: a linha 7, \"150.00\", e pulada (o bloco tem 5 linhas de campo e Compra le 4)"}},
      {"o roteiro termina num bloco",
       "*05/03/2009\n-Compra\n12345678901\n",
       {"arquivo_entrada.txt:2: Compra: o roteiro termina dentro do bloco, sem CNPJ, numero de "
        "parcelas e valor da parcela: a operacao nao e feita"}},
      {"endereco vazio depois de um numero",
       "*05/03/2009\n-Cadastrar Cliente\nAna\n12345678901\n10/04/1980\n2500.00\n\nfone\nmail\n"
       "300\n5\n^\n",
       {"arquivo_entrada.txt:7: endereco: linha vazia, que a leitura pula depois de um numero: "
        "endereco, telefone, e-mail, despesas e dia de pagamento sao lidos cada um uma linha "
        "abaixo"}},
  });
}

TEST(VerificacaoDoRoteiro, LinhasDeCampo) {
  const std::string loja51 = std::string(49, 'x') + "yz";
  const std::string loja49 = std::string(49, 'y');
  conferir_roteiros({
      {"texto de cliente alem do limite",
       "*05/03/2009\n-Atualizar Cadastro\n12345678901\nRua\n1234567890123456789\nmail\n100\n5\n"
       "^\n",
       {"arquivo_entrada.txt:5: telefone: 19 caracteres, no maximo 18; o resto da linha e "
        "descartado"}},
      {"cpfs",
       "*05/03/2009\n-Excluir Cliente\n1234567890\n-Excluir Cliente\n123.456.789-01\n"
       "-Excluir Cliente\n123456789012\n-Excluir Cliente\n1234567890a\n^\n",
       {"arquivo_entrada.txt:3: CPF: \"1234567890\", esperados 11 digitos",
        "arquivo_entrada.txt:5: CPF: \"123.456.789-01\", esperados 11 digitos: o 12o caractere se "
        "perde e o resto \"01\" sobra depois do bloco",
        "arquivo_entrada.txt:7: CPF: \"123456789012\", esperados 11 digitos: o 12o caractere se "
        "perde e uma linha vazia sobra depois do bloco",
        "arquivo_entrada.txt:9: CPF: \"1234567890a\", esperados 11 digitos"}},
      {"linhas de loja",
       "*05/03/2009\n-Cadastrar Loja\n" + loja51 + "\n111\n-Cadastrar Loja\nL\n" + loja49 +
           "\n-Cadastrar Loja\nL\n" + loja49,
       {"arquivo_entrada.txt:3: nome da loja: 51 caracteres, no maximo 48: o 49o caractere se "
        "perde e o resto \"yz\" e lido como CNPJ",
        "arquivo_entrada.txt:7: CNPJ: 49 caracteres, no maximo 48: o 49o caractere se perde e uma "
        "linha vazia sobra depois do bloco",
        "arquivo_entrada.txt:10: CNPJ: 49 caracteres, no maximo 48; o ultimo se perde",
        "arquivo_entrada.txt:10: o roteiro termina dentro do dia 05/03/2009: falta o ^ de fim de "
        "dia (o dia e encerrado assim mesmo)"}},
      {"linhas de numero sem numero",
       "*05/03/2009\n-Compra\n12345678901\n111\ntres\n150\n-Atualizar Cadastro\n12345678901\nRua\n"
       "fone\nmail\nmuita\n5\n-Cadastrar Cliente\nAna\n12345678901\n10-04-1980\n2500\nRua\nfone\n"
       "mail\n300\n5\n^\n",
       {"arquivo_entrada.txt:5: numero de parcelas: \"tres\", esperado um numero inteiro (a "
        "operacao e recusada: Dados invalidos)",
        "arquivo_entrada.txt:12: renda mensal: \"muita\", esperado um numero (a operacao e "
        "recusada: Dados invalidos)",
        "arquivo_entrada.txt:17: data de nascimento: \"10-04-1980\", esperada uma data d/m/aaaa (a "
        "operacao e recusada: Dados invalidos)"}},
      {"numero lido de outro modo do que mostra",
       "*05/03/2009\n-Compra\n12345678901\n111\n1.5\n150.00\n-Atualizar Cadastro\n12345678901\n"
       "Rua\nfone\nmail\n2500,00\n5\n-Atualizar Cadastro\n12345678901\nRua\nfone\nmail\n2500\n"
       "5 dias\n-Cadastrar Cliente\nAna\n12345678901\n10/04/1980 x\n2500\nRua\nfone\nmail\n300\n"
       "5\n^\n",
       {"arquivo_entrada.txt:5: numero de parcelas: \"1.5\", esperado um numero inteiro: e lido 1 "
        "e o resto \".5\" e lido como valor da parcela",
        "arquivo_entrada.txt:12: renda mensal: \"2500,00\", esperado um numero com ponto decimal: "
        "e lido 2500 e o resto \",00\" e lido como dia de pagamento",
        "arquivo_entrada.txt:20: dia de pagamento: \"5 dias\", esperado so um numero na linha: e "
        "lido 5 e o resto \"dias\" sobra depois do bloco",
        "arquivo_entrada.txt:24: data de nascimento: \"10/04/1980 x\", esperada so a data d/m/aaaa "
        "na linha: e lido 10/04/1980 e o resto \"x\" e lido como renda mensal"}},
      {"valores que a operacao toma sem que signifiquem o provavel",
       "*05/03/2009\n-Compra\n12345678901\n111\n0\n150\n-Compra\n12345678901\n111\n3\n-5.50\n"
       "-Atualizar Cadastro\n12345678901\nRua\nfone\nmail\n100\n32\n-Cadastrar Cliente\nAna\n"
       "12345678901\n31/02/1980\n2500\nRua\nfone\nmail\n300\n0\n^\n",
       {"arquivo_entrada.txt:5: numero de parcelas: 0, esperado mais que zero",
        "arquivo_entrada.txt:11: valor da parcela: -5.50, esperado mais que zero",
        "arquivo_entrada.txt:18: dia de pagamento: 32, esperado de 1 a 31: a fatura nunca e "
        "emitida",
        "arquivo_entrada.txt:22: data de nascimento: 31/02/1980 nao existe no calendario",
        "arquivo_entrada.txt:28: dia de pagamento: 0, esperado de 1 a 31: a fatura nunca e "
        "emitida"}},
  });
}

// The script's days already standing as day headers in the result log: one
// finding, at the first of them.
TEST(VerificacaoDoRoteiro, DiasJaNoRegistroDeResultados) {
  const std::string script = "*05/03/2009\n^\n*06/03/2009\n^\n*07/03/2009\n^\n";
  struct caso_log {
    const char* nome;
    std::string log;
    std::vector<std::string> achados;
  };
  const std::vector<caso_log> casos = {
      {"outro roteiro", "\n01/02/2009\n\n\nFIM DO EXPEDIENTE\n\nFIM DE OPERACOES", {}},
      {"dois dias deste",
       "\n05/03/2009\n\n\nFIM DO EXPEDIENTE\n\nFIM DE OPERACOES\n06/03/2009\n\n\nFIM DO "
       "EXPEDIENTE\n\nFIM DE OPERACOES",
       {"arquivo_entrada.txt:1: dia 05/03/2009 ja esta em arquivo_saida.txt (linha 2), assim como "
        "mais 1 dia deste roteiro: o roteiro, ou parte dele, ja foi executado?"}},
      {"so o ultimo",
       "\n07/03/2009\n\n\nFIM DO EXPEDIENTE\n\nFIM DE OPERACOES",
       {"arquivo_entrada.txt:5: dia 07/03/2009 ja esta em arquivo_saida.txt (linha 2): o roteiro, "
        "ou parte dele, ja foi executado?"}},
      {"uma data no meio de uma linha nao e cabecalho",
       "\nEmitir Fatura Mensal: 05/03/2009 11111111111\n",
       {}},
  };
  for (const caso_log& c : casos) {
    AmbienteMemoria amb;
    preparar_mundo(amb, script);
    amb.criar(saida, c.log);
    EXPECT_EQ(verificar(amb), c.achados) << c.nome;
  }
}

struct caso_mestre {
  const char* nome;
  const char* arquivo;
  std::string conteudo;
  std::vector<std::string> achados;
};

// A client record of twelve lines, with the lines given replaced.
std::string registro(std::map<int, std::string> trocas = {}) {
  const char* linhas[] = {"Ana",  "12345678901", "1/1/1980", "2000.00",    "Rua",      "1111",
                          "mail", "0.00",        "5",        "1234567890", "1/1/2009", "1/1/2011"};
  std::string r;
  for (int i = 0; i < 12; ++i) {
    auto it = trocas.find(i + 1);
    if (it != trocas.end() && it->second == "<fim>") break;
    r += (it != trocas.end() ? it->second : linhas[i]) + "\n";
  }
  return r;
}

const std::string recusa = "; o arquivo e recusado e a execucao nao comeca";

TEST(VerificacaoDosMestres, CadaMotivoDeRecusaEOQueACargaAceita) {
  const std::vector<caso_mestre> casos = {
      {"numero ausente",
       clientes_txt,
       registro({{4, "muita"}}),
       {"arquivo_clientes.txt:4: renda mensal: \"muita\", esperado um numero (falta ou sobra uma "
        "linha acima?)" +
        recusa}},
      {"data sem barras",
       clientes_txt,
       registro({{3, "1-1-1980"}}),
       {"arquivo_clientes.txt:3: data de nascimento: \"1-1-1980\", esperada uma data d/m/aaaa "
        "(falta ou sobra uma linha acima?)" +
        recusa}},
      // The e-mail where the phone belongs: the phone line is missing.
      {"telefone faltando",
       clientes_txt,
       "Ana\n12345678901\n1/1/1980\n2000.00\nRua\nana.lima@exemplo.com.br.x\n0.00\n5\n"
       "1234567890\n1/1/2009\n1/1/2011\n",
       {"arquivo_clientes.txt:6: telefone: 25 caracteres, no maximo 18 (falta uma linha acima?)" +
        recusa}},
      {"registro cortado",
       clientes_txt,
       registro({{6, "<fim>"}}),
       {"arquivo_clientes.txt:6: telefone: o arquivo termina antes desta linha" + recusa}},
      {"registro cortado num numero",
       clientes_txt,
       registro({{8, "<fim>"}}),
       {"arquivo_clientes.txt:8: despesas: o arquivo termina antes desta linha" + recusa}},
      {"cpf com barra",
       clientes_txt,
       registro({{2, "123/5678901"}}),
       {"arquivo_clientes.txt:2: CPF: \"123/5678901\" nao pode nomear um extrato (tem / ou e o "
        "nome de um arquivo da execucao)" +
        recusa}},
      {"endereco que comeca com NUL",
       clientes_txt,
       registro({{5, std::string("\0Rua", 4)}}),
       {"arquivo_clientes.txt:5: endereco: comeca com um byte NUL e seria regravado como linha "
        "vazia" +
        recusa}},
      {"loja longa",
       lojas_txt,
       "Loja\n111\n" + std::string(49, 'x') + "\n222\n",
       {"arquivo_lojas.txt:3: nome da loja: 49 caracteres, no maximo 48" + recusa}},
      {"loja sem cnpj",
       lojas_txt,
       "Loja\n111\nOutra\n",
       {"arquivo_lojas.txt:4: CNPJ: o arquivo termina antes desta linha" + recusa}},
      {"cpf bloqueado longo",
       pcf_txt,
       "11111111111\n123456789012\n",
       {"arquivo_pcf.txt:2: CPF bloqueado: 12 caracteres, no maximo 11" + recusa}},
      {"o que a carga aceita mas nao significa o provavel",
       clientes_txt,
       registro({{2, "1234567890"}, {3, "31/2/1980"}, {9, "0"}}) +
           registro({{2, "22222222222"}, {9, "32"}}) + registro({{2, "22222222222"}}),
       {"arquivo_clientes.txt:2: CPF: \"1234567890\", esperados 11 digitos",
        "arquivo_clientes.txt:3: data de nascimento: 31/2/1980 nao existe no calendario",
        "arquivo_clientes.txt:9: dia de pagamento: 0, esperado de 1 a 31: a fatura nunca e "
        "emitida",
        "arquivo_clientes.txt:21: dia de pagamento: 32, esperado de 1 a 31: a fatura nunca e "
        "emitida",
        "arquivo_clientes.txt:26: CPF: \"22222222222\" ja esta na linha 14: as buscas param no "
        "primeiro, e este so e achado se aquele for excluido"}},
      {"cnpj repetido",
       lojas_txt,
       "Loja\n111\nOutra\n111\n",
       {"arquivo_lojas.txt:4: CNPJ: \"111\" ja esta na linha 2: as buscas param na primeira, e "
        "esta nunca e achada"}},
  };
  for (const caso_mestre& c : casos) {
    AmbienteMemoria amb;
    preparar_mundo(amb, "");
    amb.criar(c.arquivo, c.conteudo);
    EXPECT_EQ(verificar(amb), c.achados) << c.nome;
  }
}

struct caso_preparo {
  const char* nome;
  std::function<void(AmbienteMemoria&)> preparar;
  std::vector<std::string> achados;
};

// Fails one operation of the environment on one file.
std::function<Status(AmbienteMemoria::Operacao, const std::string&)> falhar(
    AmbienteMemoria::Operacao qual, const std::string& nome, Etapa etapa, int erro) {
  return [=](AmbienteMemoria::Operacao op, const std::string& n) {
    return op == qual && n == nome ? Status::falha(etapa, erro) : Status::sucesso();
  };
}

// Every condition that stops the run from starting or from saving, with the
// reason, as the run would meet it.
TEST(VerificacaoDoPreparo, CadaCondicaoQueImpedeAExecucaoOuOSalvamento) {
  using Op = AmbienteMemoria::Operacao;
  auto sem = [](const char* nome) {
    return [nome](AmbienteMemoria& amb) { amb.arquivos.erase(nome); };
  };
  auto diretorio = [](const char* nome) {
    return [nome](AmbienteMemoria& amb) { amb.criar_diretorio(nome); };
  };
  const std::string nao_comeca = "; a execucao nao comeca";
  const std::string nao_salva = "; a execucao e desfeita no fim (estado 1) e nenhum arquivo muda";
  const std::vector<caso_preparo> casos = {
      {"sem roteiro",
       sem(entrada),
       {"arquivo_entrada.txt:0: nao pode ser lido: nao existe" + nao_comeca}},
      {"roteiro que e um diretorio",
       diretorio(entrada),
       {"arquivo_entrada.txt:0: nao pode ser lido: e um diretorio" + nao_comeca}},
      {"sem lojas",
       sem(lojas_txt),
       {"arquivo_lojas.txt:0: nao pode ser lido: nao existe" + nao_comeca}},
      {"sem pcf", sem(pcf_txt), {"arquivo_pcf.txt:0: nao pode ser lido: nao existe" + nao_comeca}},
      // A master file that cannot be read is not also one that cannot be saved.
      {"clientes que e um diretorio",
       diretorio(clientes_txt),
       {"arquivo_clientes.txt:0: nao pode ser lido: e um diretorio" + nao_comeca}},
      {"clientes sem permissao",
       [](AmbienteMemoria& amb) {
         amb.falha = falhar(Op::ler, clientes_txt, Etapa::abrir, EACCES);
       },
       {"arquivo_clientes.txt:0: nao pode ser lido: sem permissao" + nao_comeca}},
      {"registro de resultados que e um diretorio",
       diretorio(saida),
       {"arquivo_saida.txt:0: nao pode ser aberto para acrescentar: e um diretorio" + nao_comeca}},
      {"registro de resultados que nao abre para escrita",
       [](AmbienteMemoria& amb) {
         amb.falha = falhar(Op::verificar_anexo, saida, Etapa::abrir, EACCES);
       },
       {"arquivo_saida.txt:0: nao pode ser aberto para acrescentar: sem permissao" + nao_comeca}},
      {"sem ex-clientes",
       sem(ex_clientes),
       {"arquivo_ex_clientes.txt:0: nao pode ser aberto para leitura: nao existe; a execucao "
        "avisa e segue"}},
      {"ex-clientes que e um diretorio",
       diretorio(ex_clientes),
       {"arquivo_ex_clientes.txt:0: nao pode ser aberto para leitura: e um diretorio; a execucao "
        "avisa e segue"}},
      {"temporario de clientes que e um diretorio",
       diretorio("arquivo_clientes.txt.tmp"),
       {"arquivo_clientes.txt:0: nao podera ser regravado no fim: o temporario "
        "arquivo_clientes.txt.tmp e um diretorio" +
        nao_salva}},
      {"temporario de lojas que e um diretorio",
       diretorio("arquivo_lojas.txt.tmp"),
       {"arquivo_lojas.txt:0: nao podera ser regravado no fim: o temporario "
        "arquivo_lojas.txt.tmp e um diretorio" +
        nao_salva}},
      {"diretorio que nao deixa criar",
       [](AmbienteMemoria& amb) {
         amb.falha = falhar(Op::verificar_gravacao, lojas_txt, Etapa::renomear, EROFS);
       },
       {"arquivo_lojas.txt:0: nao podera ser regravado no fim: o diretorio nao deixa criar nem "
        "renomear arquivos (o sistema de arquivos e so de leitura)" +
        nao_salva}},
      {"link simbolico quebrado",
       [](AmbienteMemoria& amb) {
         amb.falha = falhar(Op::verificar_gravacao, clientes_txt, Etapa::abrir, ENOENT);
       },
       {"arquivo_clientes.txt:0: nao podera ser regravado no fim: e um link simbolico quebrado" +
        nao_salva}},
      // The lock and the journal: seen, never taken or changed.
      {"outra execucao em andamento",
       [](AmbienteMemoria& amb) { amb.outra_execucao = true; },
       {".:0: outra execucao esta em andamento neste diretorio: uma execucao agora seria "
        "recusada"}},
      {"diario de execucao interrompida antes da confirmacao",
       [](AmbienteMemoria& amb) {
         amb.diario_presente = true;
         amb.a_recuperar = recuperacao::desfeita;
       },
       {"crediario.diario:0: uma execucao anterior foi interrompida antes de confirmada: a "
        "proxima execucao a desfaz antes do seu roteiro"}},
      {"diario de execucao interrompida depois da confirmacao",
       [](AmbienteMemoria& amb) {
         amb.diario_presente = true;
         amb.a_recuperar = recuperacao::concluida;
       },
       {"crediario.diario:0: uma execucao anterior foi interrompida depois de confirmada: a "
        "proxima execucao a conclui antes do seu roteiro"}},
      {"diario danificado",
       [](AmbienteMemoria& amb) {
         amb.diario_presente = true;
         amb.a_recuperar = recuperacao::danificada;
         amb.linha_danificada = 4;
       },
       {"crediario.diario:4: o diario nao pode ser lido como seu formato diz: a execucao nao "
        "comeca (veja o que aconteceu, e remova-o ou restaure-o)"}},
      {"varios, em ordem de arquivo",
       [](AmbienteMemoria& amb) {
         amb.arquivos.clear();
         amb.criar_diretorio(saida);
       },
       {"arquivo_clientes.txt:0: nao pode ser lido: nao existe" + nao_comeca,
        "arquivo_entrada.txt:0: nao pode ser lido: nao existe" + nao_comeca,
        "arquivo_ex_clientes.txt:0: nao pode ser aberto para leitura: nao existe; a execucao "
        "avisa e segue",
        "arquivo_lojas.txt:0: nao pode ser lido: nao existe" + nao_comeca,
        "arquivo_pcf.txt:0: nao pode ser lido: nao existe" + nao_comeca,
        "arquivo_saida.txt:0: nao pode ser aberto para acrescentar: e um diretorio" + nao_comeca}},
  };
  for (const caso_preparo& c : casos) {
    AmbienteMemoria amb;
    preparar_mundo(amb, "");
    c.preparar(amb);
    EXPECT_EQ(verificar(amb), c.achados) << c.nome;
  }
}

// Under -C DIR every finding names its file as the caller reaches it.
TEST(Verificacao, ArquivosComOPrefixoDoDiretorio) {
  AmbienteMemoria amb;
  preparar_mundo(amb, "x\n");
  amb.arquivos.erase(pcf_txt);
  EXPECT_EQ(verificar(amb, "loja/"),
            (std::vector<std::string>{
                "loja/arquivo_entrada.txt:1: texto fora de bloco: \"x\", esperado um dia "
                "(*dd/mm/aaaa); o texto e pulado",
                "loja/arquivo_pcf.txt:0: nao pode ser lido: nao existe; a execucao nao comeca"}));
}

TEST(Verificacao, ConsoleEEstado) {
  AmbienteMemoria limpo;
  preparar_mundo(limpo, "*05/03/2009\n^\n");
  EXPECT_EQ(executar_verificacao(limpo), 0);
  EXPECT_EQ(limpo.saida_console, "");

  AmbienteMemoria sujo;
  preparar_mundo(sujo, "x\n");
  EXPECT_EQ(executar_verificacao(sujo), 1);
  EXPECT_EQ(sujo.saida_console,
            "arquivo_entrada.txt:1: texto fora de bloco: \"x\", esperado um dia (*dd/mm/aaaa); o "
            "texto e pulado\n");
  EXPECT_EQ(sujo.saida_diagnostico, "");
}

// --strict: with a finding, the findings on the standard error, status 1, and
// nothing changed (no result log created); with none, the run as usual.
TEST(Estrito, SoExecutaComAVerificacaoLimpa) {
  AmbienteMemoria sujo;
  preparar_mundo(sujo, "*05/03/2009\n-Cadastrar Loja\nLoja\n111\n-compra\n^\n");
  const auto antes = retrato(sujo);
  EXPECT_EQ(executar_estrito(sujo, "d/"), 1);
  EXPECT_EQ(retrato(sujo), antes);
  EXPECT_EQ(sujo.saida_console, "");
  EXPECT_EQ(sujo.saida_diagnostico,
            "crediario: d/arquivo_entrada.txt:5: operacao desconhecida \"compra\": difere de "
            "\"Compra\" nas maiusculas/minusculas; o bloco e pulado\n");

  AmbienteMemoria limpo;
  preparar_mundo(limpo, "*05/03/2009\n-Cadastrar Loja\nLoja\n111\n^\n");
  EXPECT_EQ(executar_estrito(limpo), 0);
  EXPECT_EQ(limpo.saida_console, "\n05/03/2009\n\n FIM DO EXPEDIENTE\n\nFIM DE OPERACOES\n");
  EXPECT_EQ(limpo.conteudo(lojas_txt), "Loja\n111\n");
  EXPECT_EQ(limpo.saida_diagnostico, "");
}

}  // namespace
}  // namespace crediario
