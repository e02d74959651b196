#include "SorvanePontivo/UpdateInstallation.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>

#include "QuenorGeraete/Prozess.h"
#include "QuenorKern/config/Texte.h"
#include "QuenorKern/jobs/AllesSchreiben.h"
#include "QuenorKern/update/UpdateArgumente.h"
#include "QuenorKern/update/UpdateFehler.h"
#include "QuenorKern/update/Versionen.h"
#include "SorvanePontivo/Dialoge.h"
#include "SorvanePontivo/HinweisFenster.h"

extern char** environ;

namespace pontivo {

const char* fehlerSchluessel(AktualisierungFehler f) {
  switch (f) {
    case AktualisierungFehler::signatur:
      return "upd.f.signatur";
    case AktualisierungFehler::installation:
      return "upd.f.installation";
    case AktualisierungFehler::nichtInstalliert:
      return "upd.f.nichtInstalliert";
    case AktualisierungFehler::version:
      return "upd.f.version";
    case AktualisierungFehler::keinSchluessel:
      return "upd.f.keinSchluessel";
  }
  return "upd.f.installation";
}

namespace {

QString tx(const std::string& text) { return QString::fromStdString(text); }

// The agent's alert, in front of other applications.
std::unique_ptr<QMessageBox> nachricht(const std::string& titel, const std::string& text) {
  auto box = meldungsFenster(titel, text);
  box->raise();
  box->activateWindow();
  return box;
}

}  // namespace

bool QtUpdateOberflaeche::fragen(const std::string& titel, const std::string& text) {
  auto box = nachricht(titel, text);
  QPushButton* ja = box->addButton(tx(Texte::t("upd.installieren")), QMessageBox::AcceptRole);
  box->addButton(tx(Texte::t("upd.spaeter")), QMessageBox::RejectRole);
  box->setDefaultButton(ja);
  box->exec();
  return box->clickedButton() == ja;
}

void QtUpdateOberflaeche::melden(const std::string& text) {
  auto box = nachricht(Texte::produkt(), text);
  box->addButton(QMessageBox::Ok);
  box->exec();
}

void QtUpdateOberflaeche::hinweis(const std::string& text) { HinweisFenster::zeigen(tx(text)); }

namespace UpdateInstallation {

namespace {

namespace fs = std::filesystem;

struct Abbruch {
  AktualisierungFehler fehler;
};

// The root step did not install; the detail says why.
struct WurzelAbbruch {
  std::string detail;
};

// What pkexec says when no authentication agent runs in the session (a station without desktop):
// started with "--disable-internal-agent", and (Debian 12, no controlling terminal) without it.
constexpr std::string_view ohneAgent[] = {"No authentication agent found",
                                          "Error creating textual authentication agent: "};
constexpr std::string_view schrittName = "pontivo-update-installieren: ";
// pkexec's status when the user dismissed the password dialog.
constexpr int dialogAbgebrochen = 126;

void verwerfen(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// The offer's signature in a file of its own beside the package, readable by the owner only.
fs::path signaturSchreiben(const fs::path& paket, const std::string& signatur) {
  fs::path datei = paket;
  datei += ".asc";
  verwerfen(datei);
  const int fd = ::open(datei.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw Abbruch{AktualisierungFehler::installation};
  if (!allesSchreiben(fd, signatur)) {
    ::close(fd);
    verwerfen(datei);
    throw Abbruch{AktualisierungFehler::installation};
  }
  ::close(fd);
  return datei;
}

// The download and the package checks; a package that fails them is deleted.
fs::path vorbereiten(const Umgebung& u, const UpdateInfo& angebot, std::stop_token stopp) {
  const fs::path paket = u.herunterladen(angebot, stopp);
  if (!angebot.signatur || !u.werkzeuge->herausgeberOk(paket, *angebot.signatur, stopp)) {
    verwerfen(paket);
    throw Abbruch{AktualisierungFehler::signatur};
  }
  const auto version = u.werkzeuge->paketVersion(paket, stopp);
  if (!version || *version != angebot.version || !Versionen::neuer(*version, u.laufendeVersion)) {
    verwerfen(paket);
    throw Abbruch{AktualisierungFehler::version};
  }
  return paket;
}

Ergebnis fehler(const std::string& detail) { return {Ergebnis::Art::fehler, detail}; }

bool keinAgent(const WurzelAntwort& antwort) {
  return std::any_of(std::begin(ohneAgent), std::end(ohneAgent),
                     [&](std::string_view t) { return antwort.meldung.find(t) != std::string::npos; });
}

// Packages of versions older than `version` that an earlier installation kept in `ordner` for an
// administrator, with their signatures: this one replaces them.
void aeltereVerwerfen(const fs::path& ordner, const std::string& version) {
  static constexpr std::string_view vorn = "Odoo-Pontivo-", hinten = ".deb";
  std::error_code ec;
  for (fs::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(vorn) || !name.ends_with(hinten) || name.size() <= vorn.size() + hinten.size()) continue;
    const std::string alt = name.substr(vorn.size(), name.size() - vorn.size() - hinten.size());
    if (alt.find_first_not_of("0123456789.") != std::string::npos || !Versionen::neuer(version, alt)) continue;
    verwerfen(it->path());
    verwerfen(it->path().string() + ".asc");
  }
}

}  // namespace

std::string wurzelGrund(const WurzelAntwort& antwort) {
  if (keinAgent(antwort)) return Texte::t("upd.f.keinAgent");
  // The step's own reason is its last line of this form; pkexec adds nothing after it.
  std::string_view rest = antwort.meldung;
  std::string grund;
  while (!rest.empty()) {
    const auto ende = rest.find('\n');
    const std::string_view zeile = rest.substr(0, ende);
    if (zeile.starts_with(schrittName)) grund = std::string(zeile.substr(schrittName.size()));
    rest = ende == std::string_view::npos ? std::string_view() : rest.substr(ende + 1);
  }
  if (!grund.empty()) return Texte::t("upd.f.abgelehnt", {grund});
  if (antwort.status == dialogAbgebrochen) return Texte::t("upd.f.kennwort");
  return Texte::t("upd.f.installation");
}

namespace {

// The log hears why, in the same words as the alert.
Ergebnis protokolliert(const Umgebung& u, const UpdateInfo& angebot, Ergebnis e) {
  if (u.protokoll) u.protokoll("Update auf " + angebot.version + " nicht installiert: " + e.detail);
  return e;
}

}  // namespace

Ergebnis durchfuehren(const Umgebung& u, const UpdateInfo& angebot, std::stop_token stopp,
                      const std::function<void()>& dauertLaenger) {
  try {
    if (u.programm != fs::path(installiertesProgramm)) throw Abbruch{AktualisierungFehler::nichtInstalliert};
    if (!u.werkzeuge->schluesselEingebaut()) throw Abbruch{AktualisierungFehler::keinSchluessel};
    const fs::path paket = vorbereiten(u, angebot, stopp);

    // What goes to the root step must pass its own argument checks; the package stays for a
    // manual installation.
    std::string sha = angebot.sha256;
    for (char& c : sha)
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!UpdateArgumente::pfadSicher(paket.string()) || !UpdateArgumente::pruefsummeSicher(sha))
      throw Abbruch{AktualisierungFehler::installation};
    const fs::path signatur = signaturSchreiben(paket, *angebot.signatur);
    if (!UpdateArgumente::pfadSicher(signatur.string())) {
      verwerfen(signatur);
      throw Abbruch{AktualisierungFehler::installation};
    }

    const auto antwort = u.wurzelSchritt(
        {paket.string(), signatur.string(), sha, UpdateArgumente::versionGefiltert(angebot.version)}, stopp,
        dauertLaenger ? dauertLaenger : [] {});
    // Without an authentication agent (a station without a desktop) the checked package and its
    // signature stay where the alert and the log say, for an administrator to install with apt.
    // Kept or installed, this version makes older kept packages useless.
    const std::string gefiltert = UpdateArgumente::versionGefiltert(angebot.version);
    if (antwort.status != 0 && keinAgent(antwort)) {
      aeltereVerwerfen(paket.parent_path(), gefiltert);
      throw WurzelAbbruch{Texte::t("upd.f.keinAgentPaket", {paket.string()})};
    }
    verwerfen(paket);
    verwerfen(signatur);
    if (antwort.status != 0) throw WurzelAbbruch{wurzelGrund(antwort)};
    aeltereVerwerfen(paket.parent_path(), gefiltert);

    // The version the user agreed to, exactly as the server sent it.
    u.versionMerken(angebot.version);
    return {Ergebnis::Art::neustart, {}};
  } catch (const Abbruch& a) {
    return protokolliert(u, angebot, fehler(Texte::t(fehlerSchluessel(a.fehler))));
  } catch (const WurzelAbbruch& a) {
    return protokolliert(u, angebot, fehler(a.detail));
  } catch (const UpdateFehler& e) {
    return protokolliert(
        u, angebot, fehler(Texte::t(e.art() == UpdateFehlerArt::pruefsummeFalsch ? "upd.f.pruefsumme" : "upd.f.netz")));
  } catch (const std::exception& e) {
    return protokolliert(u, angebot, fehler(e.what()));
  }
}

void aktion(const Umgebung& u, std::shared_ptr<UpdateOberflaeche> ui) {
  // Two installations would delete each other's files and ask for the password twice.
  if (*u.laeuft) {
    ui->hinweis(Texte::t("upd.laeuft"));
    return;
  }
  // The one copy of the offer this installation works with, whatever the core stores meanwhile.
  const auto angebot = u.angebot();
  if (!angebot) return;
  if (!u.installierenErlaubt()) {
    ui->melden(Texte::t("upd.nurHinweis", {angebot->version}));
    return;
  }
  *u.laeuft = true;
  if (!ui->fragen(Texte::t("upd.frage", {angebot->version}), Texte::t("upd.frageText"))) {
    *u.laeuft = false;
    return;
  }
  ui->hinweis(Texte::t("upd.laedt"));
  auto ergebnis = std::make_shared<Ergebnis>();
  // A step still installing at the dialog's limit is no failure: the user hears it goes on, and the
  // outcome below comes when it ends.
  auto dauertLaenger = [aufGui = u.aufGui, ui] {
    if (aufGui) aufGui([ui] { ui->hinweis(Texte::t("upd.dauert")); });
  };
  u.nebenher([u, angebot = *angebot, ergebnis, dauertLaenger](std::stop_token stopp) {
               *ergebnis = durchfuehren(u, angebot, stopp, dauertLaenger);
             },
             [u, ui, ergebnis] {
               *u.laeuft = false;
               switch (ergebnis->art) {
                 case Ergebnis::Art::nichts:
                   return;
                 case Ergebnis::Art::fehler:
                   ui->melden(Texte::t("upd.fehler", {ergebnis->detail}));
                   return;
                 case Ergebnis::Art::neustart:
                   // Without a new instance the old one stays: an agent that quits now leaves none.
                   if (u.neuStarten())
                     u.beenden();
                   else
                     ui->melden(Texte::t("upd.f.neustart"));
                   return;
               }
             });
}

WurzelAntwort wurzelSchrittAusfuehren(const std::vector<std::string>& argumente, std::stop_token stopp,
                                      const std::function<void()>& dauertLaenger, const WurzelAufruf& aufruf) {
  std::vector<std::string> alle = aufruf.vorne;
  alle.insert(alle.end(), argumente.begin(), argumente.end());
  const auto r = Prozess::laufenUeberFrist(aufruf.programm, alle, aufruf.frist, stopp, [&](const std::string& aus) {
    // The step says so first thing; pkexec writes nothing to standard output before it.
    const bool laeuft = aus.starts_with(std::string(UpdateArgumente::gestartet) + "\n");
    if (laeuft && dauertLaenger) dauertLaenger();
    return laeuft;
  });
  // Cut off or killed: whatever it last said is no reason, and no status of pkexec.
  if (r.ende != Prozess::Ende::beendet) return {r.status != 0 && r.status != dialogAbgebrochen ? r.status : 1, {}};
  return {r.status, r.fehler};
}

bool neustartPlanen(const fs::path& programm, pid_t alt) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t aktionen;
  if (posix_spawnattr_init(&attr) != 0) return false;
  if (posix_spawn_file_actions_init(&aktionen) != 0) {
    posix_spawnattr_destroy(&attr);
    return false;
  }
  // A session of its own, so the shell outlives us; default signals and no blocked ones.
  sigset_t leer, alle;
  sigemptyset(&leer);
  sigfillset(&alle);
  posix_spawnattr_setsigmask(&attr, &leer);
  posix_spawnattr_setsigdefault(&attr, &alle);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(&aktionen, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string pfad = programm.string();
  const std::string altPid = std::to_string(alt);
  // The new instance would give way to the old one while it still holds the one-instance lock, so
  // the shell also waits (at most 30 s) for the old process to be gone.
  static constexpr const char* skript =
      "sleep 2; n=0; while [ $n -lt 30 ] && kill -0 \"$1\" 2>/dev/null; do sleep 1; n=$((n+1)); done; exec \"$0\"";
  std::vector<char*> argv{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(skript),
                          const_cast<char*>(pfad.c_str()), const_cast<char*>(altPid.c_str()), nullptr};
  pid_t pid = 0;
  const int fehler = posix_spawn(&pid, "/bin/sh", &aktionen, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&aktionen);
  posix_spawnattr_destroy(&attr);
  return fehler == 0;
}

}  // namespace UpdateInstallation
}  // namespace pontivo
