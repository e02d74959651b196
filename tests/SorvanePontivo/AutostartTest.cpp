/*
 * Covers starting at login in three layers: quoting a path for an Exec line, writing, reading and
 * removing the desktop entry in a temporary folder, and bringing a login object to the wished
 * state. The last layer runs against a fake that records its calls. An entry reports failure by
 * throwing Fehler<AutostartFehler>, which autostartAnwenden turns into a journal line.
 */
#include "SorvanePontivo/Autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "QuenorKern/config/Journal.h"
#include "tests/support/TempOrdner.h"

namespace pontivo {
namespace {

TEST(ExecArgument, ZitiertNachDenRegelnDerDesktopEintraege) {
  struct Fall { const char* name; std::string pfad; std::optional<std::string> exec; };
  const Fall faelle[] = {
      {"einfach", "/usr/bin/sorvane-pontivo", R"("/usr/bin/sorvane-pontivo")"},
      {"leerzeichen", "/opt/Sorvane Pontivo/bin/app", R"("/opt/Sorvane Pontivo/bin/app")"},
      {"anfuehrung", "/a\"b", R"("/a\\"b")"},
      {"dollar", "/a$HOME", R"("/a\\$HOME")"},
      {"backtick", "/a`x`", R"("/a\\`x\\`")"},
      {"backslash", "/a\\b", R"("/a\\\\b")"},
      {"prozent", "/a%f", R"("/a%%f")"},
      {"reserviertOhneEscape", "/a'b~c|d&e;f*g?h#i(j)<k>", R"("/a'b~c|d&e;f*g?h#i(j)<k>")"},
      {"umlaut", "/home/jörg/app", R"("/home/jörg/app")"},
      {"zeilenumbruch", "/a\nb", std::nullopt},
      {"tab", "/a\tb", std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(execArgument(f.pfad), f.exec);
  }
}

class XdgAutostartTest : public ::testing::Test {
 protected:
  test::TempOrdner ordner_;
  // Members are initialised in the order of their declaration, and each of these three is built
  // from the one before, so the order has to stay.
  std::filesystem::path datei_ = ordner_ / "config/autostart/com.sorvane.pontivo.desktop";
  XdgAutostart eintrag_{datei_, "/opt/Sorvane Pontivo/sorvane-pontivo", "Sorvane Pontivo"};
};

TEST_F(XdgAutostartTest, RegistriertHeisstVorhandenUndNichtVersteckt) {
  struct Fall { const char* name; std::optional<std::string> inhalt; bool registriert; };
  // Hidden=true switches an entry off although its file exists. It counts just inside [Desktop
  // Entry]; blanks around key and value do not matter, nor does a missing line break at the end.
  const Fall faelle[] = {
      {"fehlt", std::nullopt, false},
      {"normal", "[Desktop Entry]\nType=Application\nExec=x\n", true},
      {"versteckt", "[Desktop Entry]\nHidden=true\nExec=x\n", false},
      {"verstecktMitLeerraum", "[Desktop Entry]\n  Hidden = true  \n", false},
      {"nichtVersteckt", "[Desktop Entry]\nHidden=false\n", true},
      {"andereGruppe", "[Desktop Entry]\nExec=x\n[Desktop Action neu]\nHidden=true\n", true},
      {"kommentar", "[Desktop Entry]\n# Hidden=true\n", true},
      {"ohneZeilenende", "[Desktop Entry]\nHidden=true", false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Each row starts without a file; removing one that is missing is no error.
    std::filesystem::remove(datei_);
    if (f.inhalt) {
      std::filesystem::create_directories(datei_.parent_path());
      test::schreibeDatei(datei_, *f.inhalt);
    }
    EXPECT_EQ(eintrag_.registriert(), f.registriert);
  }
}

TEST_F(XdgAutostartTest, RegistrierenSchreibtDenEintragUndErsetztEinenVersteckten) {
  std::filesystem::create_directories(datei_.parent_path());
  test::schreibeDatei(datei_, "[Desktop Entry]\nHidden=true\n");
  eintrag_.registrieren();
  EXPECT_TRUE(eintrag_.registriert());
  // TryExec holds the bare path and Exec the quoted one, where the blank would otherwise split the
  // command.
  EXPECT_EQ(test::leseDatei(datei_),
            "[Desktop Entry]\nType=Application\nName=Sorvane Pontivo\n"
            "TryExec=/opt/Sorvane Pontivo/sorvane-pontivo\n"
            "Exec=\"/opt/Sorvane Pontivo/sorvane-pontivo\"\nTerminal=false\nNoDisplay=true\n"
            "X-GNOME-Autostart-enabled=true\n");
  struct stat st {};
  ASSERT_EQ(::stat(datei_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // No temporary file is left next to it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(datei_.parent_path()), {}), 1);
}

TEST_F(XdgAutostartTest, OrdnerWirdAngelegtUndAbmeldenEntfernt) {
  eintrag_.registrieren();
  EXPECT_TRUE(std::filesystem::exists(datei_));
  eintrag_.abmelden();
  EXPECT_FALSE(eintrag_.registriert());
  EXPECT_NO_THROW(eintrag_.abmelden());  // nothing there is no failure
}

TEST_F(XdgAutostartTest, UnbeschreibbarerOrdnerWirft) {
  // A plain file in place of the folder makes creating config/autostart fail even for root, whom
  // file modes would not stop.
  test::schreibeDatei(ordner_ / "config", "eine Datei, kein Ordner");
  try {
    eintrag_.registrieren();
    FAIL() << "expected a failure";
  } catch (const Fehler<AutostartFehler>& f) {
    EXPECT_EQ(f.art(), AutostartFehler::schreiben);
  }
}

class FakeAnmeldeobjekt : public Anmeldeobjekt {
 public:
  bool ist = false;
  bool scheitert = false;
  std::vector<std::string> aufrufe;
  bool registriert() const override { return ist; }
  void registrieren() override { tue("registrieren"); }
  void abmelden() override { tue("abmelden"); }

 private:
  // Records the call before it throws, so a failed attempt is still visible.
  void tue(const char* was) {
    aufrufe.push_back(was);
    if (scheitert) throw Fehler{AutostartFehler::schreiben, "Datenträger voll"};
  }
};

TEST(AutostartAnwenden, RuftNurWennDerZustandAbweicht) {
  struct Fall { const char* name; bool ist, gewuenscht; std::vector<std::string> aufrufe; };
  const Fall faelle[] = {
      {"anUndSchonDa", true, true, {}},
      {"anUndFehlt", false, true, {"registrieren"}},
      {"ausUndDa", true, false, {"abmelden"}},
      {"ausUndFehlt", false, false, {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    FakeAnmeldeobjekt objekt;
    objekt.ist = f.ist;
    Journal journal;
    autostartAnwenden(objekt, f.gewuenscht, journal);
    EXPECT_EQ(objekt.aufrufe, f.aufrufe);
    // Without a failure nothing is logged, whether or not a call was needed.
    EXPECT_TRUE(journal.letzteZeilen().empty());
  }
}

TEST(AutostartAnwenden, FehlschlagWirdNurProtokolliert) {
  // ist stays false while true is wanted, so registrieren is called and throws.
  FakeAnmeldeobjekt objekt;
  objekt.scheitert = true;
  Journal journal;
  EXPECT_NO_THROW(autostartAnwenden(objekt, true, journal));
  const auto zeilen = journal.letzteZeilen();
  ASSERT_EQ(zeilen.size(), 1u);
  EXPECT_NE(zeilen[0].find("Autostart nicht eingerichtet: Datenträger voll"), std::string::npos) << zeilen[0];
}

}  // namespace
}  // namespace pontivo
