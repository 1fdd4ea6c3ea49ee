// crediario: the batch run of a store credit card, in the working directory.
#include "driver/operacao.hpp"
#include "platform/ambiente_posix.hpp"

int main() {
  crediario::AmbientePosix ambiente;
  return crediario::open_arquivos(ambiente);
}
