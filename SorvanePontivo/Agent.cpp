#include "SorvanePontivo/Agent.h"

#include <QApplication>
#include <QStyleHints>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "QuenorKern/Speicher.h"
#include "QuenorKern/config/OrdnerSperre.h"
#include "QuenorKern/config/Texte.h"
#include "SorvanePontivo/Anzeige.h"
#include "SorvanePontivo/Kennzeichen.h"
#include "SorvanePontivo/SignalBruecke.h"

namespace pontivo {

namespace {

QtMessageHandler qtBisher = nullptr;

// Two notices Qt gives on a start without a display or without a runtime folder: the folder Qt
// would use for its own sockets, and the offscreen platform lacking a tray signal of X11. Neither
// names anything an administrator could act on; every other message goes where Qt sends it.
void qtHinweis(QtMsgType art, const QMessageLogContext& ort, const QString& text) {
  if (art == QtWarningMsg && (text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
                              text.contains(QLatin1String("No such signal QPlatformNativeInterface::systemTrayWindowChanged"))))
    return;
  if (qtBisher) qtBisher(art, ort, text);
}

void qtHinweiseFiltern() { qtBisher = qInstallMessageHandler(qtHinweis); }

}  // namespace

int agentAusfuehren(int argc, char** argv, Orte orte, Anwendung::Optionen optionen) {
  Speicher::einrichten();
  // One agent per state folder, whatever its runtime folder or session: a second one ends here,
  // before it reads settings or writes a log line. The lock is held until the process ends.
  static OrdnerSperre sperre(orte.supportOrdner());
  switch (sperre.ergebnis()) {
    case OrdnerSperre::Ergebnis::gesichert:
      break;
    case OrdnerSperre::Ergebnis::besetzt:
      std::cerr << Texte::produkt() << ": " << sperre.meldung() << std::endl;
      return 0;
    case OrdnerSperre::Ergebnis::unmoeglich: {
      // Without the lock no job file is touched; the agent still starts, so that the menu, a
      // notice and the log tell the user why it serves no jobs.
      std::cerr << Texte::produkt() << ": " << sperre.meldung() << "; keine Aufträge" << std::endl;
      optionen.kernFabrik = [grund = sperre.meldung()](const KernBauteile&) -> std::unique_ptr<AnwendungsKern> {
        throw std::runtime_error(grund);
      };
      break;
    }
  }

  // No desktop (a print station, an SSH session): draw offscreen and keep serving.
  if (const auto plattform = ohneAnzeigePlattform([](const char* n) { return std::getenv(n); })) {
    ::setenv("QT_QPA_PLATFORM", plattform->c_str(), 1);
    optionen.plattformHinweis = "Keine Anzeige gefunden, Qt-Plattform " + *plattform;
    optionen.ohneAnzeige = true;
  }

  qtHinweiseFiltern();
  QApplication app(argc, argv);
  anwendungKennzeichnen();
  QApplication::setQuitOnLastWindowClosed(false);
  // Offscreen nobody sees a text cursor blink; its timer would wake the agent twice a second for as
  // long as a question (the server address of a first start) waits in a window.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) QGuiApplication::styleHints()->setCursorFlashTime(0);

  Anwendung anwendung(std::move(orte), std::move(optionen));
  // Logout, systemd, Ctrl-C: stop the core (bounded), answer open previews, leave the loop.
  SignalBruecke signale([&](int) {
    anwendung.beenden();
    QApplication::quit();
  });
  anwendung.hochfahren();
  const int status = app.exec();
  anwendung.beenden();
  return status;
}

}  // namespace pontivo
