#pragma once
// Why storing a document failed: a code and a German detail, reported by the job executor.
#include <string>

#include "QuenorKern/Fehler.h"

namespace pontivo {

enum class AblageFehlerArt { speichernFehlt, datentraegerVoll };

class AblageFehler : public Fehler<AblageFehlerArt> {
 public:
  static AblageFehler speichernFehlt(std::string grund) {
    return AblageFehler(AblageFehlerArt::speichernFehlt, std::move(grund));
  }
  static AblageFehler datentraegerVoll() {
    return AblageFehler(AblageFehlerArt::datentraegerVoll, "Datenträger voll");
  }

  // "speichern_fehlt" or "datentraeger_voll".
  std::string code() const {
    return art() == AblageFehlerArt::speichernFehlt ? "speichern_fehlt" : "datentraeger_voll";
  }
  // The reason text, or "Datenträger voll".
  std::string detail() const { return what(); }

  friend bool operator==(const AblageFehler& a, const AblageFehler& b) {
    return a.art() == b.art() && a.detail() == b.detail();
  }

 private:
  AblageFehler(AblageFehlerArt art, std::string detail) : Fehler(art, detail) {}
};

}  // namespace pontivo
