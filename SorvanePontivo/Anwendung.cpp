#include "SorvanePontivo/Anwendung.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QMetaObject>
#include <QScreen>
#include <iostream>

#include "BuildInfo.h"
#include "UpdateHerausgeber.h"
#include "QuenorGeraete/CupsDruck.h"
#include "QuenorGeraete/DebPaketWerkzeuge.h"
#include "QuenorGeraete/SaneScanDienst.h"
#include "QuenorGeraete/OcrHelfer.h"
#include "QuenorKern/config/BenutzerKonfig.h"
#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/KonfigAnzeige.h"
#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/PvConfig.h"
#include "QuenorKern/config/Texte.h"
#include "QuenorKern/odoo/CurlTransport.h"
#include "QuenorKern/odoo/SecretSpeicher.h"
#include "SorvanePontivo/AktualisiertAuf.h"
#include "SorvanePontivo/Autostart.h"
#include "SorvanePontivo/DateiAnzeige.h"
#include "SorvanePontivo/Dialoge.h"
#include "SorvanePontivo/EinstellungenFenster.h"
#include "SorvanePontivo/Hintergrund.h"
#include "QuenorKern/pairing/AutoKopplungsMerker.h"
#include "QuenorKern/pairing/GeraeteName.h"
#include "QuenorKern/pairing/KopplungsListe.h"
#include "SorvanePontivo/Kennzeichen.h"
#include "SorvanePontivo/Kommandozeile.h"
#include "SorvanePontivo/Meldungsdienst.h"
#include "SorvanePontivo/MenueTests.h"
#include "SorvanePontivo/ProgrammWechsel.h"
#include "SorvanePontivo/Modell.h"
#include "SorvanePontivo/QtUebersetzung.h"
#include "SorvanePontivo/ScanVorschau.h"
#include "SorvanePontivo/StatusMenue.h"
#include "SorvanePontivo/TraySymbol.h"
#include "SorvanePontivo/UpdateInstallation.h"

namespace pontivo {

namespace {
// How long quitting waits for the runs to end before the process goes anyway.
constexpr std::chrono::milliseconds stoppGrenze{5000};

// Where a test's PDF is offered for saving: the documents folder, or home when it does not exist.
std::optional<std::filesystem::path> ablageOrdner() {
  if (auto d = dokumentenOrdner(); d && std::filesystem::is_directory(*d)) return d;
  return std::filesystem::path(QDir::homePath().toStdString());
}

// Shown, centred on first showing, in front and active.
void nachVorn(QWidget* fenster, bool zentrieren) {
  if (zentrieren) {
    fenster->adjustSize();
    if (QScreen* schirm = fenster->screen())
      fenster->move(schirm->availableGeometry().center() - fenster->rect().center());
  }
  fenster->show();
  fenster->raise();
  fenster->activateWindow();
}
}  // namespace

void erstStartAusfuehren(const ErstStart& erst, const ErstStartLage& lage, const ErstStartHandlungen& tun) {
  switch (erst.art) {
    case ErstStart::Art::nichtNoetig:
      return;
    case ErstStart::Art::eingabeNoetig:
      if (lage.ohneAnzeige)
        tun.ohneAnzeige();
      else
        tun.interaktiv(std::nullopt);
      return;
    case ErstStart::Art::adresseVorgegeben:
      break;
  }
  // Without a display only the silent pairing can work: questions and the browser reach nobody,
  // and a preset server must not be marked as declined because nobody answered.
  if (lage.ohneAnzeige) {
    if (lage.rolloutKey && lage.stilleErlaubt && !lage.ausPvConfig)
      tun.still(erst.basis, erst.browserOeffnen);
    else
      tun.ohneAnzeige();
    return;
  }
  // A server from the preset-server file is only used once the user agreed; a declined one is
  // marked so the question is not asked again.
  if (erst.browserOeffnen && lage.ausPvConfig && !tun.bestaetigen(erst.basis)) {
    tun.vormerken(erst.basis);
    return;
  }
  if (lage.rolloutKey && lage.stilleErlaubt) {
    tun.still(erst.basis, erst.browserOeffnen);
    return;
  }
  if (erst.browserOeffnen) {
    tun.vormerken(erst.basis);
    tun.interaktiv(erst.basis);
  }
}

ErstStart kernStarten(AnwendungsKern& kern, std::shared_ptr<OcrDienst> ocr, AnwendungsKern::VorschauHaken haken) {
  kern.setzeOcrDienst(std::move(ocr));
  kern.setzeScanVorschau(std::move(haken));
  kern.starten();
  return kern.ersteinrichtung();
}

Anwendung::Anwendung(Orte orte, Optionen optionen, QObject* eltern)
    : QObject(eltern), orte_(std::move(orte)), optionen_(std::move(optionen)),
      hintergrund_(std::make_unique<Hintergrund>(this)) {}

Anwendung::~Anwendung() {
  beenden();
  // The windows refer to the model, which goes with this object's children.
  delete einstellungen_.data();
  delete info_.data();
}

EinstellungenFenster* Anwendung::einstellungenFenster() const { return einstellungen_; }
Modell* Anwendung::modell() const { return modell_; }

void Anwendung::hochfahren() {
  Journal& journal = Journal::gemeinsam();
  version_ = build::version;

  // Configuration, preset server, language, log.
  konfig_ = Konfiguration::system(orte_);
  const auto vorgabeDateien = PvConfig::pruefen(PvConfig::suchOrte(orte_));
  if (auto server = PvConfig::gewaehlt(vorgabeDateien)) konfig_->setzePvConfigServer({*server});
  Texte::setzeSprache(konfig_->sprache());
  produktnamenZeigen();
  journal.setzeStufe(konfig_->logStufe());
  journal.festlegen(orte_.logDatei());
  journal.info("Start " + Texte::produkt() + " " + version_ + " (" + build::nummer + ")");
  if (!optionen_.plattformHinweis.empty()) journal.info(optionen_.plattformHinweis);
  if (!qtUebersetzungLaden(Texte::aktiv())) journal.info("Qt-Übersetzung für \"" + Texte::aktiv() + "\" fehlt");
  // A file that does not count takes its settings with it, and an ignored value its setting; the
  // administrator must learn why.
  for (const auto& zeile : KonfigAnzeige::ignorierteDateien(*konfig_, vorgabeDateien))
    journal.fehler("Einstellungen ignoriert: " + zeile);
  for (const auto& zeile : KonfigAnzeige::ignorierteWerte(*konfig_)) journal.fehler("Einstellungen ignoriert: " + zeile);

  // Core services, one of each for the whole process.
  KernBauteile teile;
  teile.konfig = konfig_;
  std::weak_ptr<Konfiguration> konfigSchwach = konfig_;
  teile.druck = std::make_shared<CupsDruck>(
      [konfigSchwach]() -> std::optional<RohdruckKonfig> {
        if (auto k = konfigSchwach.lock()) return k->rohdruckDrucker();
        return std::nullopt;
      },
      CupsDruck::rohOrdnerIn(orte_));
  teile.transport = std::make_shared<CurlTransport>(konfig_->proxyUrl(), optionen_.zusatzCa);
  teile.secrets = std::make_shared<SchluesselbundSecrets>(std::string(SchluesselbundSecrets::dienst));
  auto scan = std::make_shared<SaneScanDienst>(Kommandozeile::scanHelfer(optionen_.programm), orte_.tempWurzel());
  // Recognition runs in its helper process, one per scan that asks for text.
  auto ocr = std::make_shared<OcrHelfer>(OcrHelfer::nebenProgramm(optionen_.programm), orte_.tempWurzel());
  // Pages of a scan or a recognition an earlier process was killed in, at every start, with a core
  // or without; the print path sweeps its files likewise.
  scan->resteAufraeumen();
  ocr->resteAufraeumen();
  teile.scan = scan;
  if (auto s = teile.scan->stoerung()) journal.fehler(*s);
  teile.supportOrdner = orte_.supportOrdner();
  teile.updateOrdner = orte_.updateOrdner();
  teile.tempDruck = TempDruckDatei::ordnerIn(orte_);
  teile.version = version_;
  teile.journal = &journal;
  if (optionen_.kernFabrik) {
    try {
      kern_ = optionen_.kernFabrik(teile);
    } catch (const std::exception& f) {
      // Shown in the menu and as a notice below: an agent that serves no jobs must say so.
      kernFehler_ = f.what();
      journal.fehler(std::string("Keine Aufträge: ") + f.what());
    }
  }

  autostart_ = std::make_unique<XdgAutostart>(orte_.autostartDatei(), optionen_.programm, Texte::produkt());
  modell_ = new Modell(konfig_, *autostart_, journal, version_, build::nummer, this);

  // Notices: the desktop's notification service, the tray balloon when there is none.
  melder_ = new Meldungsdienst(QDBusConnection::sessionBus(), QString::fromStdString(Texte::produkt()),
                               [this](const QString& titel, const QString& text) {
                                 if (tray_) tray_->nachricht(titel, text);
                               },
                               this);

  // Core callbacks come from any thread; they only post to this object (gone: nothing happens).
  if (kern_) {
    kern_->beiAenderung([this] {
      QMetaObject::invokeMethod(this, [this] {
        trayAktualisieren();
        if (modell_) modell_->aenderungMelden();
      }, Qt::QueuedConnection);
    });
    kern_->beiMeldung([this](const std::string& text) {
      QMetaObject::invokeMethod(this, [this, text] { meldung(text); }, Qt::QueuedConnection);
    });
    kern_->beiGespeichert([this](const std::filesystem::path& datei) {
      QMetaObject::invokeMethod(this, [this, datei] {
        merkeDatei(letzteDateien_, datei);
        if (tray_) tray_->menueAktualisieren();
      }, Qt::QueuedConnection);
    });
    // A new offer: the user is told, the configuration is read again (the offer may come with
    // changed settings), and menu and about window show it at once.
    kern_->beiUpdate([this](const UpdateInfo& angebot) {
      QMetaObject::invokeMethod(this, [this, version = angebot.version] {
        meldung(Texte::t("upd.menu", {version}));
        konfig_->neuLaden();
        if (modell_) modell_->aenderungMelden();
        if (tray_) tray_->menueAktualisieren();
      }, Qt::QueuedConnection);
    });
    setzeUpdate({[this]() -> std::optional<std::string> {
                   if (auto a = kern_->updateAngebot()) return a->version;
                   return std::nullopt;
                 },
                 [this] { updateInstallieren(); }});
  }

  aktualisiertAuf_ = aktualisiertAufUebernehmen(*konfig_, version_);
  if (aktualisiertAuf_) meldung(Texte::t("upd.aktualisiert", {*aktualisiertAuf_}));
  if (kernFehler_) meldung(Texte::t("menu.keinKern", {*kernFehler_}));

  // Status item: without a tray host it logs and appears once one does.
  tray_ = new TraySymbol(
      [this] {
        MenueStand stand;
        stand.aktualisiertAuf = aktualisiertAuf_;
        stand.zeilen = zeilen();
        stand.manuelleServer = konfig_->weitereServerErlaubt();
        stand.letzteDateien = letzteDateien_;
        stand.kernFehler = kernFehler_;
        // Read at every opening of the menu: an update may replace the files under a running agent.
        const auto wechsel = ProgrammWechsel::eigener();
        if (wechsel != ProgrammWechsel::Zustand::unveraendert) {
          stand.programmWechsel = ProgrammWechsel::text(wechsel);
          if (!programmWechselGemeldet_) Journal::gemeinsam().fehler(*stand.programmWechsel);
          programmWechselGemeldet_ = true;
        }
        if (kern_)
          if (auto angebot = kern_->updateAngebot()) stand.updateVersion = angebot->version;
        return stand;
      },
      journal, this);
  // Device checks of the menu: the device services directly, not through the core; the test
  // print takes no configured raw printers.
  scan_ = teile.scan;
  tray_->setzeAktion(MenueAktion::testDruck, [this](const MenueEintrag::Daten&) {
    auto druck = std::make_shared<CupsDruck>([] { return std::optional<RohdruckKonfig>{}; }, CupsDruck::rohOrdnerIn(orte_));
    testDruckStarten(this, druck, orte_.tempWurzel(), std::make_shared<QtTestOberflaeche>(), ablageOrdner());
  });
  tray_->setzeAktion(MenueAktion::testScan, [this](const MenueEintrag::Daten&) {
    testScanStarten(this, scan_, std::make_shared<QtTestOberflaeche>(), ablageOrdner());
  });
  tray_->setzeAktion(MenueAktion::dateiZeigen, [](const MenueEintrag::Daten& d) {
    if (const auto* datei = std::get_if<std::filesystem::path>(&d)) dateiZeigen(*datei);
  });
  tray_->setzeAktion(MenueAktion::logOeffnen, [](const MenueEintrag::Daten&) {
    if (const auto datei = Journal::gemeinsam().datei()) dateiOeffnen(*datei);
  });
  tray_->setzeAktion(MenueAktion::einstellungen, [this](const MenueEintrag::Daten&) { einstellungenZeigen(); });
  tray_->setzeAktion(MenueAktion::info, [this](const MenueEintrag::Daten&) { infoZeigen(); });
  if (kern_) {
    tray_->setzeAktion(MenueAktion::trennen, [this](const MenueEintrag::Daten& d) {
      if (const auto* e = std::get_if<KopplungEintrag>(&d))
        kopplungsArbeit([e = *e](AnwendungsKern& k, std::stop_token s) { k.trennen(e, s); });
    });
    tray_->setzeAktion(MenueAktion::entfernen, [this](const MenueEintrag::Daten& d) {
      if (const auto* e = std::get_if<KopplungEintrag>(&d))
        kopplungsArbeit([e = *e](AnwendungsKern& k, std::stop_token) { k.entfernen(e); });
    });
    tray_->setzeAktion(MenueAktion::updateInstallieren, [this](const MenueEintrag::Daten&) { updateInstallieren(); });
    // The pairing windows come after the core's start; until then these do nothing.
    tray_->setzeAktion(MenueAktion::hinzufuegen, [this](const MenueEintrag::Daten&) {
      if (interaktiv_) interaktiv_->kopplungStarten(std::nullopt);
    });
    tray_->setzeAktion(MenueAktion::neuKoppeln, [this](const MenueEintrag::Daten& d) {
      if (const auto* base = std::get_if<std::string>(&d); base && interaktiv_) interaktiv_->kopplungStarten(*base);
    });
  }
  tray_->setzeAktion(MenueAktion::beenden, [this](const MenueEintrag::Daten&) {
    beenden();
    QApplication::quit();
  });
  // Built only now that every handler is in place: a tray host may read the menu over D-Bus
  // before it ever announces an opening.
  tray_->menueAktualisieren();
  trayAktualisieren();
  // Whatever a window changes (language, settings) shows in the tray at once.
  connect(modell_, &Modell::geaendert, this, [this] {
    qtUebersetzungLaden(Texte::aktiv());
    produktnamenZeigen();
    trayAktualisieren();
  });
  timer_.setInterval(5000);
  connect(&timer_, &QTimer::timeout, this, [this] { trayAktualisieren(); });
  timer_.start();

  modell_->autostartAnwenden(konfig_->autostart());

  vorschau_ = new ScanVorschau(journal, ScanVorschau::standardFrist, this);
  if (!kern_) {
    if (!kernFehler_) journal.fehler("Kein Kern: es werden keine Aufträge bearbeitet");
    return;
  }
  QPointer<ScanVorschau> vorschau = vorschau_;
  // The hook runs on a job's thread; `zeigen` posts the window to the GUI thread and waits.
  auto haken = [vorschau](const std::vector<std::string>& seiten, std::stop_token stopp) -> VorschauAntwort::Plan {
    ScanVorschau* v = vorschau.data();
    return v ? v->zeigen(seiten, stopp) : std::nullopt;
  };
  ocr->beiFehlenderSprache([](const std::string& text) { Journal::gemeinsam().fehler(text); });
  const ErstStart erst = kernStarten(*kern_, std::move(ocr), haken);
  kopplungVerbinden();
  if (!interaktiv_ || !still_) return;
  // The first-start questions are modal: they run from the event loop, so a quit (signal or menu)
  // that comes while one is open also ends the main loop.
  QMetaObject::invokeMethod(this, [this, erst] { erstStart(erst); }, Qt::QueuedConnection);
}

void Anwendung::erstStart(const ErstStart& erst) {
  if (beendet_ || !interaktiv_ || !still_) return;
  ErstStartHandlungen tun;
  tun.bestaetigen = [this](const std::string& basis) { return dialoge_->adresseBestaetigen(basis); };
  tun.vormerken = [this](const std::string& basis) { kopplung_.merker->vormerken(basis); };
  tun.still = [this](const std::string& basis, bool browser) {
    if (still_) still_->starten(basis, browser, 1);
  };
  tun.interaktiv = [this](const std::optional<std::string>& basis) { interaktiv_->kopplungStarten(basis); };
  tun.ohneAnzeige = [this] { ohneAnzeigeHinweis(); };
  ErstStartLage lage = kern_->lage(erst.basis);
  lage.ohneAnzeige = optionen_.ohneAnzeige;
  erstStartAusfuehren(erst, lage, tun);
}

void Anwendung::ohneAnzeigeHinweis() {
  // A station's first start has no one to see a dialog: say on standard output and in the log
  // what pairs it.
  const std::string text =
      "Nicht gekoppelt und keine Anzeige: zum Koppeln ein verwaltetes Profil mit vorgegebenem Server "
      "(Servers oder OdooAddress) und RolloutKey einrichten oder Pontivo einmal mit Anzeige starten";
  std::cout << text << std::endl;
  Journal::gemeinsam().info(text);
}

void Anwendung::kopplungVerbinden() {
  kopplung_ = kern_->kopplung();
  if (!kopplung_.liste || !kopplung_.merker) {
    // No pairing windows: the menu's pairing entries have nothing to start.
    tray_->setzeAktion(MenueAktion::hinzufuegen, {});
    tray_->setzeAktion(MenueAktion::neuKoppeln, {});
    return;
  }
  dialoge_ = std::make_unique<QtDialoge>();
  InteraktiveKopplung::Kern kern = kopplung_.kern;
  kern.melden = [this](const std::string& text) { meldung(text); };
  kern.journal = &Journal::gemeinsam();
  interaktiv_ = new InteraktiveKopplung(
      KopplungsAdressUmgebung{*konfig_, *kopplung_.liste, *kopplung_.merker, *dialoge_, kopplung_.adresseErlaubt},
      std::move(kern), GeraeteName::rechnerName(), this);
  StilleKopplung::Handlungen h;
  h.versuchen = kopplung_.stillerVersuch;
  h.melden = [this](const std::string& text) {
    QMetaObject::invokeMethod(this, [this, text] { meldung(text); }, Qt::QueuedConnection);
  };
  h.vormerken = [this](const std::string& basis) { kopplung_.merker->vormerken(basis); };
  h.interaktiv = [this](const std::string& basis) {
    QMetaObject::invokeMethod(this, [this, basis] {
      if (optionen_.ohneAnzeige)
        ohneAnzeigeHinweis();
      else if (interaktiv_)
        interaktiv_->kopplungStarten(basis);
    }, Qt::QueuedConnection);
  };
  h.spaeter = [this](std::chrono::milliseconds pause, std::function<void()> f) {
    QTimer::singleShot(pause, this, std::move(f));
  };
  still_ = new StilleKopplung(std::move(h), this);
}

void Anwendung::beenden() {
  if (beendet_) return;
  beendet_ = true;
  timer_.stop();
  if (vorschau_) vorschau_->beenden();
  // An unpairing under way is cancelled (the pairing is removed here anyway), a scanner listing
  // ends; both are waited for before the core stops.
  hintergrund_->beenden();
  if (kern_) kern_->stoppen(stoppGrenze);
  Journal::gemeinsam().info("Ende");
}

void Anwendung::meldung(const std::string& text) {
  if (optionen_.melden) return optionen_.melden(text);
  if (melder_) melder_->melden(QString::fromStdString(Texte::produkt()), QString::fromStdString(text));
}

void Anwendung::einstellungenZeigen() {
  if (!modell_) return;
  // The window shows what is in force now, also what a profile changed since.
  konfig_->neuLaden();
  modell_->aenderungMelden();
  if (einstellungen_ && einstellungen_->isVisible()) {
    nachVorn(einstellungen_, false);
    return;
  }
  if (einstellungen_) einstellungen_->deleteLater();
  EinstellungenFenster::Handlungen h;
  h.zeilen = [this] { return zeilen(); };
  h.kopplungStarten = [this](const std::optional<std::string>& base) {
    if (interaktiv_) interaktiv_->kopplungStarten(base);
  };
  if (kern_) {
    h.trennen = [this](const KopplungEintrag& e) {
      kopplungsArbeit([e](AnwendungsKern& k, std::stop_token s) { k.trennen(e, s); });
    };
    h.entfernen = [this](const KopplungEintrag& e) {
      kopplungsArbeit([e](AnwendungsKern& k, std::stop_token) { k.entfernen(e); });
    };
  }
  h.scannerLaden = [this] { scannerLaden(); };
  h.dokumente = dokumentenOrdner();
  einstellungen_ = new EinstellungenFenster(*modell_, std::move(h));
  nachVorn(einstellungen_, true);
}

void Anwendung::infoZeigen() {
  if (!modell_) return;
  if (info_ && info_->isVisible()) {
    nachVorn(info_, false);
    return;
  }
  if (info_) info_->deleteLater();
  info_ = new InfoFenster(*modell_, update_);
  nachVorn(info_, true);
}

void Anwendung::updateInstallieren() {
  if (!kern_ || beendet_) return;
  // The core outlives the job: beenden() waits for the jobs before it stops the core.
  AnwendungsKern* kern = kern_.get();
  UpdateInstallation::Umgebung u;
  u.programm = optionen_.programm;
  u.laufendeVersion = version_;
  u.installierenErlaubt = [konfig = konfig_] { return konfig->updateInstallieren(); };
  u.angebot = [kern] { return kern->updateAngebot(); };
  u.herunterladen = [kern](const UpdateInfo& angebot, std::stop_token stopp) {
    return kern->updateHerunterladen(angebot, stopp);
  };
  if (optionen_.paketWerkzeuge) {
    u.werkzeuge = optionen_.paketWerkzeuge;
  } else {
    DebPaketWerkzeuge::Einstellungen e;
    e.fingerabdruck = build::herausgeberFingerabdruck;
    u.werkzeuge = std::make_shared<DebPaketWerkzeuge>(std::move(e));
  }
  if (optionen_.updateWurzelSchritt) {
    u.wurzelSchritt = optionen_.updateWurzelSchritt;
  } else {
    u.wurzelSchritt = [](const std::vector<std::string>& argumente, std::stop_token stopp,
                         const std::function<void()>& dauertLaenger) {
      return UpdateInstallation::wurzelSchrittAusfuehren(argumente, std::move(stopp), dauertLaenger);
    };
  }
  u.protokoll = [](const std::string& zeile) { Journal::gemeinsam().fehler(zeile); };
  u.versionMerken = [konfig = konfig_](const std::optional<std::string>& version) {
    try {
      BenutzerKonfig::schreiben(*konfig, aktualisiertAufSchluessel,
                                version ? std::optional<PlistWert>(PlistWert(*version)) : std::nullopt);
    } catch (const std::exception& e) {
      // A locked key only costs the "updated" notice after the relaunch.
      Journal::gemeinsam().fehler(std::string("QuenorAktualisiertAuf: ") + e.what());
    }
  };
  u.neuStarten = [this] {
    const bool gestartet = optionen_.neustart ? optionen_.neustart(optionen_.programm)
                                              : UpdateInstallation::neustartPlanen(optionen_.programm);
    if (!gestartet) Journal::gemeinsam().fehler("Neustart nach dem Update nicht möglich");
    return gestartet;
  };
  u.beenden = [this] {
    beenden();
    QApplication::quit();
  };
  u.laeuft = updateLaeuft_;
  u.nebenher = [this](std::function<void(std::stop_token)> arbeit, std::function<void()> danach) {
    hintergrund_->starten(std::move(arbeit), std::move(danach));
  };
  u.aufGui = [this](std::function<void()> schritt) {
    QMetaObject::invokeMethod(this, std::move(schritt), Qt::QueuedConnection);
  };
  if (!updateOberflaeche_)
    updateOberflaeche_ = optionen_.updateOberflaeche ? optionen_.updateOberflaeche : std::make_shared<QtUpdateOberflaeche>();
  UpdateInstallation::aktion(u, updateOberflaeche_);
}

void Anwendung::kopplungsArbeit(std::function<void(AnwendungsKern&, std::stop_token)> arbeit) {
  if (!kern_) return;
  // The core outlives the job: beenden() waits for the jobs before it stops the core.
  AnwendungsKern* kern = kern_.get();
  hintergrund_->starten([kern, arbeit = std::move(arbeit)](std::stop_token s) { arbeit(*kern, s); },
                        [this] {
                          konfig_->neuLaden();
                          if (modell_) modell_->aenderungMelden();
                        });
}

void Anwendung::scannerLaden() {
  // One listing at a time: switching tabs quickly does not pile up device searches.
  if (!scan_ || scannerSuche_) return;
  auto liste = std::make_shared<std::vector<ScannerInfo>>();
  const bool laeuft = hintergrund_->starten([scan = scan_, liste](std::stop_token s) { *liste = scan->scanner(s); },
                                            [this, liste] {
                                              scannerSuche_ = false;
                                              if (modell_) modell_->setzeScanner(*liste);
                                            });
  scannerSuche_ = laeuft;
}

std::vector<KopplungsAnzeige> Anwendung::zeilen() { return kern_ ? kern_->zeilen() : std::vector<KopplungsAnzeige>{}; }

void Anwendung::trayAktualisieren() {
  if (!tray_) return;
  tray_->symbolAktualisieren(zeilen(), version_);
  tray_->menueAktualisieren();
}

}  // namespace pontivo
