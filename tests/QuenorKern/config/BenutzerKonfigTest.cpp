/*
 * Exercises saving single settings to the user's property list, from the dotted key down to the
 * bytes on disk. Each fixture test lays out files in a KonfigUmgebung, loads a Konfiguration from
 * them, saves through BenutzerKonfig::schreiben and then checks both the file and the values the
 * same Konfiguration now returns. A save rewrites the whole user file, so much of the code guards
 * what the save did not mean to touch: foreign values, other levels, and the old file when a save
 * is refused. The last test covers the tree edit alone, without files.
 */
#include "QuenorKern/config/BenutzerKonfig.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "support/FeindlichePlists.h"
#include "support/KonfigUmgebung.h"

namespace pontivo {
namespace {
namespace fs = std::filesystem;
using test::KonfigUmgebung;
using D = PlistWert::Dict;

// Files have to be in place before konfig() is called, because a Konfiguration keeps what it read
// until a save reloads it.
class BenutzerKonfigTest : public ::testing::Test {
 protected:
  KonfigUmgebung u;
  // Refers into u, so it must stay declared after it: members are initialised in this order.
  const Orte& o = u.orte();

  std::shared_ptr<Konfiguration> konfig() { return Konfiguration::system(o, {}, u.verwalter()); }
  // The user file as the writer left it.
  PlistWert::Dict benutzerDatei() {
    // Compares by value, not by text. Whatever does not parse to a dictionary comes out as an
    // empty one, so an empty result does not prove that the file exists; tests that care check the
    // file itself.
    auto w = PlistWert::lesen(test::leseDatei(o.benutzerEbene()));
    return w && w->alsDict() ? *w->alsDict() : D{};
  }
};

// The dots of a key lead through nested dictionaries. Writing Folder must keep its sibling Mode,
// and removing a value (nullopt) also removes each dictionary that this leaves empty.
TEST_F(BenutzerKonfigTest, VerschachteltSchreibenUndEntfernen) {
  KonfigUmgebung::lege(o.benutzerEbene(),
                       KonfigUmgebung::xml(D{{"Language", "de"},
                                             {"Print", D{{"rechnung", D{{"Mode", "nur_speichern"}}}}}}));
  auto k = konfig();
  BenutzerKonfig::schreiben(*k, "Print.rechnung.Folder", PlistWert("~/Belege"));
  EXPECT_EQ(benutzerDatei(),
            (D{{"Language", "de"},
               {"Print", D{{"rechnung", D{{"Mode", "nur_speichern"}, {"Folder", "~/Belege"}}}}}}));
  EXPECT_EQ(k->druckAblage("rechnung").ordner, "~/Belege");  // reloaded at once

  struct stat st {};
  ASSERT_EQ(::stat(o.benutzerEbene().c_str(), &st), 0);
  // Only the permission bits are compared; st_mode also carries the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& e : fs::directory_iterator(o.benutzerEbene().parent_path()))
    EXPECT_EQ(e.path(), o.benutzerEbene()) << "no temporary file left behind";

  // After this removal "rechnung" still holds Folder, so it stays; the next removal empties
  // "rechnung" and with it "Print".
  BenutzerKonfig::schreiben(*k, "Print.rechnung.Mode", std::nullopt);
  BenutzerKonfig::schreiben(*k, "Print.rechnung.Folder", std::nullopt);
  EXPECT_EQ(benutzerDatei(), (D{{"Language", "de"}}));  // the emptied "Print" is gone
  BenutzerKonfig::schreiben(*k, "Language", std::nullopt);
  EXPECT_EQ(benutzerDatei(), D{});
  // With the key gone from the file, the reloaded configuration falls back to "auto".
  EXPECT_EQ(k->sprache(), "auto");
}

// There is no user file at the start, so the first save has to create it. The text stored under
// "Print" then stands where a dictionary is needed, and the deeper key replaces it instead of
// failing.
TEST_F(BenutzerKonfigTest, NeueDateiUndTextWirdDictionary) {
  auto k = konfig();
  BenutzerKonfig::schreiben(*k, "Print", PlistWert("text"));
  BenutzerKonfig::schreiben(*k, "Print.rechnung.Folder", PlistWert("/x"));
  EXPECT_EQ(benutzerDatei(), (D{{"Print", D{{"rechnung", D{{"Folder", "/x"}}}}}}));
  // Empty parts between dots are dropped, so this key means plain "OdooAddress".
  BenutzerKonfig::schreiben(*k, ".OdooAddress.", PlistWert("https://odoo.example.com"));
  EXPECT_EQ(k->vorgegebeneServer().at(0).baseUrl, "https://odoo.example.com");
}

// A key set by the managed level cannot be changed by the user. The refusal comes as an exception
// of kind gesperrt, before the file is touched.
TEST_F(BenutzerKonfigTest, GesperrterSchluesselWirdVerweigert) {
  u.legeVerwaltet(o.verwaltetGeraet(),
                  KonfigUmgebung::xml(D{{"Print", D{{"rechnung", D{{"Mode", "nur_drucken"}}}}},
                                        {"Autostart", false}}));
  KonfigUmgebung::lege(o.benutzerEbene(), KonfigUmgebung::xml(D{{"Language", "de"}}));
  const std::string vorher = test::leseDatei(o.benutzerEbene());
  auto k = konfig();
  try {
    BenutzerKonfig::schreiben(*k, "Print.rechnung.Mode", PlistWert("nur_speichern"));
    // Reached only when the save did not throw; FAIL() then leaves the test at once.
    FAIL() << "no error";
  } catch (const Fehler<BenutzerKonfig::SchreibFehler>& f) {
    EXPECT_EQ(f.art(), BenutzerKonfig::SchreibFehler::gesperrt);
  }
  // Removing is refused like writing, even though the user file holds no "Autostart" that could be
  // removed.
  EXPECT_THROW(BenutzerKonfig::schreiben(*k, "Autostart", std::nullopt),
               Fehler<BenutzerKonfig::SchreibFehler>);
  EXPECT_EQ(test::leseDatei(o.benutzerEbene()), vorher);
  // the lock is per key
  BenutzerKonfig::schreiben(*k, "Print.rechnung.Folder", PlistWert("~/x"));
  EXPECT_EQ(k->druckAblage("rechnung").ordner, "~/x");
}

// The user level outranks the installation level, so a save overrides the installed value by
// adding a user value and leaves the installation file alone.
TEST_F(BenutzerKonfigTest, InstallationWirdUeberschriebenAberNieGeschrieben) {
  KonfigUmgebung::lege(o.installationsEbene(), KonfigUmgebung::xml(D{{"UpdateCheck", false}}));
  const std::string vorher = test::leseDatei(o.installationsEbene());
  // Comparing the time as well catches a rewrite with identical bytes, which comparing the content
  // would miss.
  const auto zeitVorher = fs::last_write_time(o.installationsEbene());
  auto k = konfig();
  EXPECT_FALSE(k->updatePruefen());
  BenutzerKonfig::schreiben(*k, "UpdateCheck", PlistWert(true));
  EXPECT_TRUE(k->updatePruefen());
  // treffer also tells which level supplied the value, which shows that true comes from the user
  // file.
  EXPECT_EQ(k->treffer("UpdateCheck")->rang, KonfigRang::benutzer);
  EXPECT_EQ(test::leseDatei(o.installationsEbene()), vorher);
  EXPECT_EQ(fs::last_write_time(o.installationsEbene()), zeitVorher);
  EXPECT_EQ(benutzerDatei(), (D{{"UpdateCheck", true}}));  // nothing copied from other levels
}

TEST_F(BenutzerKonfigTest, LeererSchluesselTutNichts) {
  KonfigUmgebung::lege(o.benutzerEbene(), KonfigUmgebung::xml(D{{"Language", "de"}}));
  auto k = konfig();
  // changed behind the configuration's back: a reload would show it
  KonfigUmgebung::lege(o.benutzerEbene(), KonfigUmgebung::xml(D{{"Language", "en"}}));
  const std::string vorher = test::leseDatei(o.benutzerEbene());
  // All three split into no parts at all, so there is no place to write to. The save returns
  // without an error, without writing and without reloading.
  for (const char* schluessel : {"", ".", ".."}) {
    SCOPED_TRACE(schluessel);
    BenutzerKonfig::schreiben(*k, schluessel, PlistWert("x"));
    EXPECT_EQ(k->sprache(), "de");
    EXPECT_EQ(test::leseDatei(o.benutzerEbene()), vorher);
  }
}

// Keys ending in FolderBookmark are ignored silently: no exception, and not even an empty user
// file is created.
TEST_F(BenutzerKonfigTest, LesezeichenWerdenNieGeschrieben) {
  auto k = konfig();
  BenutzerKonfig::schreiben(*k, "Scan.FolderBookmark", PlistWert(PlistWert::Daten{"b"}));
  BenutzerKonfig::schreiben(*k, "Print.rechnung.FolderBookmark", PlistWert(PlistWert::Daten{"b"}));
  EXPECT_FALSE(fs::exists(o.benutzerEbene()));
}

// A user file that does not parse must not block saving. It is moved to the same name with
// ".defekt" added, byte for byte, and a new file starts with just the saved key.
TEST_F(BenutzerKonfigTest, KaputteDateiWirdBeiseiteGelegt) {
  KonfigUmgebung::lege(o.benutzerEbene(), "<plist><dict><key>Language");
  auto k = konfig();
  BenutzerKonfig::schreiben(*k, "Language", PlistWert("en"));
  EXPECT_EQ(benutzerDatei(), (D{{"Language", "en"}}));
  EXPECT_EQ(test::leseDatei(o.benutzerEbene().string() + ".defekt"),
            "<plist><dict><key>Language");
}

// The whole user file is written back on every save: a date another writer put there (XML, or a
// binary double far from 2001 or with a fraction) is kept exactly; one that XML cannot hold (not
// a number) refuses the save with a reason and leaves the file as it was.
TEST_F(BenutzerKonfigTest, FremdeDatenBleibenBeimSpeichern) {
  using test::FeindlichePlists::binaer;
  using namespace std::string_literals;
  // Builds a binary property list with one date. The marker 0x33 is followed by the eight bytes of
  // the double, highest byte first, hence the shift from i = 7 down to 0. Going through the bits
  // lets the tests use any double, NaN included.
  auto binaerDatum = [](double s) {
    std::uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    std::string o = "\x33"s;
    for (int i = 7; i >= 0; --i) o += static_cast<char>((bits >> (8 * i)) & 0xFF);
    // {"Fremd": date}
    return binaer({"\xD1\x01\x02"s, "\x55" "Fremd"s, o}, 1);
  };
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Fremd</key>"
      "<date>2100-01-01T00:00:00Z</date></dict></plist>";
  // sekunden counts from 2001-01-01 UTC. For 2100-01-01 that is 99 years with 24 leap days, 36159
  // days times 86400 = 3124137600; dates before 2001 are negative. The fraction .125 is an exact
  // binary value, so the results can be compared for equality.
  struct {
    const char* name;
    std::string datei;
    double sekunden;
  } const faelle[] = {
      {"XML 2100", xml, 3124137600.0},
      {"binaer 2100", binaerDatum(3124137600.0), 3124137600.0},
      {"binaer 1800", binaerDatum(-6342969600.0), -6342969600.0},
      {"binaer mit Bruchteil", binaerDatum(794061000.125), 794061000.125},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    KonfigUmgebung::lege(o.benutzerEbene(), f.datei);
    auto k = konfig();
    // The first save reads the form under test and writes XML; the second has to read that XML
    // back without losing anything.
    BenutzerKonfig::schreiben(*k, "Language", PlistWert("de"));
    EXPECT_EQ(benutzerDatei(), (D{{"Fremd", PlistWert::Datum{f.sekunden}}, {"Language", "de"}}));
    BenutzerKonfig::schreiben(*k, "Language", PlistWert("en"));  // and again from the XML just written
    EXPECT_EQ(benutzerDatei(), (D{{"Fremd", PlistWert::Datum{f.sekunden}}, {"Language", "en"}}));
  }

  // NaN is unequal to itself, so this case compares the bytes of the file and not the parsed
  // value.
  const std::string nan = binaerDatum(std::nan(""));
  KonfigUmgebung::lege(o.benutzerEbene(), nan);
  auto k = konfig();
  try {
    BenutzerKonfig::schreiben(*k, "Language", PlistWert("de"));
    FAIL() << "no error";
  } catch (const Fehler<BenutzerKonfig::SchreibFehler>& f) {
    EXPECT_EQ(f.art(), BenutzerKonfig::SchreibFehler::nichtDarstellbar);
    EXPECT_STREQ(f.what(), "Fremd: Datum nicht als XML schreibbar");
  }
  EXPECT_EQ(test::leseDatei(o.benutzerEbene()), nan);
}

// A save that cannot be stored is refused with its reason: the user file stays as it was and no
// temporary file is left. Each condition stops root as well.
TEST_F(BenutzerKonfigTest, NichtGespeichertSagtWarum) {
  // The cases break one of three nested places: basis contains ordner, and ordner contains datei.
  // nirgends is never created, so a link to it dangles.
  const fs::path datei = o.benutzerEbene();
  const fs::path ordner = datei.parent_path();
  const fs::path basis = ordner.parent_path();
  const fs::path nirgends = u.ordner() / "nirgends";
  const std::string alt = KonfigUmgebung::xml(D{{"Language", "de"}});
  // Takes the wording from strerror, so the expected text matches the system's own message for
  // that errno.
  auto grund = [](int nummer) { return std::string(" (") + std::strerror(nummer) + ")"; };
  rlimit dateigroesse{};
  // vorbereiten sets up the obstacle, grund is the text the error must contain, and danach undoes
  // what reaches beyond the folder, by default nothing.
  struct Fall {
    const char* name;
    std::function<void()> vorbereiten;
    std::string grund;
    std::function<void()> danach = [] {};
  };
  const Fall faelle[] = {
      {"Ordner ist eine Datei", [&] { KonfigUmgebung::lege(ordner, "kein Ordner"); },
       datei.string() + ": nicht lesbar" + grund(ENOTDIR)},
      {"Datei ist ein Ordner", [&] { fs::create_directories(datei / "innen"); },
       datei.string() + ": keine reguläre Datei"},
      {"Ordner nicht anlegbar",
       [&] {
         // basis exists only as a dangling link, so the folder below it cannot be created.
         fs::create_directories(basis.parent_path());
         fs::create_symlink(nirgends, basis);
       },
       "Ordner " + ordner.string() + " nicht anlegbar" + grund(ENOENT)},
      {"Ordner ist ein verwaister Verweis",
       [&] {
         // One level deeper than the case before: here the folder itself is the dangling link, and
         // the failure shows up when the temporary file is created.
         fs::create_directories(basis);
         fs::create_symlink(nirgends, ordner);
       },
       ordner.string() + ": keine temporäre Datei anlegbar" + grund(ENOENT)},
      {"defekte Datei nicht beiseitezulegen",
       [&] {
         // The broken file has to be set aside before a save, but a non-empty directory already
         // has the ".defekt" name, and a file cannot be renamed onto a directory.
         KonfigUmgebung::lege(datei, "<plist><dict><key>Language");
         fs::create_directories(datei.string() + ".defekt/voll");
       },
       datei.string() + ": nicht beiseitezulegen" + grund(EISDIR)},
      {"Schreiben scheitert",
       [&] {
         KonfigUmgebung::lege(datei, alt);
         // The write fails with EFBIG, not with a signal, whoever runs the test. Only the soft
         // limit: raising a hard one again needs a capability root may lack in a container.
         std::fflush(nullptr);
         std::signal(SIGXFSZ, SIG_IGN);
         ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &dateigroesse), 0);
         // Sixteen bytes are fewer than any property list needs. The old file was laid before this
         // point, since the limit would stop that write too.
         const rlimit klein{16, dateigroesse.rlim_max};
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &klein), 0);
       },
       datei.string() + ": nicht schreibbar" + grund(EFBIG),
       [&] {
         ::setrlimit(RLIMIT_FSIZE, &dateigroesse);
         std::signal(SIGXFSZ, SIG_DFL);
       }},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    std::error_code egal;
    // Each case starts from a bare tree, without the links and directories of the one before.
    fs::remove_all(u.ordner() / "home", egal);
    f.vorbereiten();
    std::optional<Fehler<BenutzerKonfig::SchreibFehler>> fehler;
    // Read after vorbereiten, so the comparison below is against the state the save met.
    const std::string vorher = test::leseDatei(datei);
    {
      // Runs danach at the end of the block, also when an unexpected exception leaves it. The file
      // size limit has to be lifted before the checks below, whose output may itself go to a file.
      struct Danach {
        const std::function<void()>& f;
        ~Danach() { f(); }
      } danach{f.danach};
      auto k = konfig();
      try {
        BenutzerKonfig::schreiben(*k, "Language", PlistWert("en"));
      } catch (const Fehler<BenutzerKonfig::SchreibFehler>& e) {
        fehler = e;
      }
    }
    EXPECT_TRUE(fehler) << "no error";
    // EXPECT_TRUE lets the test go on, so an empty fehler must not be dereferenced.
    if (fehler) {
      EXPECT_EQ(fehler->art(), BenutzerKonfig::SchreibFehler::nichtGespeichert);
      EXPECT_NE(std::string(fehler->what()).find(f.grund), std::string::npos) << fehler->what();
    }
    EXPECT_EQ(test::leseDatei(datei), vorher);
    // In some cases the folder is a file or a dangling link, and directory_iterator would throw on
    // those. A leftover temporary file is recognised by its leading dot.
    if (fs::is_directory(ordner)) {
      for (const auto& e : fs::directory_iterator(ordner))
        EXPECT_EQ(e.path().filename().string().rfind(".", 0), std::string::npos) << "left behind: " << e.path();
    }
  }
}

// Every value of the user file is written back by a save so that it reads the same, as its text
// stood where that text is the writer's own form; or the save is refused with its reason and the
// file stays as it was.
TEST_F(BenutzerKonfigTest, SpeichernSchreibtJedenWertZurueckOderLehntAb) {
  // Wraps one element in the writer's own layout, tabs included, so that the element can be
  // searched for as text after the save.
  const auto datei = [](const std::string& element) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>Fremd</key>\n\t" +
           element + "\n</dict>\n</plist>\n";
  };
  // These values do not survive a detour through common number types. The first integer is 2^64 -
  // 1, the second lies one below the smallest signed 128-bit number. A double counting seconds
  // from 2001 resolves only about a tenth of a microsecond in 2024, too coarse for nine decimals,
  // and -0 must keep its sign.
  const std::string behalten[] = {
      "<integer>18446744073709551615</integer>",
      "<integer>-170141183460469231731687303715884105729</integer>",
      "<date>2024-02-29T23:59:59.123456789Z</date>",
      "<date>2026-03-01T12:30:00.250Z</date>",
      "<date>99999999-12-31T23:59:59Z</date>",
      "<string>Farbe &#27;[0m, Zeile&#13;</string>",
      "<real>0.95</real>",
      "<real>-0</real>",
      // ignored when read, so kept as it stood
      "<real>1,5</real>",
      "<date>2026-02-30T10:00:00Z</date>",
      "<string>a&b</string>",
  };
  for (const auto& element : behalten) {
    SCOPED_TRACE(element);
    KonfigUmgebung::lege(o.benutzerEbene(), datei(element));
    auto k = konfig();
    try {
      BenutzerKonfig::schreiben(*k, "Language", PlistWert("de"));
    } catch (const std::exception& f) {
      ADD_FAILURE() << "refused: " << f.what();
      // Moves on to the next element, so one refusal does not hide the results of the others.
      continue;
    }
    const std::string nachher = test::leseDatei(o.benutzerEbene());
    EXPECT_NE(nachher.find("\t<key>Fremd</key>\n\t" + element + "\n"), std::string::npos) << nachher;
    EXPECT_EQ(k->sprache(), "de");
    // An element that cannot be read does not make the whole file count as broken, so nothing is
    // set aside.
    EXPECT_FALSE(fs::exists(o.benutzerEbene().string() + ".defekt"));
    // and once more from what was just written
    BenutzerKonfig::schreiben(*k, "Language", PlistWert("en"));
    EXPECT_NE(test::leseDatei(o.benutzerEbene()).find("\t" + element + "\n"), std::string::npos);
  }

  // A file the next start would refuse is not written: here one that would pass the size bound.
  const std::string text(PlistWert::maxBytes - 150, 'x');
  // The markup adds 122 bytes to a text of maxBytes - 150, which puts the file 28 bytes below the
  // bound. It still loads, but the 200 characters saved below push it over.
  const std::string gross = datei("<string>" + text + "</string>");
  ASSERT_LE(gross.size(), PlistWert::maxBytes);
  KonfigUmgebung::lege(o.benutzerEbene(), gross);
  auto k = konfig();
  EXPECT_EQ(*k->treffer("Fremd")->wert.alsText(), text);
  try {
    BenutzerKonfig::schreiben(*k, "Scan.Folder", PlistWert(std::string(200, 'o')));
    FAIL() << "no error";
  } catch (const Fehler<BenutzerKonfig::SchreibFehler>& f) {
    EXPECT_EQ(f.art(), BenutzerKonfig::SchreibFehler::nichtDarstellbar);
    EXPECT_STREQ(f.what(), "Einstellungsdatei zu groß (über 1 MiB)");
  }
  EXPECT_EQ(test::leseDatei(o.benutzerEbene()), gross);
  // The refused value must not show up in the running configuration either.
  EXPECT_EQ(k->scanAblage().ordner, std::nullopt);
}

// A user file as the agent wrote it before (document type, tabs, sorted keys, data in lines of
// 68) stays byte for byte when a save sets a value it already holds: the writer's own form is
// unchanged, so saves do not rewrite files that other tools or diffs compare.
TEST_F(BenutzerKonfigTest, EigeneFormBleibtByteGenau) {
  // Covers the layout choices at which a rewrite could drift: wrapped data, an empty dictionary as
  // a single tag, nested indentation, an escaped ampersand and a date without a fraction.
  const std::string bisher =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "\t<key>Blob</key>\n"
      "\t<data>\n"
      "\tMDEyMzQ1Njc4OTAxMjM0NTY3ODkwMTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkw\n"
      "\tMTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkwMTIzNDU2Nzg5MDEyMzQ1Njc4OQ==\n"
      "\t</data>\n"
      "\t<key>Language</key>\n"
      "\t<string>de</string>\n"
      "\t<key>Leer</key>\n"
      "\t<dict/>\n"
      "\t<key>ManualServers</key>\n"
      "\t<true/>\n"
      "\t<key>PollSeconds</key>\n"
      "\t<integer>30</integer>\n"
      "\t<key>Servers</key>\n"
      "\t<array>\n"
      "\t\t<dict>\n"
      "\t\t\t<key>BaseUrl</key>\n"
      "\t\t\t<string>https://odoo.example.com</string>\n"
      "\t\t\t<key>Name</key>\n"
      "\t\t\t<string>Zentrale &amp; Lager</string>\n"
      "\t\t</dict>\n"
      "\t</array>\n"
      "\t<key>Stand</key>\n"
      "\t<date>2023-03-08T20:26:40Z</date>\n"
      "</dict>\n"
      "</plist>\n";
  KonfigUmgebung::lege(o.benutzerEbene(), bisher);
  auto k = konfig();
  BenutzerKonfig::schreiben(*k, "Language", PlistWert("de"));
  EXPECT_EQ(test::leseDatei(o.benutzerEbene()), bisher);
}

// eintragen works on a value tree alone and returns the new tree. A null bestehend means that
// nothing is there yet, an empty wert means remove, and an empty result means that nothing is left
// to store.
TEST(BenutzerKonfig, Eintragen) {
  const PlistWert bestehend(D{{"a", D{{"x", 1}}}, {"b", 2}});
  struct Fall {
    const char* name;
    const PlistWert* bestehend;
    std::vector<std::string> teile;
    std::optional<PlistWert> wert;
    std::optional<PlistWert> erwartet;
  };
  // Removing a.x empties "a", so "a" goes too and only b = 2 remains. Writing b.c replaces the
  // number 2 with a dictionary. Removing from nothing gives nothing, not an empty dictionary.
  const Fall faelle[] = {
      {"neu", nullptr, {"a", "b"}, PlistWert(1), PlistWert(D{{"a", D{{"b", 1}}}})},
      {"daneben", &bestehend, {"a", "y"}, PlistWert(3),
       PlistWert(D{{"a", D{{"x", 1}, {"y", 3}}}, {"b", 2}})},
      {"Zahl wird ersetzt", &bestehend, {"b", "c"}, PlistWert(3),
       PlistWert(D{{"a", D{{"x", 1}}}, {"b", D{{"c", 3}}}})},
      {"letzter Eintrag entfernt", &bestehend, {"a", "x"}, std::nullopt, PlistWert(D{{"b", 2}})},
      {"fehlender Eintrag entfernt", nullptr, {"q"}, std::nullopt, std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(BenutzerKonfig::eintragen(f.bestehend, f.teile, f.wert), f.erwartet);
  }
}

}  // namespace
}  // namespace pontivo
