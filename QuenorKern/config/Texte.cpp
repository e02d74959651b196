/*
 * Turns text keys into German or English interface texts and fills their placeholders. A lookup
 * goes from t() through a key index over the constant table to the active language and, when
 * arguments are given, on to formatiere(). The language is the fixed setting if that is "de" or
 * "en"; otherwise it follows the first preferred language, taken from a replaceable source or the
 * environment. Setting, product names and source share one mutex-guarded object, and nothing
 * derived from them is cached, so a change shows in the next lookup. The mutex is not recursive: a
 * function here must release it before calling another that locks.
 */
#include "QuenorKern/config/Texte.h"

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>

#include "BuildInfo.h"

namespace pontivo {

// Goes by what the argument holds, not by the placeholder: formatiere() calls this for %@ and %d
// alike, so an integer 7 under %@ becomes "7" and a text under %d goes in as it is.
std::string TextArgument::alsText() const {
  if (const auto* t = std::get_if<std::string>(&wert_)) return *t;
  return std::to_string(std::get<std::int64_t>(wert_));
}

namespace Texte {

namespace {

// Texts that would name the Mac say "Computer": the agent runs on any Linux computer.
constexpr std::array zeilen = {
    Zeile{"menu.einstellungen", "Einstellungen …", "Settings …"},
    Zeile{"menu.info", "Info", "About"},
    Zeile{"menu.kopplungen", "Kopplungen", "Pairings"},
    Zeile{"menu.hinzufuegen", "Kopplung hinzufügen …", "Add pairing …"},
    Zeile{"menu.trennen", "Trennen", "Disconnect"},
    Zeile{"menu.entfernen", "Entfernen (nur hier)", "Remove (this computer only)"},
    Zeile{"menu.neu", "Neu koppeln …", "Pair again …"},
    Zeile{"menu.nichtGekoppelt", "Nicht gekoppelt", "Not paired"},
    Zeile{"menu.letzteDateien", "Letzte Dateien", "Recent files"},
    Zeile{"menu.keineDateien", "Keine", "None"},
    Zeile{"menu.testDruck", "Test drucken", "Print test page"},
    Zeile{"menu.testScan", "Testscan …", "Test scan …"},
    Zeile{"upd.aktualisiert", "Aktualisiert auf Version %@", "Updated to version %@"},
    Zeile{"upd.menu", "Update verfügbar: %@", "Update available: %@"},
    Zeile{"upd.info", "Neue Version verfügbar: %@", "New version available: %@"},
    Zeile{"upd.jetzt", "Jetzt aktualisieren", "Update now"},
    Zeile{"upd.frage", "Version %@ installieren?", "Install version %@?"},
    Zeile{"upd.frageText",
          "Die App lädt das Paket von Ihrem Odoo-Server, prüft Prüfsumme und Herausgeber-Signatur und installiert "
          "es. Dafür fragt der Computer nach dem Kennwort eines Administrators. Danach startet die App neu.",
          "The app downloads the package from your Odoo server, checks its checksum and publisher signature and "
          "installs it. The computer asks for an administrator password. The app then restarts."},
    Zeile{"upd.installieren", "Installieren", "Install"},
    Zeile{"upd.spaeter", "Später", "Later"},
    Zeile{"upd.nurHinweis", "Version %@ ist verfügbar. Updates verteilt Ihre IT; bitte melden Sie sich dort.",
          "Version %@ is available. Your IT department distributes updates; please contact them."},
    Zeile{"upd.laedt", "Update wird geladen und geprüft …", "Downloading and checking the update …"},
    Zeile{"upd.laeuft", "Das Update wird bereits installiert.", "The update is already being installed."},
    Zeile{"upd.dauert", "Die Installation läuft noch; das Ergebnis folgt, sobald sie fertig ist.",
          "The installation is still running; its outcome follows as soon as it is done."},
    Zeile{"upd.fehler", "Update nicht möglich: %@", "Update failed: %@"},
    Zeile{"upd.f.pruefsumme", "Die Prüfsumme der Datei stimmt nicht.", "The file's checksum does not match."},
    Zeile{"upd.f.signatur", "Das Paket ist nicht von Sorvane signiert.", "The package is not signed by Sorvane."},
    Zeile{"upd.f.version", "Das Paket hat nicht die gemeldete, neuere Version.",
          "The package does not have the announced, newer version."},
    Zeile{"upd.f.installation", "Die Installation wurde abgebrochen oder ist fehlgeschlagen.",
          "The installation was cancelled or failed."},
    Zeile{"upd.f.kennwort", "Die Installation wurde an der Kennwortabfrage abgebrochen.",
          "The installation was cancelled at the password prompt."},
    Zeile{"upd.f.abgelehnt", "Die Installation wurde abgelehnt oder ist fehlgeschlagen: %@",
          "The installation was refused or failed: %@"},
    Zeile{"upd.f.keinAgent",
          "Auf diesem Computer läuft kein Programm für die Kennwortabfrage (Authentifizierungsagent). Bitte das "
          "Paket als Administrator mit apt installieren.",
          "No program for the password prompt (authentication agent) runs on this computer. Please install the "
          "package as an administrator with apt."},
    Zeile{"upd.f.keinAgentPaket",
          "Auf diesem Computer läuft kein Programm für die Kennwortabfrage (Authentifizierungsagent). Das geprüfte "
          "Paket liegt unter %@; bitte es als Administrator mit apt installieren.",
          "No program for the password prompt (authentication agent) runs on this computer. The checked package is "
          "%@; please install it as an administrator with apt."},
    Zeile{"upd.f.keinSchluessel",
          "Dieses Programm wurde ohne Herausgeberschlüssel gebaut und kann sich nicht selbst aktualisieren. Bitte das "
          "Paket als Administrator mit apt installieren.",
          "This program was built without a publisher key and cannot update itself. Please install the package as "
          "an administrator with apt."},
    Zeile{"upd.f.nichtInstalliert",
          "Die App läuft nicht aus dem Ordner /usr/bin des Pakets; bitte das Paket manuell installieren.",
          "The app is not running from the package's folder /usr/bin; please install the package manually."},
    Zeile{"upd.f.netz", "Der Odoo-Server ist nicht erreichbar oder lehnt ab.",
          "The Odoo server is unreachable or refuses."},
    Zeile{"upd.f.neustart", "Das Update ist installiert, aber die App konnte nicht neu starten. Bitte starten Sie sie selbst neu.",
          "The update is installed, but the app could not restart. Please start it again yourself."},
    Zeile{"menu.log", "Protokolldatei öffnen", "Open log file"},
    Zeile{"menu.beenden", "Beenden", "Quit"},
    Zeile{"st.start", "wird verbunden …", "connecting …"},
    Zeile{"st.verbunden", "verbunden", "connected"},
    Zeile{"st.server", "Server nicht erreichbar", "server not reachable"},
    Zeile{"st.getrennt", "getrennt – bitte neu koppeln", "disconnected – please pair again"},
    Zeile{"st.uhr", "Uhr des Computers prüfen", "check this computer's clock"},
    Zeile{"st.ohneKopplung", "nicht gekoppelt", "not paired"},
    Zeile{"st.schluesselbund", "Schlüsselbund nicht erreichbar", "keyring not reachable"},
    Zeile{"menu.keinKern", "Keine Aufträge: %@", "No jobs: %@"},
    Zeile{"menu.programmErsetzt", "Das Programm wurde aktualisiert – bitte neu starten",
          "The program was updated – please restart it"},
    Zeile{"menu.programmEntfernt", "Das Programm wurde entfernt – bitte beenden", "The program was removed – please quit"},
    Zeile{"tip.zuletzt", "Letzte Aktivität: %@", "Last activity: %@"},
    Zeile{"tip.keine", "keine", "none"},
    Zeile{"info.titel", "Info", "About"},
    Zeile{"info.version", "Version %@ (Build %@)", "Version %@ (build %@)"},
    Zeile{"info.hersteller", "Sorvane GmbH", "Sorvane GmbH"},
    Zeile{"info.schliessen", "Schließen", "Close"},
    Zeile{"info.kontakt", "Kontakt und Support", "Contact and support"},
    Zeile{"info.webseiten", "Webseiten", "Websites"},
    Zeile{"info.odoo", "Odoo ist eine Marke der Odoo S.A.; diese Anwendung ist kein Produkt von Odoo S.A.",
          "Odoo is a trademark of Odoo S.A.; this application is not a product of Odoo S.A."},
    Zeile{"set.titel", "Einstellungen", "Settings"},
    Zeile{"set.allgemein", "Allgemein", "General"},
    Zeile{"set.kopplungen", "Kopplungen", "Pairings"},
    Zeile{"set.pdf", "PDF-Ablage beim Druck", "PDF storage when printing"},
    Zeile{"set.scan", "Scan", "Scan"},
    Zeile{"set.autostart", "Beim Anmelden automatisch starten", "Start automatically at login"},
    Zeile{"auto.frage", "Soll %@ beim Anmelden automatisch starten?", "Should %@ start automatically when you sign in?"},
    Zeile{"auto.info",
          "Die App läuft dann in der Menüleiste und holt Druck- und Scan-Aufträge von Ihrem Odoo-Server ab. Sie "
          "können das jederzeit in den Einstellungen ändern.",
          "The app then runs in the menu bar and fetches print and scan jobs from your Odoo server. You can change "
          "this at any time in the settings."},
    Zeile{"auto.ja", "Ja, automatisch starten", "Yes, start automatically"},
    Zeile{"auto.nein", "Nein", "No"},
    Zeile{"test.pdfFrage", "Kein Drucker eingerichtet. Testseite als PDF sichern?",
          "No printer set up. Save the test page as a PDF?"},
    Zeile{"test.pdfSichern", "Als PDF sichern …", "Save as PDF …"},
    Zeile{"set.sprache", "Sprache", "Language"},
    Zeile{"set.sprache.auto", "Automatisch (Systemsprache)", "Automatic (system language)"},
    Zeile{"set.verwaltet", "Von Ihrer Organisation verwaltet", "Managed by your organisation"},
    Zeile{"set.nichtGespeichert", "Nicht gespeichert: %@", "Not saved: %@"},
    Zeile{"set.modus", "Modus", "Mode"},
    Zeile{"set.modus.nur_drucken", "Nur drucken", "Print only"},
    Zeile{"set.modus.drucken_und_speichern", "Drucken und speichern", "Print and save"},
    Zeile{"set.modus.nur_speichern", "Nur speichern", "Save only"},
    Zeile{"set.ordner", "Ordner", "Folder"},
    Zeile{"set.ordnerWaehlen", "Ordner wählen …", "Choose folder …"},
    Zeile{"set.keinOrdner", "kein Ordner gewählt", "no folder chosen"},
    Zeile{"set.unterordner", "Unterordner nach Jahr/Monat", "Subfolders by year/month"},
    Zeile{"set.drucker", "Drucker (leer = Zuordnung aus Odoo)", "Printer (empty = assignment from Odoo)"},
    Zeile{"set.scanKopie", "Gescannte Seiten zusätzlich lokal speichern", "Also save scanned pages locally"},
    Zeile{"set.nurLokal", "Nur lokal speichern, nicht zu Odoo hochladen", "Save locally only, do not upload to Odoo"},
    Zeile{"set.einzelseiten", "Zusätzlich Einzelseiten als JPEG", "Additionally single pages as JPEG"},
    Zeile{"set.standardScanner", "Standard-Scanner", "Default scanner"},
    Zeile{"set.keiner", "keiner", "none"},
    Zeile{"set.hinweisOrdner", "Der Ordner wird nur hier festgelegt, nie von Odoo.",
          "The folder is only set here, never by Odoo."},
    Zeile{"kopp.adresseTitel", "Odoo-Adresse", "Odoo address"},
    Zeile{"kopp.adresseText", "Adresse Ihres Odoo-Servers (nur https://), z. B. https://odoo.beispiel-firma.de",
          "Address of your Odoo server (https:// only), e.g. https://odoo.example-company.com"},
    Zeile{"kopp.ok", "Koppeln", "Pair"},
    Zeile{"kopp.bestaetigen", "Diesen Computer mit %@ koppeln?", "Pair this computer with %@?"},
    Zeile{"kopp.bestaetigenText",
          "Es wird eine Kopplung bei diesem Odoo-Server angefordert und der Browser geöffnet. Nur fortfahren, wenn "
          "die Adresse die Ihres Odoo-Servers ist.",
          "A pairing is requested from this Odoo server and the browser is opened. Only continue if the address is "
          "that of your Odoo server."},
    Zeile{"kopp.abbrechen", "Abbrechen", "Cancel"},
    Zeile{"kopp.ungueltig", "Ungültige Adresse. Erlaubt ist nur https://…", "Invalid address. Only https://… is allowed."},
    Zeile{"kopp.nichtErlaubt", "Diese Adresse ist nach der Konfiguration Ihrer Organisation nicht erlaubt.",
          "This address is not allowed by your organisation's configuration."},
    Zeile{"kopp.laeuft", "Kopplung läuft", "Pairing in progress"},
    Zeile{"kopp.hinweis",
          "Der Browser wurde geöffnet. Melden Sie sich in Odoo an und bestätigen Sie dort die Kopplung. Code: %@",
          "The browser was opened. Sign in to Odoo and confirm the pairing there. Code: %@"},
    Zeile{"kopp.fehlgeschlagen", "Kopplung fehlgeschlagen: %@", "Pairing failed: %@"},
    Zeile{"kopp.hinweisOhneBrowser",
          "Der Browser konnte nicht geöffnet werden. Öffnen Sie die Adresse unten in einem Browser, melden Sie sich "
          "in Odoo an und bestätigen Sie dort die Kopplung. Code: %@",
          "The browser could not be opened. Open the address below in a browser, sign in to Odoo and confirm the "
          "pairing there. Code: %@"},
    Zeile{"kopp.kopieren", "Adresse kopieren", "Copy address"},
    Zeile{"kopp.schluesselbund",
          "Schlüsselbund nicht erreichbar: %@. Der Schlüsselbund der Sitzung (Secret Service) muss laufen und "
          "entsperrt sein; danach die Kopplung erneut starten.",
          "Keyring not reachable: %@. The session's keyring (Secret Service) must be running and unlocked; then "
          "start the pairing again."},
    Zeile{"kopp.erfolg", "Dieser Computer ist jetzt mit %@ gekoppelt.", "This computer is now paired with %@."},
    Zeile{"kopp.automatisch", "Automatisch gekoppelt mit %@", "Automatically paired with %@"},
    Zeile{"kopp.firmaGekoppelt", "Als Firmenrechner still gekoppelt mit %@", "Paired silently as a company computer with %@"},
    Zeile{"sv.titel", "Scan prüfen", "Review scan"},
    Zeile{"sv.hinweis",
          "Seite anklicken, dann drehen, verschieben oder löschen. „Hochladen“ sendet den Scan an Odoo; „Verwerfen“ "
          "sendet nichts.",
          "Click a page, then rotate, move or delete it. “Upload” sends the scan to Odoo; “Discard” sends nothing."},
    Zeile{"sv.seite", "Seite %d", "Page %d"},
    Zeile{"sv.links", "Links drehen", "Rotate left"},
    Zeile{"sv.rechts", "Rechts drehen", "Rotate right"},
    Zeile{"sv.vor", "Nach vorn", "Move up"},
    Zeile{"sv.zurueck", "Nach hinten", "Move down"},
    Zeile{"sv.loeschen", "Löschen", "Delete"},
    Zeile{"sv.verwerfen", "Verwerfen", "Discard"},
    Zeile{"sv.hochladen", "Hochladen", "Upload"},
    Zeile{"kopp.weitereNicht", "Weitere Server dürfen hier nicht hinzugefügt werden (Vorgabe Ihrer Organisation).",
          "Adding further servers is not allowed (set by your organisation)."},
    Zeile{"meld.getrennt", "Kopplung getrennt: %@", "Pairing disconnected: %@"},
    Zeile{"erst.titel", "Willkommen bei %@", "Welcome to %@"},
    Zeile{"ok", "OK", "OK"},
    Zeile{"abbrechen", "Abbrechen", "Cancel"},
    Zeile{"tip.ohneKopplung", "Nicht gekoppelt", "Not paired"},
    Zeile{"test.gedruckt", "Testseite wurde an den Standarddrucker gesendet.", "Test page was sent to the default printer."},
    Zeile{"test.fehler", "Testdruck nicht möglich: %@", "Test print not possible: %@"},
    Zeile{"test.scanFehler", "Testscan nicht möglich: %@", "Test scan not possible: %@"},
    Zeile{"test.scanOk", "Testscan gespeichert.", "Test scan saved."},
};

// Sorted key index over `zeilen`, so a lookup need not walk the table. Keys and rows are pointed
// at, not copied, which works because the array and its literals live as long as the process.
const std::map<std::string_view, const Zeile*>& index() {
  // Filled once by the first caller while other threads wait for the initialisation; from then on
  // the map is only read, so lookups need no lock. It is not freed, which keeps lookups during
  // exit valid.
  static const auto* m = [] {
    auto* i = new std::map<std::string_view, const Zeile*>;
    // `z` has to be a reference: the stored address must be that of the array element, not of a
    // loop copy. If a key stands in the table twice, emplace keeps the earlier row and silently
    // drops the later one.
    for (const auto& z : zeilen) i->emplace(z.schluessel, &z);
    return i;
  }();
  return *m;
}

// What can change at run time, under one mutex. `sprache` holds whatever was set, unchecked;
// aktiv() deals with values other than "de" and "en". An empty `quelle` means that the environment
// is asked.
struct Zustand {
  std::mutex mu;
  std::string sprache = "auto";                  // guarded by mu
  std::string produktDE = build::produktDE;      // guarded by mu
  std::string produktEN = build::produktEN;      // guarded by mu
  std::function<std::vector<std::string>()> quelle;  // guarded by mu
};

Zustand& zustand() {
  static Zustand* z = new Zustand;  // never destroyed: threads may look texts up during exit
  return *z;
}

// "de_AT.UTF-8@euro" → "de-AT"; nothing for the C locale.
std::string sprachTag(std::string_view roh) {
  // Cuts at whichever of "." and "@" comes first: "de_AT.UTF-8@euro" is cut at index 5. With
  // neither, `ende` is npos and substr keeps the whole value.
  const auto ende = roh.find_first_of(".@");
  std::string tag(roh.substr(0, ende));
  // Tested after the cut, so "C.UTF-8" counts as C too. Callers take the empty result as the sign
  // to skip the entry.
  if (tag.empty() || tag == "C" || tag == "POSIX") return {};
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

std::vector<std::string> bevorzugt() {
  std::function<std::vector<std::string>()> quelle;
  {
    auto& z = zustand();
    std::scoped_lock sperre(z.mu);
    // Copied out so that the call happens after the block has released the mutex. Called under the
    // lock, a source that itself uses sprache() would lock the same mutex twice, and a slow one
    // would hold up other threads' lookups.
    quelle = z.quelle;
  }
  if (quelle) return quelle();
  return sprachenAusUmgebung([](const char* name) { return std::getenv(name); });
}

}  // namespace

std::span<const Zeile> tabelle() { return zeilen; }

// Returns a copy made under the lock; through a reference the caller could read the string while
// setzeSprache() replaces it. The value is the raw setting, possibly "auto"; aktiv() gives the
// language in use.
std::string sprache() {
  std::scoped_lock sperre(zustand().mu);
  return zustand().sprache;
}
void setzeSprache(std::string s) {
  std::scoped_lock sperre(zustand().mu);
  zustand().sprache = std::move(s);
}
std::string produktDE() {
  std::scoped_lock sperre(zustand().mu);
  return zustand().produktDE;
}
std::string produktEN() {
  std::scoped_lock sperre(zustand().mu);
  return zustand().produktEN;
}
void setzeProduktDE(std::string name) {
  std::scoped_lock sperre(zustand().mu);
  zustand().produktDE = std::move(name);
}
void setzeProduktEN(std::string name) {
  std::scoped_lock sperre(zustand().mu);
  zustand().produktEN = std::move(name);
}

// Takes the entries of LANGUAGE first, then at most one from the locale variables.
// LANGUAGE="de_AT:en" with LANG="en_US.UTF-8" gives "de-AT", "en", "en-US". Repeats are not
// removed, and the list may be empty, which aktiv() must allow for.
std::vector<std::string> sprachenAusUmgebung(const std::function<const char*(const char*)>& umgebung) {
  std::vector<std::string> liste;
  if (const char* l = umgebung("LANGUAGE"); l && *l) {
    std::string_view rest(l);
    while (!rest.empty()) {
      const auto doppelpunkt = rest.find(':');
      // Empty parts, as in "de::en", and C entries yield an empty tag and are left out; the order
      // of the rest stays.
      if (auto tag = sprachTag(rest.substr(0, doppelpunkt)); !tag.empty()) liste.push_back(std::move(tag));
      // Has to stop here: npos + 1 wraps to 0, so remove_prefix would take nothing away and the
      // loop would read the last entry forever.
      if (doppelpunkt == std::string_view::npos) break;
      rest.remove_prefix(doppelpunkt + 1);
    }
  }
  // The first of these that is set decides the message language, as for the C library.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* wert = umgebung(name);
    // An empty variable counts as unset: LC_ALL="" with LANG="de_DE.UTF-8" goes on to LANG.
    if (!wert || !*wert) continue;
    if (auto tag = sprachTag(wert); !tag.empty()) liste.push_back(std::move(tag));
    // Leaves even when the tag was empty: LC_ALL=C with LANG=de_DE adds nothing, because LC_ALL
    // has already decided.
    break;
  }
  return liste;
}

// A bevorzugt() call already running goes on with its own copy, so the old function may still be
// in use for a moment after this returns. Whatever it refers to must outlive such calls.
void setzeSprachQuelle(std::function<std::vector<std::string>()> quelle) {
  std::scoped_lock sperre(zustand().mu);
  zustand().quelle = std::move(quelle);
}

std::string aktiv() {
  const std::string s = sprache();
  if (s == "de" || s == "en") return s;
  const auto liste = bevorzugt();
  // Only the first preference counts: "de-AT", "en" gives "de", but "fr", "de" gives "en" although
  // German is on the list. The prefix test covers regional tags such as "de-CH". The empty test
  // must come first, since front() on an empty vector is undefined; no preference means "en".
  return !liste.empty() && liste.front().starts_with("de") ? "de" : "en";
}

// One pass over the bytes. Arguments are used up by position, whichever of %@ and %d stands there,
// so the German and English text of a row must name them in the same order. "Version %@ (Build
// %@)" with "1.2" and 7 becomes "Version 1.2 (Build 7)"; surplus arguments are ignored. Working by
// bytes cannot split an umlaut, as no byte of a multi-byte UTF-8 character equals "%".
std::string formatiere(std::string_view format, std::span<const TextArgument> argumente) {
  std::string aus;
  aus.reserve(format.size());
  std::size_t naechstes = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A "%" as the very last byte is copied as text; the length test also keeps format[i + 1]
    // below within range.
    if (c != '%' || i + 1 == format.size()) {
      aus.push_back(c);
      continue;
    }
    const char art = format[i + 1];
    if (art == '%') {
      aus.push_back('%');
      // Steps over the second "%" of the pair, which would otherwise be taken as the start of a
      // new placeholder.
      ++i;
    } else if ((art == '@' || art == 'd') && naechstes < argumente.size()) {
      // The argument goes straight to the output and is not scanned again, so a "%@" inside it
      // stays as it is and uses up no further argument.
      aus += argumente[naechstes++].alsText();
      ++i;
    } else {
      // `i` stays on the "%", so the next round copies the character after it and "50 %x" comes
      // out unchanged.
      aus.push_back(c);  // unknown, or no argument left: the placeholder stays as written
    }
  }
  return aus;
}

std::string t(std::string_view schluessel, std::initializer_list<TextArgument> argumente) {
  const auto& i = index();
  const auto it = i.find(schluessel);
  std::string_view text = schluessel;
  if (it != i.end()) text = aktiv() == "de" ? it->second->de : it->second->en;
  // Returns before formatiere(), so without arguments "%%" stays two characters and "%@" stays
  // visible.
  if (argumente.size() == 0) return std::string(text);
  return formatiere(text, std::span<const TextArgument>(argumente.begin(), argumente.size()));
}

std::string produkt() { return aktiv() == "de" ? produktDE() : produktEN(); }

// The switch has no default, so a compiler can warn when LaufArt::Fall gains a value that is not
// handled here.
std::string laufArt(const LaufArt& art) {
  switch (art.fall()) {
    case LaufArt::Fall::serverNichtErreichbar: return t("st.server");
    case LaufArt::Fall::start: return t("st.start");
    case LaufArt::Fall::verbunden: return t("st.verbunden");
    case LaufArt::Fall::getrennt: return t("st.getrennt");
    case LaufArt::Fall::uhrPruefen: return t("st.uhr");
  }
  // Reached for a value outside the listed cases; it gives the same text as serverNichtErreichbar
  // instead of running off the end of a non-void function.
  return t("st.server");
}

}  // namespace Texte
}  // namespace pontivo
