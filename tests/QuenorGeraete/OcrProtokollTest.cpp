// The lines between the recognition helper and the agent: what the helper writes reads back to
// exactly the lines it was given, and lines out of order are refused, never half taken.
#include "QuenorGeraete/OcrProtokoll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace pontivo {
namespace {

// Writes each page with OcrProtokoll::seite, splits the text at its newlines and feeds the lines
// to one reader. All pages share that reader, so where a page begins must follow from the lines
// alone. A refused line is reported, and the rest are still read.
std::vector<std::vector<OcrZeile>> zurueck(const std::vector<std::vector<OcrZeile>>& seiten) {
  OcrProtokoll::Leser leser;
  for (const auto& s : seiten) {
    std::istringstream text(OcrProtokoll::seite(s));
    for (std::string z; std::getline(text, z);) EXPECT_EQ(leser.lesen(z), OcrProtokoll::Leser::Art::ok) << z;
  }
  return leser.seiten();
}

TEST(OcrProtokollTest, SeitenKommenBitGenauZurueck) {
  // The numbers need every digit a double has: 0.1 + 0.2 is 0.30000000000000004, nextafter gives
  // the double directly above 0.08, and 5e-324 is the smallest positive one. Printed with six
  // digits, the first would come back as 0.3.
  const std::vector<std::vector<OcrZeile>> seiten{
      {OcrZeile("Rechnung Nr. 4711", 0.1 + 0.2, 1.0 / 3, 0.37200000000000005, std::nextafter(0.08, 1.0),
                {{"Rechnung", 0.104, 0.19100000000000003, 0.7, 0.062}, {"Nr.", 1e-300, 5e-324, 0.9999999999999999, 0}}),
       OcrZeile("ohne Wörter", 0, 0, 1, 1)},
      {},  // a page without text stays a page
      {OcrZeile("Straße 5 · 12345 Köln", 0.25, 0.5, 0.125, 0.0625, {{"Straße", 0.25, 0.1, 0.5, 0.0625}})},
  };
  EXPECT_EQ(zurueck(seiten), seiten);
}

// Tab separates fields and newline ends a line, so neither may stay in a text: an unreplaced
// newline in "a\tb\nc" would reach the reader as two lines. Words follow the same rule as lines.
TEST(OcrProtokollTest, SteuerzeichenImTextWerdenLeerzeichen) {
  const std::vector<std::vector<OcrZeile>> seiten{{OcrZeile("a\tb\nc", 0, 0, 1, 1, {{"a\tb", 0, 1, 0, 1}})}};
  const auto r = zurueck(seiten);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].size(), 1u);
  EXPECT_EQ(r[0][0].text, "a b c");
  EXPECT_EQ(r[0][0].woerter.at(0).text, "a b");
}

TEST(OcrProtokollTest, ZeilenAusserDerReiheWerdenAbgelehnt) {
  using Art = OcrProtokoll::Leser::Art;
  struct Fall {
    const char* name;
    std::vector<std::string> zeilen;
    // The answer to the last line only; earlier ones are not compared.
    Art letzte;
  };
  // A line's numbers are left, top, width and height, as fractions of the page: 0.5 + 0.6 = 1.1
  // passes the right edge. A word's are left, width, bottom and height, with bottom measured
  // upwards from the page's lower edge. So 0.75 + 0.25 = 1 just fits, and 0.7 + 0.3000000000001 is
  // still taken as rounding, but 0.75 + 0.250001 is refused.
  const Fall faelle[] = {
      {"line before any page", {"zeile\t0\t0\t1\t1\tx"}, Art::ungueltig},
      {"word before any line", {"seite", "wort\t0\t1\t0\t1\tx"}, Art::ungueltig},
      {"field missing", {"seite", "zeile\t0\t0\t1\tx"}, Art::ungueltig},
      {"no number", {"seite", "zeile\t0\t0\tbreit\t1\tx"}, Art::ungueltig},
      {"number with rest", {"seite", "zeile\t0\t0\t1x\t1\tx"}, Art::ungueltig},
      {"empty number", {"seite", "zeile\t\t0\t1\t1\tx"}, Art::ungueltig},
      {"not a number", {"seite", "zeile\tnan\t0\t1\t1\tx"}, Art::ungueltig},
      {"line far off the page", {"seite", "zeile\t1e30\t0\t1e30\t1e30\tx"}, Art::ungueltig},
      {"line beyond the page's edge", {"seite", "zeile\t0.5\t0\t0.6\t1\tx"}, Art::ungueltig},
      {"line below the page", {"seite", "zeile\t0\t-0.1\t1\t0.1\tx"}, Art::ungueltig},
      {"word far off the page", {"seite", "zeile\t0\t0\t1\t1\tx", "wort\t0\t1\t1e30\t1\tx"}, Art::ungueltig},
      {"word beyond the page's edge", {"seite", "zeile\t0\t0\t1\t1\tx", "wort\t0.5\t0.6\t0.5\t0.1\tx"},
       Art::ungueltig},
      {"word taller than the page", {"seite", "zeile\t0\t0\t1\t1\tx", "wort\t0\t1\t0.5\t2\tx"}, Art::ungueltig},
      {"word reaching above the page", {"seite", "zeile\t0\t0\t1\t1\tx", "wort\t0\t1\t1\t1\tx"}, Art::ungueltig},
      {"word just above the page", {"seite", "zeile\t0\t0\t1\t1\tx", "wort\t0\t1\t0.75\t0.250001\tx"},
       Art::ungueltig},
      {"boxes up to the page's edges", {"seite", "zeile\t0\t0\t1\t1\tx", "wort\t0.5\t0.5\t0.75\t0.25\tx"},
       Art::ok},
      {"rounding at the top edge", {"seite", "zeile\t0\t0\t1\t1\tx", "wort\t0\t1\t0.7\t0.3000000000001\tx"},
       Art::ok},
      {"page with a field", {"seite\t2"}, Art::fremd},
      {"other lines are the caller's", {"seite", "fertig"}, Art::fremd},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // A new reader for each case, since whether a line is in order depends on what was read before
    // it.
    OcrProtokoll::Leser leser;
    Art art = Art::ok;
    for (const auto& z : f.zeilen) art = leser.lesen(z);
    EXPECT_EQ(art, f.letzte);
  }
}

// An answer ends where the call's pages are full: a page more than given, more lines or words than
// a page holds, more bytes than its pages may take; up to there everything is read.
TEST(OcrProtokollTest, AntwortEndetWoDieSeitenVollSind) {
  using Art = OcrProtokoll::Leser::Art;
  // 1008 bytes, counted as 1009 with the newline. The reader doesn't know the line, yet it uses up
  // the space of the call's pages.
  const std::string anderes = "anderes\t" + std::string(1000, 'x');
  struct Fall {
    const char* name;
    std::size_t seiten;  // of the call
    std::vector<std::string> vorweg;
    std::string zeile;    // then this one, over and over
    std::size_t erlaubt;  // taken so many times, each giving `art`
    Art art;
  };
  // The line and word cases announce 16 pages but open one or two, so the page limit can't be what
  // ends them. In "lines of the next page" the line already on the first page must not reduce what
  // the second may hold.
  const Fall faelle[] = {
      {"pages", 3, {}, "seite", 3, Art::ok},
      {"lines", 16, {"seite"}, "zeile\t0\t0\t1\t1\tx", OcrProtokoll::maxZeilenJeSeite, Art::ok},
      {"lines of the next page", 16, {"seite", "zeile\t0\t0\t1\t1\tx", "seite"}, "zeile\t0\t0\t1\t1\tx",
       OcrProtokoll::maxZeilenJeSeite, Art::ok},
      {"words", 16, {"seite", "zeile\t0\t0\t1\t1\tx"}, "wort\t0\t1\t0\t1\tx", OcrProtokoll::maxWoerterJeSeite,
       Art::ok},
      {"bytes of other lines", 1, {}, anderes, OcrProtokoll::maxUmfangJeSeite / (anderes.size() + 1), Art::fremd},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    OcrProtokoll::Leser leser(f.seiten);
    for (const auto& z : f.vorweg) ASSERT_EQ(leser.lesen(z), Art::ok) << z;
    // Pins the limit from both sides: one too low fails in this loop, one too high fails at the
    // extra line after it.
    for (std::size_t i = 0; i < f.erlaubt; ++i) ASSERT_EQ(leser.lesen(f.zeile), f.art) << i;
    EXPECT_EQ(leser.lesen(f.zeile), Art::ungueltig);
  }
}

}  // namespace
}  // namespace pontivo
