/*
 * Builds hints for a refused operation: when the refusal says that a client or a store does not
 * exist, it looks for registered ones close to the value that was read. pista picks the search
 * from the words of the message, then passes the matching fields to pista_do_cpf or pista_do_cnpj
 * and joins what they return. The CPF search recomputes the check digits and tries each one-digit
 * change; the CNPJ search compares digits alone, through an index the object keeps between calls.
 * An empty text means no hint.
 */
#include "driver/pistas.hpp"

#include <cctype>
#include <vector>

#include "records/achados.hpp"
#include "records/regras.hpp"

namespace crediario {

namespace {

std::string so_digitos(std::string_view texto) {
  std::string d;
  for (char c : texto) {
    if (c >= '0' && c <= '9') d += c;
  }
  return d;
}

// A value as the block gave it, without the line feed a short line keeps.
std::string_view sem_fim_de_linha(std::string_view texto) {
  return texto.substr(0, texto.find_first_of(std::string_view("\r\n", 2)));
}

}  // namespace

std::string digitos_verificadores(std::string_view cpf) {
  if (!digitos(cpf, 11)) return {};
  // The first digit weighs the nine digits 10 down to 2, the second the ten
  // (the first check digit among them) 11 down to 2.
  int d[10] = {};
  for (std::size_t i = 0; i < 9; ++i) d[i] = cpf[i] - '0';
  auto digito = [&](std::size_t n) {
    int soma = 0;
    for (std::size_t i = 0; i < n; ++i) soma += d[i] * static_cast<int>(n + 1 - i);
    // For 123456789 the first weighted sum is 210, and 2100 % 11 is 10, which the last % 10 turns
    // into 0; the second sum is 255, and 2550 % 11 is 9: the check digits are "09".
    return soma * 10 % 11 % 10;
  };
  // The second digit's sum reads d[9], so the first must be stored before digito(10) runs.
  d[9] = digito(9);
  const char texto[2] = {static_cast<char>('0' + d[9]), static_cast<char>('0' + digito(10))};
  return std::string(texto, 2);
}

std::string cnpj_pontuado(std::string_view d) {
  if (!digitos(d, 14)) return {};
  // Fourteen digits and four separators fill the 18 bytes exactly.
  char r[18];
  std::size_t k = 0;
  for (std::size_t i = 0; i < 14; ++i) {
    if (i == 2 || i == 5) r[k++] = '.';
    if (i == 8) r[k++] = '/';
    if (i == 12) r[k++] = '-';
    r[k++] = d[i];
  }
  return std::string(r, k);
}

std::string pistas_de_recusa::pista_do_cpf(std::string_view cpf,
                                           const registro_clientes& clientes) const {
  if (cpf.empty() || clientes.buscar(cpf) != nenhum_cliente) return {};
  std::vector<std::string> partes;
  if (const std::string dv = digitos_verificadores(cpf); !dv.empty() && dv != cpf.substr(9)) {
    partes.push_back("os digitos verificadores do CPF " + std::string(cpf) + " nao conferem (" +
                     std::string(cpf.substr(0, 9)) + " pede " + dv + ")");
  }
  // The registered CPFs one digit away: 99 lookups.
  std::vector<id_cliente> perto;
  if (digitos(cpf, 11)) {
    std::string outro(cpf);
    // The limit is tested only between positions, so one position can still push several past it;
    // the text below therefore says "mais de 3" instead of a count.
    for (std::size_t i = 0; i < outro.size() && perto.size() <= 3; ++i) {
      const char original = outro[i];
      for (char d = '0'; d <= '9'; ++d) {
        if (d == original) continue;
        outro[i] = d;
        if (const id_cliente id = clientes.buscar(outro); id != nenhum_cliente) perto.push_back(id);
      }
      // Put back, so that the next position again differs from the CPF in one digit only.
      outro[i] = original;
    }
  }
  if (perto.size() == 1) {
    const crediario::clientes& c = clientes[perto[0]];
    partes.push_back("o CPF " + std::string(cpf) + " difere em um digito do cliente " +
                     std::string(c.chave()) + " (" + std::string(sem_fim_de_linha(c.nome)) + ")");
  } else if (perto.size() > 1) {
    std::string lista;
    for (std::size_t k = 0; k < perto.size() && k < 3; ++k) {
      if (k > 0) lista += ", ";
      lista += std::string(clientes[perto[k]].chave());
    }
    partes.push_back("o CPF " + std::string(cpf) + " difere em um digito de " +
                     (perto.size() > 3 ? std::string("mais de 3") : std::to_string(perto.size())) +
                     " clientes (" + lista + (perto.size() > 3 ? ", ..." : "") + ")");
  }
  std::string r;
  for (const std::string& p : partes) {
    if (!r.empty()) r += "; ";
    r += p;
  }
  return r;
}

std::string pistas_de_recusa::pista_do_cnpj(std::string_view cnpj, const registro_lojas& lojas) {
  if (cnpj.empty() || lojas.contem(cnpj)) return {};
  const auto& itens = lojas.itens();
  // Indexes only the stores added since the last call, which relies on the registry keeping its
  // order. When two stores share the same digits, emplace keeps the first.
  for (; lojas_vistas_ < itens.size(); ++lojas_vistas_) {
    por_digitos_.emplace(so_digitos(itens[lojas_vistas_].cnpj), lojas_vistas_);
  }
  const std::string digitos_do_texto = so_digitos(cnpj);
  // Without this, a text with no digits would match a store whose CNPJ has none either.
  if (digitos_do_texto.empty()) return {};
  const auto achada = por_digitos_.find(digitos_do_texto);
  if (achada == por_digitos_.end()) return {};
  const crediario::lojas& loja = itens[achada->second];
  // Equal sizes mean that no character was dropped: the text was digits alone.
  const bool so_digitos_no_texto = digitos_do_texto.size() == cnpj.size();
  return "o CNPJ " + citar(cnpj) + " e o da loja " + std::string(loja.cnpj) + " (" +
         std::string(loja.nome) + ")" +
         (so_digitos_no_texto ? " sem a pontuacao" : " com outra pontuacao") +
         ": a busca compara o texto inteiro";
}

std::string pistas_de_recusa::pista(std::string_view mensagem, std::span<const campo_lido> lidos,
                                    const registro_clientes& clientes,
                                    const registro_lojas& lojas) {
  std::string m;
  // The cast keeps tolower defined for bytes above 0x7F, which a signed char makes negative.
  for (char c : mensagem) m += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool nao_existe =
      m.find("inexistente") != std::string::npos || m.find("nao existente") != std::string::npos;
  const bool cliente = nao_existe && m.find("cliente") != std::string::npos;
  const bool loja = nao_existe && m.find("loja") != std::string::npos;
  std::string r;
  auto juntar = [&](const std::string& p) {
    if (p.empty()) return;
    if (!r.empty()) r += "; ";
    r += p;
  };
  for (const campo_lido& l : lidos) {
    if (l.declaracao == nullptr) continue;
    if (l.declaracao->tipo == tipo_campo::cpf) {
      if (!cliente) continue;
      juntar(pista_do_cpf(sem_fim_de_linha(l.texto), clientes));
    } else if (loja && l.declaracao->tipo == tipo_campo::texto_loja &&
               l.declaracao->nome == "CNPJ") {
      juntar(pista_do_cnpj(l.texto, lojas));
    }
  }
  return r;
}

}  // namespace crediario
