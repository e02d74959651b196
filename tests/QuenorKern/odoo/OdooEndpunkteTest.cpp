/*
 * Pins down the pure functions around the Odoo endpoints: how an HTTP status is judged, how a
 * job's state is read from an answer, and how a job id is put into a path. They need no server and
 * share no state, so each test feeds values in and compares what comes back.
 */
#include "QuenorKern/odoo/OdooEndpunkte.h"

#include <gtest/gtest.h>

namespace pontivo {
namespace {

using namespace OdooEndpunkte;

TEST(OdooEndpunkte, StatusRegeln) {
  struct Fall {
    std::int64_t status;
    StartUrteil start;
    ErgebnisUrteil ergebnis;
    DateiUrteil datei;
  };
  // One status gets three separate verdicts. The rows sit on the edges of the ranges (199/200,
  // 299/300, 499/500) and on the exceptions: 408 and 429 are judged like a 5xx, so a result is
  // tried again, and 413 differs from other 4xx codes for files alone.
  const std::vector<Fall> faelle = {
      {200, StartUrteil::angenommen, ErgebnisUrteil::zugestellt, DateiUrteil::angenommen},
      {204, StartUrteil::angenommen, ErgebnisUrteil::zugestellt, DateiUrteil::angenommen},
      {299, StartUrteil::angenommen, ErgebnisUrteil::zugestellt, DateiUrteil::angenommen},
      {199, StartUrteil::fehler, ErgebnisUrteil::endgueltig, DateiUrteil::fehler},
      {300, StartUrteil::fehler, ErgebnisUrteil::endgueltig, DateiUrteil::fehler},
      {302, StartUrteil::fehler, ErgebnisUrteil::endgueltig, DateiUrteil::fehler},
      {400, StartUrteil::abgelehnt, ErgebnisUrteil::endgueltig, DateiUrteil::fehler},
      {404, StartUrteil::abgelehnt, ErgebnisUrteil::endgueltig, DateiUrteil::fehler},
      {408, StartUrteil::fehler, ErgebnisUrteil::nochmal, DateiUrteil::fehler},
      {409, StartUrteil::abgelehnt, ErgebnisUrteil::endgueltig, DateiUrteil::fehler},
      {413, StartUrteil::abgelehnt, ErgebnisUrteil::endgueltig, DateiUrteil::zuGross},
      {429, StartUrteil::fehler, ErgebnisUrteil::nochmal, DateiUrteil::fehler},
      {499, StartUrteil::abgelehnt, ErgebnisUrteil::endgueltig, DateiUrteil::fehler},
      {500, StartUrteil::fehler, ErgebnisUrteil::nochmal, DateiUrteil::fehler},
      {503, StartUrteil::fehler, ErgebnisUrteil::nochmal, DateiUrteil::fehler},
      {599, StartUrteil::fehler, ErgebnisUrteil::nochmal, DateiUrteil::fehler},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.status);
    EXPECT_EQ(startUrteil(f.status), f.start);
    EXPECT_EQ(ergebnisUrteil(f.status), f.ergebnis);
    EXPECT_EQ(dateiUrteil(f.status), f.datei);
  }
}

TEST(OdooEndpunkte, Zustand) {
  auto antwort = [](std::int64_t status, std::string body) {
    HTTPAntwort a;
    a.status = status;
    a.body = std::move(body);
    return a;
  };
  EXPECT_EQ(zustand(antwort(200, R"({"zustand":"fertig"})")), "fertig");
  EXPECT_EQ(zustand(antwort(200, R"({"zustand":"laeuft","x":1})")), "laeuft");
  EXPECT_EQ(zustand(antwort(200, R"({"zustand":1})")), std::nullopt);
  EXPECT_EQ(zustand(antwort(200, R"(["zustand"])")), std::nullopt);
  EXPECT_EQ(zustand(antwort(200, "kein json")), std::nullopt);
  // The status counts before the body: the same JSON that gives "fertig" with 200 gives nothing
  // with 404.
  EXPECT_EQ(zustand(antwort(404, R"({"zustand":"fertig"})")), std::nullopt);
  for (const char* z : {"fertig", "fehler", "abgelaufen", "abgebrochen"}) EXPECT_TRUE(zustandAbgeschlossen(z)) << z;
  // The comparison is exact, so "Fertig" with a capital letter and the empty text both count as
  // not finished.
  for (const char* z : {"laeuft", "angenommen", "", "Fertig"}) EXPECT_FALSE(zustandAbgeschlossen(z)) << z;
}

TEST(OdooEndpunkte, AuftragsPfadeKodierenDieId) {
  EXPECT_EQ(ergebnisPfad("a1-B_2.~"), "/hardware/v1/auftrag/a1-B_2.~/ergebnis");
  EXPECT_EQ(zustandPfad("42"), "/hardware/v1/auftrag/42/zustand");
  // The slash, question mark and hash are encoded so that the id stays one path segment and cannot
  // start a query or fragment.
  EXPECT_EQ(ergebnisPfad("../x?y#z"), "/hardware/v1/auftrag/..%2Fx%3Fy%23z/ergebnis");
  // Dots are unreserved and stay as they are in other ids, but an id of just ".." would be a
  // parent step in the path, so here they are encoded too.
  EXPECT_EQ(ergebnisPfad(".."), "/hardware/v1/auftrag/%2E%2E/ergebnis");
  EXPECT_EQ(zustandPfad("ä b"), "/hardware/v1/auftrag/%C3%A4%20b/zustand");
}

}  // namespace
}  // namespace pontivo
