#pragma once
// Blocking work of the windows (the network, the keyring, devices) off the GUI thread. Each job
// runs on a thread of its own; its follow-up runs afterwards on the context object's thread.
// `beenden` asks every job to stop and waits for them; later jobs are refused. The context must
// outlive this object (it is usually the owner). Starting and ending: the context's thread only.
#include <QObject>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

namespace pontivo {

class Hintergrund {
 public:
  explicit Hintergrund(QObject* kontext) : kontext_(kontext) {}
  ~Hintergrund() { beenden(); }
  Hintergrund(const Hintergrund&) = delete;
  Hintergrund& operator=(const Hintergrund&) = delete;

  // False after beenden (nothing runs).
  bool starten(std::function<void(std::stop_token)> arbeit, std::function<void()> danach = {});
  void beenden();
  // Jobs started and not yet finished.
  std::size_t laufend() const;

 private:
  struct Auftrag {
    std::shared_ptr<std::atomic<bool>> fertig = std::make_shared<std::atomic<bool>>(false);
    std::jthread faden;
  };
  void aufraeumen();

  QObject* kontext_;
  std::list<Auftrag> auftraege_;
  bool beendet_ = false;
};

}  // namespace pontivo
