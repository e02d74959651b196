/*
 * Lets a job's thread wait for an answer that is given on the GUI thread. zeigen() registers an
 * entry in offen_, queues oeffnen() to this object's thread and blocks. Upload, discard, time
 * limit, stop and quit all end in abschliessen(), which gives the answer, takes the entry out
 * under the lock and closes the window. A later ending finds the entry gone and does nothing more,
 * so the endings may come in any order.
 */
#include "SorvanePontivo/ScanVorschau.h"

#include <QThread>
#include <QTimer>
#include <algorithm>

#include "QuenorKern/config/Journal.h"

namespace pontivo {

namespace {

constexpr int vorschauKante = 360;  // pixels; tiles are 140 × 170 points, sharp at 2×

}  // namespace

ScanVorschau::ScanVorschau(Journal& journal, std::chrono::milliseconds frist, QObject* eltern)
    : QObject(eltern), journal_(journal), frist_(frist) {}

ScanVorschau::~ScanVorschau() { beenden(); }

VorschauAntwort::Plan ScanVorschau::zeigen(const std::vector<std::string>& seiten, std::stop_token stopp) {
  if (QThread::currentThread() == thread()) {
    journal_.fehler("Scan-Vorschau auf dem Hauptfaden aufgerufen; Scan verworfen");
    return std::nullopt;
  }
  auto antwort = std::make_shared<VorschauAntwort>();
  {
    std::scoped_lock sperre(lock_);
    // Checked under the lock that beenden() sets it under: an entry is either in the copy made
    // there or refused here, so no job is left waiting after quit.
    if (beendet_) return std::nullopt;
    offen_.push_back({antwort, nullptr});
  }
  QMetaObject::invokeMethod(this, [this, antwort, seiten] { oeffnen(antwort, seiten); }, Qt::QueuedConnection);
  auto plan = antwort->warten(stopp);
  // Stopped (or answered) from here: make sure the window goes away as well.
  QMetaObject::invokeMethod(this, [this, antwort] { abschliessen(antwort, std::nullopt); }, Qt::QueuedConnection);
  return plan;
}

void ScanVorschau::oeffnen(const std::shared_ptr<VorschauAntwort>& antwort, const std::vector<std::string>& seiten) {
  if (antwort->gegeben()) {
    abschliessen(antwort, std::nullopt);
    return;
  }
  std::map<int, QImage> bilder;
  for (std::size_t i = 0; i < seiten.size(); ++i) {
    QImage bild = vorschauBild(seiten[i], vorschauKante);
    if (!bild.isNull()) bilder.emplace(static_cast<int>(i), std::move(bild));
  }
  if (bilder.empty()) {
    abschliessen(antwort, std::nullopt);
    return;
  }
  auto* f = new ScanVorschauFenster(std::move(bilder), [this, antwort](VorschauAntwort::Plan plan) {
    abschliessen(antwort, std::move(plan));
  });
  // The window has no parent and deletes itself on closing; the QPointer in its entry then turns
  // null.
  f->setAttribute(Qt::WA_DeleteOnClose);
  {
    std::scoped_lock sperre(lock_);
    const auto it = std::find_if(offen_.begin(), offen_.end(), [&](const Offen& o) { return o.antwort == antwort; });
    if (it == offen_.end()) {  // finished between the check above and now
      f->stillSchliessen();
      return;
    }
    it->fenster = f;
  }
  f->show();
  f->raise();
  f->activateWindow();
  // Never cancelled: after an earlier ending it finds nothing to do.
  QTimer::singleShot(frist_, this, [this, antwort] { abschliessen(antwort, std::nullopt); });
}

void ScanVorschau::abschliessen(const std::shared_ptr<VorschauAntwort>& antwort, VorschauAntwort::Plan plan) {
  antwort->geben(std::move(plan));
  QPointer<ScanVorschauFenster> f;
  {
    std::scoped_lock sperre(lock_);
    const auto it = std::find_if(offen_.begin(), offen_.end(), [&](const Offen& o) { return o.antwort == antwort; });
    if (it == offen_.end()) return;
    f = it->fenster;
    offen_.erase(it);
  }
  // Closed only after lock_ is released: closing runs window code, and the mutex must not be taken
  // twice by one thread.
  if (f) f->stillSchliessen();
}

void ScanVorschau::beenden() {
  std::vector<Offen> alle;
  {
    std::scoped_lock sperre(lock_);
    beendet_ = true;
    // A copy, because abschliessen() takes the lock itself and erases from offen_ while the loop
    // below runs.
    alle = offen_;
  }
  for (const Offen& o : alle) abschliessen(o.antwort, std::nullopt);
}

std::vector<ScanVorschauFenster*> ScanVorschau::fenster() const {
  std::scoped_lock sperre(lock_);
  std::vector<ScanVorschauFenster*> f;
  for (const Offen& o : offen_) {
    if (o.fenster) f.push_back(o.fenster.data());
  }
  return f;
}

}  // namespace pontivo
