#pragma once
// Silent pairing of a company computer at first start: up to three attempts 30 s apart, counted
// from the end of the previous one; a refusal, or a third impossible attempt, falls back to the
// interactive pairing when the browser may be opened. The attempt itself blocks on the network, so
// it runs on a thread of its own; everything else happens on the GUI thread.
#include <QObject>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "QuenorKern/pairing/KopplungEintrag.h"

namespace pontivo {

enum class StilleAusgang { gekoppelt, abgelehnt, nichtMoeglich };

struct StilleVersuch {
  StilleAusgang ausgang = StilleAusgang::nichtMoeglich;
  std::optional<KopplungEintrag> eintrag;  // with gekoppelt
};

// What follows one attempt.
struct StilleFolge {
  enum class Art { melden, interaktiv, wiederholen, nichts } art = Art::nichts;
  int naechsterVersuch = 0;  // with wiederholen
};
StilleFolge stilleFolge(StilleAusgang ausgang, bool browser, int versuch);

class StilleKopplung : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds pause{30'000};

  struct Handlungen {
    // One attempt for the base; blocks, returns promptly when stop is requested.
    std::function<StilleVersuch(const std::string& base, std::stop_token stopp)> versuchen;
    std::function<void(const std::string& text)> melden;
    std::function<void(const std::string& base)> vormerken;
    std::function<void(const std::string& base)> interaktiv;
    // Runs the function on the GUI thread after the pause (a single-shot timer in the application).
    std::function<void(std::chrono::milliseconds, std::function<void()>)> spaeter;
  };

  explicit StilleKopplung(Handlungen h, QObject* eltern = nullptr);
  ~StilleKopplung() override;  // stops a running attempt and waits for it

  void starten(const std::string& base, bool browser, int versuch = 1);

 private:
  void auswerten(const std::string& base, bool browser, int versuch, const StilleVersuch& v);

  Handlungen h_;
  std::jthread faden_;  // the running attempt, if any
};

}  // namespace pontivo
