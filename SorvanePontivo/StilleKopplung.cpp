/*
 * Runs a blocking attempt on a worker thread and passes its result back to the object's own thread
 * by a queued call. There a stateless function maps outcome, browser flag and attempt number to
 * the next step. A retry re-enters through starten, so the count travels in the arguments, not in
 * the object.
 */
#include "SorvanePontivo/StilleKopplung.h"

#include <QPointer>

#include "QuenorKern/config/Texte.h"

namespace pontivo {

StilleFolge stilleFolge(StilleAusgang ausgang, bool browser, int versuch) {
  switch (ausgang) {
    case StilleAusgang::gekoppelt:
      return {StilleFolge::Art::melden, 0};
    case StilleAusgang::nichtMoeglich:
      // Attempts 1 and 2 lead to 2 and 3; an impossible third one is treated like a refusal.
      if (versuch <= 2) return {StilleFolge::Art::wiederholen, versuch + 1};
      [[fallthrough]];
    case StilleAusgang::abgelehnt:
      return {browser ? StilleFolge::Art::interaktiv : StilleFolge::Art::nichts, 0};
  }
  return {};
}

StilleKopplung::StilleKopplung(Handlungen h, QObject* eltern) : QObject(eltern), h_(std::move(h)) {}

StilleKopplung::~StilleKopplung() {
  faden_.request_stop();
  if (faden_.joinable()) faden_.join();
}

void StilleKopplung::starten(const std::string& base, bool browser, int versuch) {
  if (faden_.joinable()) faden_.join();  // the previous attempt has ended (it posted its result)
  faden_ = std::jthread([this, base, browser, versuch](std::stop_token stopp) {
    StilleVersuch v = h_.versuchen ? h_.versuchen(base, stopp) : StilleVersuch{};
    // The stop comes from the destructor, which is waiting in join, so the result is dropped.
    if (stopp.stop_requested()) return;
    QMetaObject::invokeMethod(this, [this, base, browser, versuch, v] { auswerten(base, browser, versuch, v); },
                              Qt::QueuedConnection);
  });
}

void StilleKopplung::auswerten(const std::string& base, bool browser, int versuch, const StilleVersuch& v) {
  const StilleFolge folge = stilleFolge(v.ausgang, browser, versuch);
  switch (folge.art) {
    case StilleFolge::Art::melden:
      if (h_.melden) h_.melden(Texte::t("kopp.firmaGekoppelt", {v.eintrag ? v.eintrag->base : base}));
      break;
    case StilleFolge::Art::interaktiv:
      if (h_.vormerken) h_.vormerken(base);
      if (h_.interaktiv) h_.interaktiv(base);
      break;
    case StilleFolge::Art::wiederholen:
      if (h_.spaeter) {
        // The delayed call may outlive this object; the QPointer is null by then and the retry
        // lapses.
        h_.spaeter(pause, [selbst = QPointer<StilleKopplung>(this), base, browser, n = folge.naechsterVersuch] {
          if (selbst) selbst->starten(base, browser, n);
        });
      }
      break;
    case StilleFolge::Art::nichts:
      break;
  }
}

}  // namespace pontivo
