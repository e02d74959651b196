#include "QuenorKern/jobs/Rueckzug.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace pontivo {

namespace {
constexpr double streuung = 0.2;
}

Rueckzug::Zufall Rueckzug::zufall() {
  auto quelle = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [quelle] {
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(*quelle);
    return std::min(u, std::nextafter(1.0, 0.0));  // some libraries round up to 1.0
  };
}

Rueckzug::Rueckzug(std::chrono::milliseconds erste, std::chrono::milliseconds laengste, Zufall zufall)
    : erste_(erste), laengste_(std::max(erste, laengste)), nominal_(erste), zufall_(zufall ? std::move(zufall) : Rueckzug::zufall()) {}

std::chrono::milliseconds Rueckzug::naechste() {
  const std::chrono::milliseconds pause = nominal_;
  nominal_ = std::min(nominal_ * 2, laengste_);
  const double u = std::clamp(zufall_(), 0.0, 1.0);
  auto anteil = [u](std::chrono::milliseconds spanne) {
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(static_cast<double>(spanne.count()) * u));
  };
  const auto fuenftel = std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      static_cast<double>(pause.count()) * streuung));
  // Both are promises: below the limit the extra spreads over what is left up to it; at the limit
  // it spreads below.
  if (pause < laengste_) return pause + anteil(std::min(fuenftel, laengste_ - pause));
  return pause - anteil(fuenftel);
}

void Rueckzug::zuruecksetzen() { nominal_ = erste_; }

}  // namespace pontivo
