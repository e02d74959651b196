#pragma once
// A growing pause between attempts that keep failing: the first pause, doubled after every use up
// to a limit, back to the first after a success. Every pause gets random extra, so a fleet of
// agents that lost the same server at the same moment does not come back in lock-step. Below the
// limit the extra lengthens the pause by up to a fifth, but never past the limit: no pause below
// the limit is shortened. At the limit it shortens the pause by up to a fifth instead (48 to 60 s
// for a limit of 60 s): no pause is longer than the limit.
//
// Not thread-safe: one owner uses it. The random source is copied in; the default one is seeded
// from the system's random device, so every process draws differently.
#include <chrono>
#include <functional>

namespace pontivo {

class Rueckzug {
 public:
  // Uniform numbers in [0, 1).
  using Zufall = std::function<double()>;
  static Zufall zufall();

  Rueckzug(std::chrono::milliseconds erste, std::chrono::milliseconds laengste, Zufall zufall = Rueckzug::zufall());

  // The pause to wait now; the next one doubles.
  std::chrono::milliseconds naechste();
  void zuruecksetzen();

 private:
  std::chrono::milliseconds erste_;
  std::chrono::milliseconds laengste_;
  std::chrono::milliseconds nominal_;
  Zufall zufall_;
};

}  // namespace pontivo
