// The atomic replacement of a master file, within the run's transaction: a
// temporary beside the file it replaces ("<target>.tmp", the target being
// the file a link leads to, so the link stays a link) receives the new
// content, is synced and closed; the rename over the target is the commit's
// (the journal's T record names the temporary before it exists, so an undo
// after a crash removes it). Nothing is visible under the file's name until
// the commit; a Gravacao given up before concluir(), or whose concluir()
// fails, leaves the old file whole and removes the temporary.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "armazem/basico.hpp"
#include "armazem/diario.hpp"
#include "armazem/digesto.hpp"
#include "armazem/transacao.hpp"
#include "platform/chamadas.hpp"
#include "platform/status.hpp"
#include "records/porta.hpp"

namespace crediario {

class Gravacao : public escrita_de_mestre {
 public:
  // `fd` the temporary's, or -1 until tomar() hands it over.
  Gravacao(Chamadas& c, std::string mestre, std::string temporario, int fd,
           std::vector<registro_diario>& depois);
  void tomar(int fd);
  ~Gravacao();
  Gravacao(const Gravacao&) = delete;
  Gravacao& operator=(const Gravacao&) = delete;

  Status escrever(std::string_view bytes) override;
  // The temporary written whole, synced and closed; its identity goes to the
  // commit's batch (a D record).
  Status concluir() override;

 private:
  void descarregar();
  void abandonar();

  Chamadas& c_;
  std::string mestre_;
  std::string temporario_;
  int fd_;
  std::vector<registro_diario>& depois_;
  std::string buffer_;
  digesto digesto_;  // of every byte written, for the D record
  Status estado_ = Status::sucesso();
  bool entregue_ = false;  // handed to the commit
};

// Starts the replacement of the master `nome`: journals its temporary,
// removes a temporary an earlier crash left, and creates the new one (a
// file of the run, with the old file's permission bits). A dangling link, or
// a target that is not a regular file, is never replaced.
Status iniciar_gravacao(Chamadas& c, Transacao& transacao, std::set<identidade>& proprios,
                        std::vector<registro_diario>& depois, const std::string& nome,
                        std::unique_ptr<Gravacao>& gravacao);

// Whether the save could replace `nome`, creating and changing nothing: the
// target (a link resolved as the save resolves it) is a regular file or
// absent; its temporary is absent or something the save can remove (a
// directory there stops it); the directory allows creating and renaming
// files. A failure's etapa says what stops it: abrir the target, remover the
// temporary, renomear the directory.
Status verificar_gravacao(Chamadas& c, const std::string& nome);

}  // namespace crediario
