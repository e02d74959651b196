/*
 * Pins the exact JSON text of AuftragsErgebnis through a table of results and expected strings,
 * then checks the error factory against a result built by hand.
 */
#include "QuenorKern/jobs/AuftragsErgebnis.h"

#include <gtest/gtest.h>

namespace pontivo {
namespace {

TEST(AuftragsErgebnis, WireTexte) {
  AuftragsErgebnis seitenUndDauer;
  seitenUndDauer.seiten = 3;
  seitenUndDauer.dauerMs = 1250;

  // Zero and false count as set values: dauerMs = 0 must appear as "dauer_ms":0, whereas a field
  // left untouched yields no key.
  AuftragsErgebnis voll;
  voll.seiten = 2;
  voll.gespeichert = false;
  voll.drucker = "Büro/Etage 2";
  voll.seitenGedruckt = 4;
  voll.fach = "Tray1";
  voll.dauerMs = 0;
  voll.ocr = false;
  voll.detail = "datentraeger_voll: Datenträger voll";

  // The comparison is textual, so key order matters: expected keys stand alphabetically, without
  // whitespace, and umlauts and slashes stay unescaped.
  struct Fall {
    const char* name;
    AuftragsErgebnis ergebnis;
    std::string text;
  } faelle[] = {
      {"abgelaufen", AuftragsErgebnis::fehler("abgelaufen"), R"({"code":"abgelaufen","state":"fehler"})"},
      {"ungueltig", AuftragsErgebnis::fehler("intern", "Auftrag ungültig"),
       R"({"code":"intern","detail":"Auftrag ungültig","state":"fehler"})"},
      {"nurFertig", AuftragsErgebnis{}, R"({"state":"fertig"})"},
      {"seitenUndDauer", seitenUndDauer, R"({"dauer_ms":1250,"seiten":3,"state":"fertig"})"},
      {"voll", voll,
       R"({"dauer_ms":0,"detail":"datentraeger_voll: Datenträger voll","drucker":"Büro/Etage 2","fach":"Tray1","gespeichert":false,"ocr":false,"seiten":2,"seiten_gedruckt":4,"state":"fertig"})"},
      {"anfuehrung", AuftragsErgebnis::fehler("drucker_fehlt", "Drucker \"X\" ist auf diesem Gerät nicht vorhanden"),
       R"({"code":"drucker_fehlt","detail":"Drucker \"X\" ist auf diesem Gerät nicht vorhanden","state":"fehler"})"},
  };
  for (const auto& f : faelle) {
    // Names the row in a failure message, since all rows share one assertion.
    SCOPED_TRACE(f.name);
    EXPECT_EQ(JSONSchreiber::daten(JSONWert(f.ergebnis.json())), f.text);
  }
}

TEST(AuftragsErgebnis, FehlerSetztNurCodeUndDetail) {
  AuftragsErgebnis erwartet;
  erwartet.state = "fehler";
  erwartet.code = "kein_drucker";
  EXPECT_EQ(AuftragsErgebnis::fehler("kein_drucker"), erwartet);
  // The two keys are code and state; an omitted detail must not appear as an empty entry.
  EXPECT_EQ(AuftragsErgebnis::fehler("kein_drucker").json().size(), 2u);
}

}  // namespace
}  // namespace pontivo
