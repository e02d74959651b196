#pragma once
// One job as the server hands it out, and one answer of the long poll. Both readers are pure
// functions over a parsed JSON value: no state, no log, no file; any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuenorKern/Fehler.h"
#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/documents/GeraeteDaten.h"

namespace pontivo {

// 1 to 80 bytes, each one of A-Z, a-z, 0-9, "_", "-". Ids go into request paths and file entries.
bool gueltigeJobId(std::string_view id);

struct Auftrag {
  enum class Aktion { druck, scan, rohdruck };
  static std::optional<Aktion> aktionAus(std::string_view text);  // exact raw value
  static const char* name(Aktion a);                              // "druck", "scan", "rohdruck"

  enum class FehlerArt { ungueltig };
  // The reader's one failure: the wire key at fault ("job_id", "aktion", "ziel", "exp",
  // "formular"). what() is the text form for the log, e.g. ungueltig("exp").
  class Fehler : public pontivo::Fehler<FehlerArt> {
   public:
    explicit Fehler(std::string schluessel);
    const std::string& schluessel() const { return schluessel_; }
    friend bool operator==(const Fehler& a, const Fehler& b) {
      return a.schluessel_ == b.schluessel_;
    }

   private:
    std::string schluessel_;
  };

  std::string jobId;
  Aktion aktion = Aktion::druck;
  std::string formular = "sonstiges";
  std::optional<std::string> drucker;
  std::optional<bool> duplex;
  int kopien = 1;
  std::optional<std::string> scanner;
  std::optional<std::string> farbe;
  std::optional<std::string> quelle;
  std::optional<std::string> dateiname;
  std::string ziel;
  std::int64_t exp = 0;
  std::optional<std::string> auftragNr;
  std::optional<int> prioritaet;
  std::optional<std::int64_t> gueltigBis;
  std::optional<std::int64_t> versuch;
  DruckOptionen optionen;
  std::optional<std::string> sprache;
  bool bearbeiten = false;
  bool ocr = false;
  std::optional<std::string> ocrSprache;

  bool operator==(const Auftrag&) const = default;

  // A complete job, or Auftrag::Fehler naming the first key at fault. Checks run in the order
  // job_id, aktion, ziel, exp, formular; every other member falls back to its default.
  static Auftrag lesen(const JSONWert& json);
};

struct WartenAntwort {
  std::optional<JSONWert> auftrag;  // raw, unchecked; JSON null counts as absent
  int naechsterAufrufIn = 3;        // seconds, 0..60
  bool geraeteInfoAnfordern = false;
  std::vector<std::string> abgebrochen;
  std::optional<std::string> proto;
  std::map<std::string, std::int64_t> features;

  // Never fails: every member is read on its own, a value that is no object gives the defaults.
  static WartenAntwort lesen(const JSONWert& json);
};

namespace AuftragsText {
// The first `hoechstens` user-perceived characters of a UTF-8 text (grapheme clusters, so a base
// letter keeps its combining marks and an emoji sequence is never split).
std::string kuerzen(std::string_view text, std::size_t hoechstens);
}  // namespace AuftragsText

}  // namespace pontivo
