/*
 * Backs the rehearsal's port: statement files are only planned, and master file content is counted
 * and dropped.
 */
#include "driver/ensaio.hpp"

namespace crediario {

namespace {

class escrita_contada : public escrita_de_mestre {
 public:
  explicit escrita_contada(std::uint64_t& total) : total_(total) {}
  Status escrever(std::string_view bytes) override {
    total_ += bytes.size();
    return Status::sucesso();
  }
  Status concluir() override { return Status::sucesso(); }

 private:
  std::uint64_t& total_;
};

}  // namespace

porta_do_ensaio::porta_do_ensaio(Ambiente& ambiente) : amb_(ambiente) {
  amb_.faturas().so_planejar();
}

Status porta_do_ensaio::gravar_mestre(const std::string&,
                                      std::unique_ptr<escrita_de_mestre>& escrita) {
  // Each save gets a new writer on the same counter, so the total spans all saves; the writer
  // refers to this port's member and must not outlive it.
  escrita = std::make_unique<escrita_contada>(bytes_dos_mestres_);
  return Status::sucesso();
}

}  // namespace crediario
