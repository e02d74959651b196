#pragma once
// The scan-preview hook: a scan job's thread hands over its pages and waits; the window lives on
// the GUI thread. The answer comes exactly once: the plan on upload, nothing on discard, on
// closing the window, after the time limit, when the job is stopped, and when the application
// quits. Thread-safe; the object itself belongs to the GUI thread.
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "SorvanePontivo/ScanVorschauFenster.h"
#include "SorvanePontivo/VorschauAntwort.h"

namespace pontivo {

class Journal;

class ScanVorschau : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds standardFrist{480'000};

  explicit ScanVorschau(Journal& journal, std::chrono::milliseconds frist = standardFrist, QObject* eltern = nullptr);
  ~ScanVorschau() override;

  // Called by a job's thread with the pages (JPEG bytes) in scan order; blocks until answered.
  // Nothing at once when no page decodes, after beenden(), or when called on the GUI thread
  // (waiting there would block the window it waits for).
  VorschauAntwort::Plan zeigen(const std::vector<std::string>& seiten, std::stop_token stopp);

  // Quit: answers every waiting job with nothing, closes the windows and refuses new previews.
  void beenden();

  // The open windows, oldest first (GUI thread).
  std::vector<ScanVorschauFenster*> fenster() const;

 private:
  struct Offen {
    std::shared_ptr<VorschauAntwort> antwort;
    QPointer<ScanVorschauFenster> fenster;
  };
  void oeffnen(const std::shared_ptr<VorschauAntwort>& antwort, const std::vector<std::string>& seiten);
  // The finishing step: the first answer counts; the window closes in any case.
  void abschliessen(const std::shared_ptr<VorschauAntwort>& antwort, VorschauAntwort::Plan plan);

  Journal& journal_;
  const std::chrono::milliseconds frist_;
  mutable std::mutex lock_;
  std::vector<Offen> offen_;  // guarded by lock_; windows only touched on the GUI thread
  bool beendet_ = false;      // guarded by lock_
};

}  // namespace pontivo
