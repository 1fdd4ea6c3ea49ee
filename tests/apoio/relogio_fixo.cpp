// Preloaded (LD_PRELOAD) into the real binary by the crash tests: time()
// always gives the seconds in CREDIARIO_RELOGIO (1300000000 without it), so
// that the card numbers of a run's registrations are the same in every run
// and whole directories can be compared byte for byte.
#include <cstdlib>
#include <ctime>

extern "C" std::time_t time(std::time_t* t) {
  static const std::time_t fixo = [] {
    const char* v = std::getenv("CREDIARIO_RELOGIO");
    return v != nullptr ? static_cast<std::time_t>(std::atoll(v)) : std::time_t{1300000000};
  }();
  if (t != nullptr) *t = fixo;
  return fixo;
}
