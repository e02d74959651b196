#include "SorvanePontivo/Hintergrund.h"

#include <QMetaObject>
#include <algorithm>

namespace pontivo {

bool Hintergrund::starten(std::function<void(std::stop_token)> arbeit, std::function<void()> danach) {
  aufraeumen();
  if (beendet_) return false;
  Auftrag& a = auftraege_.emplace_back();
  a.faden = std::jthread([kontext = kontext_, fertig = a.fertig, arbeit = std::move(arbeit),
                          danach = std::move(danach)](std::stop_token stopp) {
    try {
      arbeit(stopp);
    } catch (...) {
      // The jobs report through their follow-up; an escaped error must not end the process.
    }
    // The context lives until beenden() has joined this thread; an event for it that is still
    // queued when it goes is dropped by Qt.
    if (danach) QMetaObject::invokeMethod(kontext, danach, Qt::QueuedConnection);
    fertig->store(true);
  });
  return true;
}

void Hintergrund::beenden() {
  beendet_ = true;
  for (auto& a : auftraege_) a.faden.request_stop();
  auftraege_.clear();  // joins
}

std::size_t Hintergrund::laufend() const {
  return static_cast<std::size_t>(
      std::count_if(auftraege_.begin(), auftraege_.end(), [](const Auftrag& a) { return !a.fertig->load(); }));
}

void Hintergrund::aufraeumen() {
  // Finished threads are joined here, so the list does not grow with every job.
  auftraege_.remove_if([](const Auftrag& a) { return a.fertig->load(); });
}

}  // namespace pontivo
