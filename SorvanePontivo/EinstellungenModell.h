#pragma once
// What the settings window shows, decided in plain C++: every control's text, value, whether it
// may be edited (a key a managed level sets is locked), where the lock note stands, the pairing
// rows with their buttons, why the last change was not stored and where that is told, and what a
// control writes. The widget (EinstellungenFenster) only maps
// this to Qt. Texts are looked up in the active language when the state is built.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/PlistWert.h"
#include "QuenorKern/documents/GeraeteDaten.h"
#include "QuenorKern/pairing/KopplungsAnzeige.h"
#include "SorvanePontivo/EinstellungSpeichern.h"

namespace pontivo {

struct Schalter {
  std::string schluessel;
  std::string text;
  bool an = false;
  bool aktiv = true;
  bool operator==(const Schalter&) const = default;
};

struct Wahl {
  std::string text;
  std::optional<std::string> wert;  // nothing: choosing it removes the key
  bool operator==(const Wahl&) const = default;
};

struct Auswahl {
  std::string schluessel;
  std::string text;
  std::vector<Wahl> eintraege;
  std::size_t gewaehlt = 0;
  bool aktiv = true;
  bool operator==(const Auswahl&) const = default;
};

struct OrdnerZeile {
  std::string schluessel;                    // receives the chosen path
  std::string beschriftung;                  // "Ordner:"
  std::string pfad;                          // the configured path or "kein Ordner gewählt"
  bool gesetzt = false;
  std::string knopf;
  bool aktiv = true;
  std::optional<std::filesystem::path> start;  // where the folder dialog opens
  bool operator==(const OrdnerZeile&) const = default;
};

struct TextFeld {
  std::string schluessel;
  std::string text;
  std::string platzhalter;
  bool aktiv = true;
  bool operator==(const TextFeld&) const = default;
};

struct FormularGruppe {
  std::string formular;
  std::string titel;  // the form's display name
  Auswahl modus;
  OrdnerZeile ordner;
  Schalter unterordner;
  TextFeld drucker;
  bool verwaltetHinweis = false;  // the mode or the folder is locked
  std::optional<std::string> nichtGespeichert;  // a change of this form was not stored, and why
  bool operator==(const FormularGruppe&) const = default;
};

enum class KopplungsHandlung { neuKoppeln, trennen, entfernen, hinzufuegen };

struct KopplungsKnopf {
  KopplungsHandlung handlung;
  std::string text;
  bool operator==(const KopplungsKnopf&) const = default;
};

struct KopplungsZeile {
  bool verbunden = false;
  std::string name;
  std::string unterzeile;  // base, " – ", status
  std::optional<KopplungEintrag> eintrag;  // nothing: a preset server not yet paired
  std::string base;
  bool ersteAdresse = false;               // removing it removes "OdooAddress" at user level
  std::vector<KopplungsKnopf> knoepfe;
  bool operator==(const KopplungsZeile&) const = default;
};

struct EinstellungenStand {
  std::string titel;
  std::vector<std::string> reiter;  // general, pairings, PDF, scan
  std::string verwaltet;            // the lock note's text

  Schalter autostart;
  bool autostartHinweis = false;
  Auswahl sprache;
  bool spracheHinweis = false;
  // Why the last change was not stored, on the tab (or in the form group) where it was made.
  std::optional<std::string> allgemeinNichtGespeichert;

  std::optional<std::string> nichtGekoppelt;  // above an empty list
  std::vector<KopplungsZeile> kopplungen;
  std::string hinzufuegen;
  bool hinzufuegenAktiv = true;
  std::optional<std::string> weitereNicht;  // why adding is off
  std::optional<std::string> kopplungenNichtGespeichert;

  std::string hinweisOrdner;
  std::vector<FormularGruppe> formulare;

  Schalter scanKopie;
  OrdnerZeile scanOrdner;
  Schalter nurLokal;
  Schalter einzelseiten;
  Auswahl scanner;
  std::optional<std::string> scanNichtGespeichert;

  bool operator==(const EinstellungenStand&) const = default;
};

// Everything the window depends on, read anew at every redraw.
struct EinstellungenLage {
  std::vector<KopplungsAnzeige> zeilen;
  std::vector<std::string> formulare;      // the fixed forms, then further configured ones
  std::vector<ScannerInfo> scanner;        // as the scan service listed them
  std::optional<std::filesystem::path> dokumente;  // the user's documents folder, when known
  std::optional<NichtGespeichert> nichtGespeichert;  // the last change, when it was not stored
};

EinstellungenStand einstellungenStand(const Konfiguration& konfig, const EinstellungenLage& lage);

// What the printer field writes: the text, or nothing (the key removed) when it is empty.
std::optional<PlistWert> druckerWert(std::string_view text);
// What a choice writes for its entry.
std::optional<PlistWert> wahlWert(const Auswahl& auswahl, std::size_t index);

}  // namespace pontivo
