#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <set>
#include <thread>

#include "QuenorKern/config/Journal.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using test::leseDatei;
using test::TempOrdner;

std::vector<std::string> zeilenDerDatei(const std::filesystem::path& p) {
  std::vector<std::string> zeilen;
  std::string inhalt = leseDatei(p);
  std::size_t start = 0;
  for (std::size_t ende; (ende = inhalt.find('\n', start)) != std::string::npos; start = ende + 1)
    zeilen.push_back(inhalt.substr(start, ende - start));
  EXPECT_EQ(start, inhalt.size()) << "the file does not end with a line feed";
  return zeilen;
}

std::string nachricht(const std::string& zeile) {
  // "yyyy-MM-dd HH:mm:ss LEVEL message"
  const auto nachStufe = zeile.find(' ', 20);
  return nachStufe == std::string::npos ? "" : zeile.substr(nachStufe + 1);
}

mode_t modus(const std::filesystem::path& p) {
  struct stat st{};
  if (lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(Journal, Bereinigen) {
  struct B {
    const char* name;
    std::string ein, aus;
  };
  const std::vector<B> faelle = {
      {"zeilenumbrueche", "a\nb\rc\r\nd", "a b c  d"},
      {"pv1MitKopfzeile", "Authorization: PV1 geraet-7:c2lnbmF0dXI=", "[verborgen]"},
      {"pv1Allein", "Kopf PV1 abc:def Rest", "Kopf [verborgen] Rest"},
      {"secretGleich", "secret=abc123 weiter", "[verborgen] weiter"},
      {"secretGrossDoppelpunkt", "Secret: abc123", "[verborgen]"},
      {"jsonToken", R"({"token":"abc","x":1})", R"({"[verborgen]","x":1})"},
      {"jsonTokenEinfach", "{'TOKEN' = 'abc'}", "{'[verborgen]'}"},
      {"authorizationKlein", "authorization=Basic", "[verborgen]"},
      {"kopplungstoken", "Code pvt_abcDEF12-_x ok", "Code [verborgen] ok"},
      {"kopplungstokenSiebenZeichen", "Code pvt_abcdefg ok", "Code pvt_abcdefg ok"},
      {"kopplungstokenAchtZeichen", "Code pvt_abcdefgh ok", "Code [verborgen] ok"},
      {"tokenMemberMitKopplungstoken", R"({"lokal_token":"pvt_abcdefgh1234"})", R"({"lokal_[verborgen]"})"},
      {"urlBenutzerinfo", "GET https://anna:geheim@odoo.example/web", "GET https://[verborgen]@odoo.example/web"},
      {"urlNurBenutzer", "http://anna@host/", "http://[verborgen]@host/"},
      {"urlOhneBenutzerinfo", "https://odoo.example/web?mail=a@b", "https://odoo.example/web?mail=a@b"},
      {"harmlos", "Auftrag 42 gedruckt auf Büro-Drucker", "Auftrag 42 gedruckt auf Büro-Drucker"},
      {"ungueltigesUtf8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      // Every other control character is written as an escape, so a server's text can neither
      // start a new line in a viewer nor recolour or rewrite the terminal it is read in.
      {"escape", "a\x1b[31mrot", "a\\u{1b}[31mrot"},
      {"c0UndDel", std::string("n\0u\x07l\x7f\t\x0b\x0c!", 10), "n\\u{0}u\\u{7}l\\u{7f}\\u{9}\\u{b}\\u{c}!"},
      {"nel", "a\xC2\x85" "b", "a\\u{85}b"},
      {"c1Csi", "a\xC2\x9b" "2J", "a\\u{9b}2J"},
      {"zeilenUndAbsatztrenner", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a\\u{2028}b\\u{2029}c"},
      {"geheimnisNebenSteuerzeichen", "\x1bsecret=abc\x1b", "\\u{1b}[verborgen]"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(Journal::bereinigen(f.ein), f.aus);
  }
}

TEST(Journal, LangeZeileBleibtBeherrschbar) {
  const std::string lang = "token=" + std::string(1'000'000, 'x') + " ende";
  EXPECT_EQ(Journal::bereinigen(lang), "[verborgen] ende");
  const std::string leerzeichen(1'000'000, ' ');
  EXPECT_EQ(Journal::bereinigen(leerzeichen), leerzeichen);
}

TEST(Journal, StufenFilter) {
  for (auto journalStufe : {LogStufe::fehler, LogStufe::info, LogStufe::debug}) {
    for (auto eintrag : {LogStufe::fehler, LogStufe::info, LogStufe::debug}) {
      SCOPED_TRACE(std::string(kuerzel(journalStufe)) + "/" + kuerzel(eintrag));
      Journal j;
      j.setzeStufe(journalStufe);
      bool erzeugt = false;
      j.schreibe(eintrag, [&] {
        erzeugt = true;
        return "x";
      });
      const bool soll = static_cast<int>(eintrag) <= static_cast<int>(journalStufe);
      EXPECT_EQ(erzeugt, soll);
      EXPECT_EQ(j.letzteZeilen().size(), soll ? 1u : 0u);
    }
  }
}

TEST(Journal, Stufen) {
  EXPECT_EQ(Journal().stufe(), LogStufe::info);
  EXPECT_STREQ(kuerzel(LogStufe::fehler), "FEHLER");
  EXPECT_STREQ(kuerzel(LogStufe::info), "INFO");
  EXPECT_STREQ(kuerzel(LogStufe::debug), "DEBUG");
  EXPECT_EQ(logStufeAusZahl(0), LogStufe::fehler);
  EXPECT_EQ(logStufeAusZahl(2), LogStufe::debug);
  EXPECT_EQ(logStufeAusZahl(3), std::nullopt);
  EXPECT_EQ(logStufeAusZahl(-1), std::nullopt);
  EXPECT_EQ(logStufeAusText("debug"), LogStufe::debug);
  EXPECT_EQ(logStufeAusText("info"), LogStufe::info);
  EXPECT_EQ(logStufeAusText("Info"), LogStufe::fehler);
  EXPECT_EQ(logStufeAusText("error"), LogStufe::fehler);
  EXPECT_EQ(&Journal::gemeinsam(), &Journal::gemeinsam());
}

TEST(Journal, ZeilenformatSpeicherUndRueckruf) {
  TempOrdner t;
  Journal j(t / "pontivo.log");
  std::vector<std::string> gerufen;
  j.setzeBeiZeile([&](const std::string& z) { gerufen.push_back(z); });
  j.info("Start\nzweite Zeile secret=x");
  j.fehler("kaputt");
  const auto zeilen = j.letzteZeilen();
  ASSERT_EQ(zeilen.size(), 2u);
  EXPECT_TRUE(std::regex_match(zeilen[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO Start zweite Zeile \[verborgen\])")))
      << zeilen[0];
  EXPECT_TRUE(std::regex_match(zeilen[1], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d FEHLER kaputt)"))) << zeilen[1];
  EXPECT_EQ(gerufen, zeilen);
  EXPECT_EQ(zeilenDerDatei(t / "pontivo.log"), zeilen);
}

TEST(Journal, MerktSichDieLetzten200Zeilen) {
  Journal j;
  for (int i = 1; i <= 201; ++i) j.info("Zeile " + std::to_string(i));
  const auto zeilen = j.letzteZeilen();
  ASSERT_EQ(zeilen.size(), 200u);
  EXPECT_EQ(nachricht(zeilen.front()), "Zeile 2");
  EXPECT_EQ(nachricht(zeilen.back()), "Zeile 201");
}

TEST(Journal, OhneDateiNurSpeicher) {
  TempOrdner t;
  Journal j;
  j.info("vorher");
  j.festlegen(t / "a.log");
  EXPECT_EQ(j.datei(), t / "a.log");
  j.info("mit Datei");
  j.festlegen(std::nullopt);
  j.info("nachher");
  const auto datei = zeilenDerDatei(t / "a.log");
  ASSERT_EQ(datei.size(), 1u);
  EXPECT_EQ(nachricht(datei[0]), "mit Datei");
  EXPECT_EQ(j.letzteZeilen().size(), 3u);
}

TEST(Journal, LegtOrdner0700UndDatei0600An) {
  TempOrdner t;
  const auto datei = t / "a/b/c/pontivo.log";
  Journal j(datei);
  j.info("x");
  EXPECT_EQ(modus(t / "a"), 0700u);
  EXPECT_EQ(modus(t / "a/b/c"), 0700u);
  EXPECT_EQ(modus(datei), 0600u);
  // An existing file keeps its mode.
  chmod(datei.c_str(), 0640);
  j.info("y");
  EXPECT_EQ(modus(datei), 0640u);
  EXPECT_EQ(zeilenDerDatei(datei).size(), 2u);
}

TEST(Journal, Rotation) {
  struct R {
    std::size_t groesse;
    bool rotiert;
  };
  for (const R r : {R{2'000'000, false}, R{2'000'001, true}}) {
    SCOPED_TRACE(r.groesse);
    TempOrdner t;
    const auto datei = t / "pontivo.log";
    test::schreibeDatei(datei, std::string(r.groesse - 1, 'a') + "\n");
    chmod(datei.c_str(), 0644);
    test::schreibeDatei(t / "pontivo.log.1", "alt\n");
    Journal j(datei);
    j.info("neu");
    if (r.rotiert) {
      EXPECT_EQ(std::filesystem::file_size(t / "pontivo.log.1"), r.groesse);
      const auto zeilen = zeilenDerDatei(datei);
      ASSERT_EQ(zeilen.size(), 1u);
      EXPECT_EQ(nachricht(zeilen[0]), "neu");
      EXPECT_EQ(modus(datei), 0600u);
    } else {
      EXPECT_EQ(leseDatei(t / "pontivo.log.1"), "alt\n");
      EXPECT_GT(std::filesystem::file_size(datei), r.groesse);
      EXPECT_EQ(modus(datei), 0644u);
    }
  }
}

TEST(Journal, DateiFehlerKostenNurDieDatei) {
  TempOrdner t;
  test::schreibeDatei(t / "keinOrdner", "");
  Journal j(t / "keinOrdner" / "pontivo.log");
  j.fehler("trotzdem");
  EXPECT_EQ(j.letzteZeilen().size(), 1u);
}

TEST(Journal, FolgtKeinemSymlink) {
  TempOrdner t;
  test::schreibeDatei(t / "fremd", "fremd\n");
  std::filesystem::create_symlink(t / "fremd", t / "pontivo.log");
  Journal j(t / "pontivo.log");
  j.info("x");
  EXPECT_EQ(leseDatei(t / "fremd"), "fremd\n");
  EXPECT_EQ(j.letzteZeilen().size(), 1u);
}

TEST(Journal, GleichzeitigeSchreiberGebenGanzeZeilen) {
  TempOrdner t;
  Journal j(t / "pontivo.log");
  constexpr int faeden = 8, jeFaden = 100;
  std::vector<std::thread> alle;
  for (int f = 0; f < faeden; ++f)
    alle.emplace_back([&, f] {
      for (int i = 0; i < jeFaden; ++i) j.info("faden " + std::to_string(f) + " zeile " + std::to_string(i) + " " + std::string(300, 'x'));
    });
  for (auto& f : alle) f.join();
  const auto zeilen = zeilenDerDatei(t / "pontivo.log");
  ASSERT_EQ(zeilen.size(), static_cast<std::size_t>(faeden * jeFaden));
  std::set<std::string> gesehen;
  const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO faden \d zeile \d+ x{300})");
  for (const auto& z : zeilen) {
    ASSERT_TRUE(std::regex_match(z, form)) << z;
    gesehen.insert(nachricht(z));
  }
  EXPECT_EQ(gesehen.size(), zeilen.size());
  // The memory holds the same lines in the same order as the file's end.
  const auto letzte = j.letzteZeilen();
  EXPECT_TRUE(std::equal(letzte.begin(), letzte.end(), zeilen.end() - static_cast<std::ptrdiff_t>(letzte.size())));
}

TEST(Journal, StandardDatei) {
  const char* alt = std::getenv("XDG_STATE_HOME");
  const std::optional<std::string> gesichert = alt ? std::optional<std::string>(alt) : std::nullopt;
  setenv("XDG_STATE_HOME", "/zustand", 1);
  EXPECT_EQ(Journal::standardDatei(), "/zustand/Sorvane/Pontivo/pontivo.log");
  setenv("XDG_STATE_HOME", "relativ", 1);
  const auto ohne = Journal::standardDatei();
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(Journal::standardDatei(), ohne);
  EXPECT_EQ(ohne.filename(), "pontivo.log");
  EXPECT_EQ(ohne.parent_path().parent_path().parent_path().filename(), "state");
  if (gesichert) setenv("XDG_STATE_HOME", gesichert->c_str(), 1);
}

}  // namespace
}  // namespace pontivo
