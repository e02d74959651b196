/*
 * Exercises the print service without a running print system, in two layers. The first tests feed
 * text or CUPS destinations to static functions and compare the lists, flags, lp arguments, job
 * ids and titles they give. The later ones run whole listings and prints through a service built
 * by Buehne, whose callbacks answer from its fields and record each call, so a test sets fields,
 * acts and then compares the records. The last test swaps the scripted process run for the real
 * runner and a small shell script, because a stop arriving in the middle of a run needs a real
 * process.
 */
#include "QuenorGeraete/CupsDruck.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "support/TempOrdner.h"
#include "support/Warten.h"

namespace pontivo {
namespace {

using Liste = CupsDruck::OptionsListe;
using Args = std::vector<std::string>;
using A = GeraeteFehlerArt;

// One option per line as key/label, a colon and the values, with a star before the default. Auto
// and Legal are there on purpose: listings leave both out, while a print may still ask for them,
// so removing either takes the point out of several expectations below.
const char* const faehigkeiten =
    "PageSize/Media Size: *A4 A5 Letter Legal\n"
    "InputSlot/Media Source: *Auto Tray1 Tray2\n"
    "Duplex/2-Sided Printing: *None DuplexNoTumble DuplexTumble\n"
    "ColorModel/Color Mode: *RGB Gray\n";

// Turns a thrown GeraeteFehler into a value, so that a table can hold "no failure" and a given
// failure in one optional. Other exception types pass through and fail the test. The copy is a
// plain GeraeteFehler: whatever a derived exception adds is lost, so a test that needs more of the
// exception has to catch it itself.
template <class F>
std::optional<GeraeteFehler> fehlerVon(F&& f) {
  try {
    f();
  } catch (const GeraeteFehler& e) {
    return e;
  }
  return std::nullopt;
}

TEST(CupsDruckTest, OptionListFromCapabilityText) {
  struct Fall {
    const char* name;
    std::string text;
    Liste erwartet;
  };
  // The key is the part before the slash, trimmed; with nothing before the slash the label serves
  // as key. Values are split at blanks and lose the stars at both ends: "**a* * b" gives "**a*",
  // "*" and "b", which become "a", nothing and "b", and the empty one is dropped. A repeated key
  // replaces the earlier values and does not add to them, and a key without values stays in the
  // list with an empty one.
  const Fall faelle[] = {
      {"label, default mark, order kept", "PageSize/Media Size: *A4 A5 Letter\n",
       {{"PageSize", {"A4", "A5", "Letter"}}}},
      {"no label", "Duplex: None *DuplexNoTumble\n", {{"Duplex", {"None", "DuplexNoTumble"}}}},
      {"blank lines and lines without colon", "\n\nrubbish\nColorModel/Farbe: RGB\n\n",
       {{"ColorModel", {"RGB"}}}},
      {"later line replaces earlier", "InputSlot/A: X\nInputSlot/B: Y Z\n", {{"InputSlot", {"Y", "Z"}}}},
      {"stars at both ends, lone stars dropped", "K/L: **a* * b\n", {{"K", {"a", "b"}}}},
      {"key trimmed, label with colon part", "  Resolution /Auflösung: 300dpi *600dpi\n",
       {{"Resolution", {"300dpi", "600dpi"}}}},
      {"empty values", "Empty/Nothing:\n", {{"Empty", {}}}},
      {"leading slash", "/OnlyLabel: x\n", {{"OnlyLabel", {"x"}}}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(CupsDruck::optionsListe(f.text), f.erwartet);
  }
}

TEST(CupsDruckTest, DuplexAndColourComeFromOfferedValues) {
  struct Fall {
    const char* text;
    bool duplex;
    bool farbe;
  };
  // Both flags depend on the key and on the values offered, not on which value is the default:
  // "*None DuplexNoTumble" is duplex although one-sided printing is preset. Labels must not count,
  // as they are free text; "OutputMode/Colour: *Normal" would otherwise pass for a colour printer.
  const Fall faelle[] = {
      {"Duplex/2-Sided Printing: *None DuplexNoTumble DuplexTumble\n", true, false},
      {"Duplex/2-Sided Printing: *None\n", false, false},  // only None: one-sided
      {"Duplex/Two-Sided: *None\n", false, false},         // the label does not count
      {"sides/Sides: one-sided *two-sided-long-edge\n", true, false},
      {"Duplex/Duplex: DuplexTumble\n", true, false},
      {"ColorModel/Color Mode: *Gray\n", false, false},    // only Gray: no colour
      {"ColorModel/Color Mode: *RGB Gray\n", false, true},
      {"ColorModel/Color Mode: CMYK\n", false, true},
      {"print-color-mode/Print Color Mode: *monochrome\n", false, false},
      {"print-color-mode/Print Color Mode: monochrome *color\n", false, true},
      {"OutputMode/Quality: *Normal Draft\n", false, false},
      {"OutputMode/Colour: *Normal\n", false, false},
      {"OutputMode/Print Mode: *Gray RGBColor\n", false, true},
      {"MediaType/Duplex paper: two-sided\n", false, false},  // other keys never count
      {faehigkeiten, true, true},
      {"", false, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.text);
    // Both flags are compared at once, so a duplex line that also switched colour on would fail
    // here.
    EXPECT_EQ(CupsDruck::parseOptionen(f.text), (CupsDruck::Faehigkeiten{f.duplex, f.farbe}));
  }
}

TEST(CupsDruckTest, TraysAndSizes) {
  struct Fall {
    const char* name;
    Liste liste;
    std::vector<std::string> faecher;
    std::vector<std::string> formate;
  };
  // Trays drop "auto" in any case, since it names no tray. Sizes are kept only if they match A4,
  // A5, A6 or Letter exactly, so "a5" and "Legal" both go. MediaSource and PageRegion are
  // fallbacks: they are read when InputSlot or PageSize is absent and are not merged with them, so
  // InputSlot {A} with MediaSource {B} gives just A.
  const Fall faelle[] = {
      {"input slot without auto", {{"InputSlot", {"Auto", "Tray1", "Tray2", "AUTO"}}}, {"Tray1", "Tray2"}, {}},
      {"media source when no input slot", {{"MediaSource", {"Upper", "auto"}}}, {"Upper"}, {}},
      {"input slot wins", {{"InputSlot", {"A"}}, {"MediaSource", {"B"}}}, {"A"}, {}},
      {"sizes filtered, case counts", {{"PageSize", {"A4", "Legal", "a5", "A6", "Letter"}}}, {}, {"A4", "A6", "Letter"}},
      {"page region only", {{"PageRegion", {"A4", "Letter"}}}, {}, {"A4", "Letter"}},
      {"page size wins", {{"PageSize", {"A5"}}, {"PageRegion", {"A4"}}}, {}, {"A5"}},
      {"nothing", {}, {}, {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(CupsDruck::faecher(f.liste), f.faecher);
    EXPECT_EQ(CupsDruck::formate(f.liste), f.formate);
  }
}

TEST(CupsDruckTest, OptionArguments) {
  const Liste drucker = CupsDruck::optionsListe(faehigkeiten);
  // A queue that names its trays under MediaSource; the argument has to use that same key, as the
  // queue has no InputSlot.
  const Liste nurQuelle{{"MediaSource", {"Upper", "Lower"}}, {"PageSize", {"A4"}}};
  // Offers A4 only under PageRegion. The listing would show that size, but a print asking for it
  // is refused, because the check of a requested size looks at PageSize alone.
  const Liste nurRegion{{"PageRegion", {"A4", "Letter"}}, {"InputSlot", {"Tray1"}}};
  struct Fall {
    const char* name;
    DruckOptionen optionen;
    const Liste* liste;
    std::optional<Args> args;
    std::optional<A> fehler;
  };
  // Requests are checked against what the queue offers, not against the shortened lists a listing
  // shows: "Auto" and "Legal" pass here although faecher and formate leave them out. The
  // comparison is exact, so "tray2" fails where "Tray2" is offered. Tray, size, orientation and
  // scaling are handled in that order, which fixes both the order of the arguments and which
  // failure is reported when two requests are wrong.
  const Fall faelle[] = {
      {"tray", {.papierfach = "Tray2"}, &drucker, Args{"-o", "InputSlot=Tray2"}, {}},
      {"tray in other case", {.papierfach = "tray2"}, &drucker, {}, A::papierfachFehlt},
      {"auto is accepted when offered", {.papierfach = "Auto"}, &drucker, Args{"-o", "InputSlot=Auto"}, {}},
      {"media source key", {.papierfach = "Lower"}, &nurQuelle, Args{"-o", "MediaSource=Lower"}, {}},
      {"no tray option", {.papierfach = "Tray1"}, &nurQuelle, {}, A::papierfachFehlt},
      {"size outside the four", {.format = "Legal"}, &drucker, Args{"-o", "media=Legal"}, {}},
      {"size not offered", {.format = "A3"}, &drucker, {}, A::formatFehlt},
      {"page region is not consulted", {.format = "A4"}, &nurRegion, {}, A::formatFehlt},
      {"tray failure first", {.papierfach = "X", .format = "X"}, &nurRegion, {}, A::papierfachFehlt},
      {"landscape", {.ausrichtung = "quer"}, &drucker, Args{"-o", "orientation-requested=4"}, {}},
      {"portrait", {.ausrichtung = "hoch"}, &drucker, Args{"-o", "orientation-requested=3"}, {}},
      {"scaling original", {.skalierung = "original"}, &drucker, Args{"-o", "print-scaling=none"}, {}},
      {"other scaling", {.skalierung = "fit"}, &drucker, Args{}, {}},
      {"all in order",
       {.papierfach = "Tray1", .format = "A5", .ausrichtung = "quer", .skalierung = "original"},
       &drucker,
       Args{"-o", "InputSlot=Tray1", "-o", "media=A5", "-o", "orientation-requested=4", "-o",
            "print-scaling=none"},
       {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // A case sets either args or fehler, and the other branch relies on that when it dereferences
    // args. Args{} is a present but empty list, as for the scaling that adds nothing, while {}
    // means there is no expected list.
    if (f.fehler) {
      EXPECT_EQ(fehlerVon([&] { CupsDruck::optionsArgumente(f.optionen, *f.liste); }),
                GeraeteFehler(*f.fehler));
    } else {
      EXPECT_EQ(CupsDruck::optionsArgumente(f.optionen, *f.liste), *f.args);
    }
  }
}

TEST(CupsDruckTest, JobIdFromTheAnswerOfLp) {
  struct Fall {
    std::string antwort;
    std::optional<std::string> kennung;
  };
  // The id is the first blank-separated word made of a queue name, a hyphen and a number, split at
  // its last hyphen: "my-queue-2-305" is job 305 of "my-queue-2". In "a-b x-1 y-2" the word "a-b"
  // fails because b is no number, so "x-1" wins before "y-2" is reached. The limit is 120
  // characters for the whole id: 117 letters plus "-42" just fit, 118 do not.
  const Fall faelle[] = {
      {"request id is Buero_PDF-17 (1 file(s))\n", "Buero_PDF-17"},
      {"request id is my-queue-2-305 (1 file(s))", "my-queue-2-305"},
      {"request id is -17 (1 file(s))", std::nullopt},
      {"request id is Buero- (1 file(s))", std::nullopt},
      {"request id is Buero-17a (1 file(s))", std::nullopt},
      {"Buero-\xd9\xa3\xd9\xa4", "Buero-\xd9\xa3\xd9\xa4"},  // Arabic-Indic digits count
      {"Buero-\xe2\x85\xa0", "Buero-\xe2\x85\xa0"},          // a Roman numeral is numeric
      {"", std::nullopt},
      {std::string(117, 'q') + "-42", std::string(117, 'q') + "-42"},
      {std::string(118, 'q') + "-42", std::nullopt},  // 121 characters
      {"a-b x-1 y-2", "x-1"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.antwort);
    EXPECT_EQ(CupsDruck::spoolKennung(f.antwort), f.kennung);
  }
}

TEST(CupsDruckTest, QueuesFromDestinations) {
  cups_dest_t* ziele = nullptr;
  int n = 0;
  // cupsAddDest returns the new count and may move the array, so both n and ziele have to be
  // carried from call to call.
  n = cupsAddDest("Buero", nullptr, n, &ziele);
  n = cupsAddDest("Buero", "zwei", n, &ziele);  // an instance of it
  n = cupsAddDest("Lager", nullptr, n, &ziele);
  n = cupsAddDest("Alt", nullptr, n, &ziele);
  n = cupsAddDest("Neu", nullptr, n, &ziele);
  for (int i = 0; i < n; ++i) {
    auto& z = ziele[i];
    std::string name = z.name;
    // In IPP a printer-state of 5 means stopped and 4 means processing. Only the stopped queue may
    // come out inactive: "Alt" is busy but usable, and "Neu", which has no state at all, counts as
    // active.
    if (name == "Lager") z.num_options = cupsAddOption("printer-state", "5", z.num_options, &z.options);
    if (name == "Alt") z.num_options = cupsAddOption("printer-state", "4", z.num_options, &z.options);
    // The default mark sits on the plain destination. The instance "Buero/zwei" shares its name
    // and must yield no queue of its own, so five destinations give four queues.
    if (name == "Buero" && !z.instance) z.is_default = 1;
  }
  auto liste = CupsDruck::ausZielen(n, ziele);
  // The destinations are freed before the comparison, so the list must hold its own copies of the
  // names.
  cupsFreeDests(n, ziele);
  // cupsAddDest keeps the array sorted by name.
  EXPECT_EQ(liste, (std::vector<CupsDruck::Warteschlange>{
                       {"Alt", true, false, std::nullopt}, {"Buero", true, true, std::nullopt}, {"Lager", false, false, std::nullopt},
                       {"Neu", true, false, std::nullopt}}));
}

TEST(CupsDruckTest, TitleIsCutByCharacters) {
  EXPECT_EQ(CupsDruck::ersteZeichen(std::string(200, 'x'), 120), std::string(120, 'x'));
  std::string umlaute;
  // The letter takes at least two bytes in UTF-8, so a cut at 120 bytes would leave 60 of them at
  // most instead of 120.
  for (int i = 0; i < 130; ++i) umlaute += "ü";
  std::string erwartet;
  for (int i = 0; i < 120; ++i) erwartet += "ü";
  EXPECT_EQ(CupsDruck::ersteZeichen(umlaute, 120), erwartet);
  // A decomposed umlaut is one character.
  std::string zerlegt;
  // Each one is a "u" of one byte followed by a combining mark of two, three bytes in all. 121 of
  // them are 363 bytes, and the cut to 120 characters must leave 360 without parting a letter from
  // its mark.
  for (int i = 0; i < 121; ++i) zerlegt += "u\xcc\x88";
  EXPECT_EQ(CupsDruck::ersteZeichen(zerlegt, 120), zerlegt.substr(0, 120 * 3));
  EXPECT_EQ(CupsDruck::ersteZeichen("kurz", 120), "kurz");
}

// A print system scripted per test: queues, option lines and lp outcome; records every run and
// every read of a queue's options.
struct Buehne {
  // The usual cast: "Buero" is the default, "Lager" is usable when named, "Aus" is stopped. None
  // has a change stamp, so their option lines are not kept and each listing reads them again.
  std::vector<CupsDruck::Warteschlange> schlangen{{"Buero", true, true, std::nullopt}, {"Lager", true, false, std::nullopt},
                                                  {"Aus", false, false, std::nullopt}};
  // An empty text means a queue without options, nullopt a read that failed. The same text answers
  // for whichever queue is asked about.
  std::optional<std::string> optionenText = faehigkeiten;
  // The id names Buero whichever queue was printed on, which shows that the returned id comes from
  // lp's answer and not from the request.
  Prozess::Ergebnis lpErgebnis{0, "request id is Buero-7 (1 file(s))\n", "", Prozess::Ende::beendet};
  struct Lauf {
    std::string programm;
    Args args;
    std::chrono::milliseconds limit;
  };
  std::vector<Lauf> laeufe;
  std::vector<std::string> gelesen;             // queues whose options were read, in order
  std::vector<std::string> rohdateienBeimLauf;  // the raw file's contents as lp saw them
  // While unset, the folder callback throws. Raw prints need a folder and must set it; the PDF
  // prints here succeed without one.
  std::optional<std::filesystem::path> rohOrdner;
  int konfigAbfragen = 0;
  std::optional<RohdruckKonfig> konfig;
  // Read once, when dienst() builds the service: if it is false, the callback for one queue stays
  // empty and the service has to find a named queue in the listing.
  bool einzeln = false;  // the print system answers for one queue too
  int listungen = 0;
  int fragen = 0;  // questions for one queue
  // How long a found queue may serve a following print without a new question; zero turns that
  // off.
  std::chrono::milliseconds merkfrist{2000};

  // The callbacks hold a pointer to this object, so it must outlive the service and stay where it
  // is. They read the queues, option text, lp result, configuration and folder at each call, so a
  // test may change those between two calls. einzeln and merkfrist are taken over here and must be
  // set beforehand.
  CupsDruck dienst() {
    CupsDruck::Werkzeuge w;
    w.warteschlangen = [this](std::stop_token) {
      ++listungen;
      return schlangen;
    };
    if (einzeln)
      w.warteschlange = [this](const std::string& name, std::stop_token) -> std::optional<CupsDruck::Warteschlange> {
        ++fragen;
        for (auto s : schlangen)
          if (s.name == name) {
            // The answer for a single queue does not say whether it is the default, so the flag is
            // cleared. This works on a copy; the scripted queues keep theirs.
            s.standard = false;
            return s;
          }
        return std::nullopt;
      };
    w.optionen = [this](const std::string& name, std::stop_token) {
      gelesen.push_back(name);
      return optionenText;
    };
    w.laufen = [this](const std::string& p, const Args& a, std::chrono::milliseconds l, std::stop_token) {
      laeufe.push_back({p, a, l});
      // The file is the last argument. It is read during the run because a raw print removes its
      // file before it returns, and afterwards there would be nothing left to compare.
      if (!a.empty()) rohdateienBeimLauf.push_back(test::leseDatei(a.back()));
      return lpErgebnis;
    };
    w.merkfrist = merkfrist;
    auto ordner = [this] {
      if (!rohOrdner) throw PrivatOrdnerFehler("Ordner /x gehört einem anderen Benutzer");
      return *rohOrdner;
    };
    return CupsDruck([this] { ++konfigAbfragen; return konfig; }, ordner, w);
  }
  // Keeps the lp runs only, so a run of any other program would not shift the counts that the
  // tests compare.
  std::vector<Args> lpArgs() const {
    std::vector<Args> aus;
    for (const auto& l : laeufe)
      if (l.programm == "/usr/bin/lp") aus.push_back(l.args);
    return aus;
  }
};

TEST(CupsDruckTest, PrintArgumentLists) {
  const std::string titel200(200, 't');
  struct Fall {
    const char* name;
    std::optional<std::string> drucker;
    int kopien;
    std::optional<bool> duplex;
    std::string titel;
    DruckOptionen optionen;
    Args args;
    int optionenGelesen;
  };
  // Copies are held between 1 and 99: 0 and -5 become 1, 150 becomes 99. An unset duplex adds no
  // "sides" argument, leaving the choice to the queue, while false asks for one-sided outright.
  // The title "-t" must arrive as the value of the option "-t", and "--" ends the options before
  // the file name. Reading the queue's options costs a question, so it happens only when the print
  // brings some, even if that is just the scaling.
  const Fall faelle[] = {
      {"default printer, plain", std::nullopt, 2, std::nullopt, "Rechnung", {},
       {"-d", "Buero", "-n", "2", "-t", "Rechnung", "--", "/tmp/a.pdf"}, 0},
      {"named, copies 0", "Lager", 0, true, "R", {},
       {"-d", "Lager", "-n", "1", "-o", "sides=two-sided-long-edge", "-t", "R", "--", "/tmp/a.pdf"}, 0},
      {"negative copies", "Lager", -5, false, "R", {},
       {"-d", "Lager", "-n", "1", "-o", "sides=one-sided", "-t", "R", "--", "/tmp/a.pdf"}, 0},
      {"150 copies", std::nullopt, 150, std::nullopt, "R", {},
       {"-d", "Buero", "-n", "99", "-t", "R", "--", "/tmp/a.pdf"}, 0},
      {"title cut to 120", std::nullopt, 1, std::nullopt, titel200, {},
       {"-d", "Buero", "-n", "1", "-t", titel200.substr(0, 120), "--", "/tmp/a.pdf"}, 0},
      {"only scaling still queries", std::nullopt, 1, std::nullopt, "R", {.skalierung = "original"},
       {"-d", "Buero", "-n", "1", "-o", "print-scaling=none", "-t", "R", "--", "/tmp/a.pdf"}, 1},
      {"options then duplex", std::nullopt, 1, true, "-t", {.papierfach = "Tray2", .format = "A5", .ausrichtung = "hoch"},
       {"-d", "Buero", "-n", "1", "-o", "InputSlot=Tray2", "-o", "media=A5", "-o",
        "orientation-requested=3", "-o", "sides=two-sided-long-edge", "-t", "-t", "--", "/tmp/a.pdf"},
       1},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Buehne b;
    auto d = b.dienst();
    EXPECT_EQ(d.drucken("/tmp/a.pdf", f.drucker, f.kopien, f.duplex, f.titel, f.optionen), "Buero-7");
    ASSERT_EQ(b.lpArgs().size(), 1u);
    EXPECT_EQ(b.lpArgs()[0], f.args);
    // The round brackets build a list of that many entries: 0 gives an empty one, 1 gives
    // {"Buero"}. The cases that read options all print on the default queue.
    EXPECT_EQ(b.gelesen, Args(f.optionenGelesen, "Buero"));
    // Checked for every run and not just for lp: no call to an outside program may wait longer
    // than a minute.
    for (const auto& l : b.laeufe) EXPECT_EQ(l.limit, std::chrono::seconds(60));
  }
}

TEST(CupsDruckTest, ShortPrintsUseTheFixedTitleAndEmptyOptions) {
  Buehne b;
  auto d = b.dienst();
  d.drucken("/tmp/a.pdf", std::nullopt, 1, std::nullopt);
  EXPECT_EQ(d.drucken("/tmp/b.pdf", std::string("Lager"), 1, std::nullopt, "T"), "Buero-7");
  ASSERT_EQ(b.lpArgs().size(), 2u);
  // The fixed title stands in when the caller gives none; the second print shows that a given one
  // replaces it.
  EXPECT_EQ(b.lpArgs()[0], (Args{"-d", "Buero", "-n", "1", "-t", "Sorvane", "--", "/tmp/a.pdf"}));
  EXPECT_EQ(b.lpArgs()[1], (Args{"-d", "Lager", "-n", "1", "-t", "T", "--", "/tmp/b.pdf"}));
  EXPECT_TRUE(b.gelesen.empty());
}

TEST(CupsDruckTest, OptionLinesAreReadAgainOnlyWhenTheQueueChanged) {
  using W = CupsDruck::Warteschlange;
  // The second InputSlot line replaces the first one, so the trays become Tray1 and Tray3 and
  // Tray2 is gone. That tells freshly read lines from kept ones.
  const std::string mitFach3 = std::string(faehigkeiten) + "InputSlot/Media Source: *Auto Tray1 Tray3\n";
  Buehne b;
  auto d = b.dienst();
  // Makes a listing of its own, which is what causes the reads a step expects. The odd return
  // value at the end keeps a queue that is not listed apart from one listed without trays.
  auto faecherVon = [&](const std::string& name) {
    for (const auto& info : d.drucker())
      if (info.name == name) return info.faecher;
    return std::vector<std::string>{{"(not listed)"}};
  };
  // Each step sets the print system, acts, and names the queues whose options it read.
  struct Schritt {
    const char* name;
    std::vector<W> schlangen;
    std::optional<std::string> text;
    std::function<void()> tun;
    Args gelesen;
  };
  // The last value is the change stamp. "Neu" has none, meaning its state is not settled yet, so
  // its lines may not be kept.
  const std::vector<W> fest{{"Buero", true, true, 100}, {"Lager", true, false, 100}, {"Neu", true, false, {}}};
  // The steps share one service and build on each other, so their order matters. Lager shows the
  // rules: at stamp 102 its first read fails and is not kept, the next listing reads it again and
  // keeps it, a listing without Lager drops it, and on its return it is read once more although
  // the stamp is still 102.
  const Schritt schritte[] = {
      {"first listing reads every queue", fest, faehigkeiten, [&] { d.drucker(); }, {"Buero", "Lager", "Neu"}},
      {"same stamps: only the unsettled queue again", fest, faehigkeiten, [&] { d.drucker(); }, {"Neu"}},
      {"a print with options takes the kept lines", fest, faehigkeiten,
       [&] { d.drucken("/tmp/a.pdf", std::string("Buero"), 1, std::nullopt, "T", DruckOptionen{.papierfach = "Tray2"}); },
       {}},
      {"a new stamp reads the queue again and shows its new lines",
       {{"Buero", true, true, 101}, {"Lager", true, false, 100}},
       mitFach3,
       [&] { EXPECT_EQ(faecherVon("Buero"), (Args{"Tray1", "Tray3"})); },
       {"Buero"}},
      {"a failed read is not kept", {{"Buero", true, true, 101}, {"Lager", true, false, 102}}, std::nullopt,
       [&] { EXPECT_EQ(faecherVon("Lager"), Args{}); }, {"Lager"}},
      {"so the next listing reads it again", {{"Buero", true, true, 101}, {"Lager", true, false, 102}}, mitFach3,
       [&] { EXPECT_EQ(faecherVon("Lager"), (Args{"Tray1", "Tray3"})); }, {"Lager"}},
      {"a queue that is gone leaves the cache", {{"Buero", true, true, 101}}, mitFach3, [&] { d.drucker(); }, {}},
      {"and is read when it is back", {{"Buero", true, true, 101}, {"Lager", true, false, 102}}, mitFach3,
       [&] { d.drucker(); }, {"Lager"}},
  };
  for (const auto& s : schritte) {
    SCOPED_TRACE(s.name);
    b.schlangen = s.schlangen;
    b.optionenText = s.text;
    // Cleared before each step, so that a step answers only for its own reads; the service with
    // its kept lines lives on.
    b.gelesen.clear();
    s.tun();
    EXPECT_EQ(b.gelesen, s.gelesen);
  }
}

TEST(CupsDruckTest, QueueChoiceAndLpOutcomes) {
  using E = Prozess::Ende;
  struct Fall {
    const char* name;
    std::vector<CupsDruck::Warteschlange> schlangen;
    std::optional<std::string> drucker;
    DruckOptionen optionen;
    Prozess::Ergebnis lp;
    std::optional<GeraeteFehler> fehler;
    std::optional<std::string> kennung;
    bool lpLief;
  };
  // Three usable queues, none of them the default: a print without a name must fail here and not
  // pick the first.
  const std::vector<CupsDruck::Warteschlange> drei{{"A", true, false, std::nullopt}, {"B", true, false, std::nullopt}, {"C", true, false, std::nullopt}};
  // The default is stopped while another queue would work; the print must report that and not move
  // to "B".
  const std::vector<CupsDruck::Warteschlange> standardAus{{"A", false, true, std::nullopt}, {"B", true, false, std::nullopt}};
  const Prozess::Ergebnis gut{0, "request id is A-3 (1 file(s))", "", E::beendet};
  // The name with a NUL is built with its length, because cut at the NUL it would become "A" and
  // match a queue. The lp outcomes fall into two groups. If lp ended with an error or never
  // started, no job was taken and the print counts as refused. If it was ended by the time limit,
  // a signal or a stop, the job may already be in the print system, so the outcome is unclear and
  // a caller must not take it for a refusal. Success without a readable id is still success.
  const Fall faelle[] = {
      {"no default among three", drei, std::nullopt, {}, gut, GeraeteFehler(A::keinDrucker), {}, false},
      {"no queues, no name", {}, std::nullopt, {}, gut, GeraeteFehler(A::keinDrucker), {}, false},
      {"no queues, named", {}, "A", {}, gut, GeraeteFehler(A::druckerFehlt), {}, false},
      {"name in other case", drei, "a", {}, gut, GeraeteFehler(A::druckerFehlt), {}, false},
      {"name with NUL", drei, std::string("A\0B", 3), {}, gut, GeraeteFehler(A::druckerFehlt), {}, false},
      {"default stopped", standardAus, std::nullopt, {}, gut, GeraeteFehler(A::druckerOffline), {}, false},
      {"tray missing stops before lp", drei, "B", {.papierfach = "Fach9"}, gut,
       GeraeteFehler(A::papierfachFehlt), {}, false},
      {"accepted with id", drei, "A", {}, gut, {}, "A-3", true},
      {"accepted without id", drei, "A", {}, {0, "", "", E::beendet}, {}, std::nullopt, true},
      {"refused", drei, "A", {}, {1, "", "lp: The printer or class does not exist.", E::beendet},
       GeraeteFehler::druckFehler("Drucksystem hat den Auftrag nicht angenommen"), {}, true},
      {"did not start", drei, "A", {}, {127, "", "No such file or directory", E::nichtGestartet},
       GeraeteFehler::druckFehler("Drucksystem hat den Auftrag nicht angenommen"), {}, true},
      {"time limit", drei, "A", {}, {SIGTERM, "", "", E::zeitlimit},
       GeraeteFehler::uebergabeUnklar("Übergabe an das Drucksystem unklar"), {}, true},
      {"killed by a signal", drei, "A", {}, {SIGKILL, "", "", E::signal},
       GeraeteFehler::uebergabeUnklar("Übergabe an das Drucksystem unklar"), {}, true},
      {"stopped while running", drei, "A", {}, {SIGTERM, "", "", E::gestoppt},
       GeraeteFehler::uebergabeUnklar("Übergabe an das Drucksystem unklar"), {}, true},
  };
  // The same answers whether the print system is listed or asked for the one named queue; asked
  // for it, a print on a named queue lists nothing.
  for (const bool einzeln : {false, true})
    for (const auto& f : faelle) {
      SCOPED_TRACE(std::string(f.name) + (einzeln ? ", one queue asked for" : ", listed"));
      Buehne b;
      b.schlangen = f.schlangen;
      b.lpErgebnis = f.lp;
      b.einzeln = einzeln;
      auto d = b.dienst();
      std::optional<std::string> kennung;
      auto fehler = fehlerVon([&] { kennung = d.drucken("/tmp/a.pdf", f.drucker, 1, std::nullopt, "T", f.optionen); });
      EXPECT_EQ(fehler, f.fehler);
      // After a failure there is no id to compare, as the call threw before it could assign one.
      if (!f.fehler) {
        EXPECT_EQ(kennung, f.kennung);
      }
      EXPECT_EQ(b.lpArgs().size(), f.lpLief ? 1u : 0u);
      // Without a name the default has to be found, which takes the listing even when single
      // queues can be asked for. Either way one listing must do.
      EXPECT_EQ(b.listungen, einzeln && f.drucker ? 0 : 1);
    }
}

// A job looks its queue up, then prints on it: the print takes what the look-up found a moment
// ago on the same thread, once, instead of asking the print system again.
TEST(CupsDruckTest, APrintTakesTheQueueItsJobJustLookedUp) {
  using namespace std::chrono_literals;
  const std::vector<CupsDruck::Warteschlange> schlangen{{"A", true, true, std::nullopt}, {"B", true, false, std::nullopt}, {"Aus", false, false, std::nullopt}};
  struct Fall {
    const char* name;
    std::function<void(CupsDruck&)> vorher;  // what the job did before its print
    std::optional<std::string> drucker;      // the print's queue
    std::chrono::milliseconds merkfrist;
    int fragen, listungen;
    std::optional<GeraeteFehler> fehler;
  };
  // Builds a step that looks up the queue n and notes a failure if it is not found. The assertion
  // leaves only the inner function, so the print after it still runs.
  auto namens = [](const char* n) { return [n](CupsDruck& d) { ASSERT_TRUE(d.druckerNamens(n)); }; };
  // The counts cover the step before and the print together. In "only once" the look-up is
  // question 1, the first print uses its answer up, and the second print has to ask, which makes
  // 2. What was found belongs to one thread, one service and one queue name, and it expires. A
  // listing answers for the default queue but not for a named one, which is asked about
  // separately.
  const Fall faelle[] = {
      {"looked up, then printed", namens("A"), "A", 2000ms, 1, 0, {}},
      {"a stopped queue found stopped", namens("Aus"), "Aus", 2000ms, 1, 0, GeraeteFehler(A::druckerOffline)},
      {"another queue asks", namens("A"), "B", 2000ms, 2, 0, {}},
      {"only once", [&](CupsDruck& d) { namens("A")(d); d.drucken("/tmp/a.pdf", std::string("A"), 1, std::nullopt); },
       "A", 2000ms, 2, 0, {}},
      {"too long ago asks", namens("A"), "A", 0ms, 2, 0, {}},
      {"looked up on another thread asks", [&](CupsDruck& d) { std::thread([&] { namens("A")(d); }).join(); },
       "A", 2000ms, 2, 0, {}},
      {"looked up by another service asks",
       [&](CupsDruck&) {
         // This second stage has its own counters, so its look-up does not show in b; the single
         // question counted there is the print's own, which proves the other service's find was
         // not used.
         Buehne andere;
         andere.schlangen = schlangen;
         andere.einzeln = true;
         auto d2 = andere.dienst();
         namens("A")(d2);
       },
       "A", 2000ms, 1, 0, {}},
      {"the default from the listing", [](CupsDruck& d) { d.drucker(); }, std::nullopt, 2000ms, 0, 1, {}},
      {"a listing does not stand for a named queue", [](CupsDruck& d) { d.drucker(); }, "A", 2000ms, 1, 1, {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Buehne b;
    b.schlangen = schlangen;
    b.einzeln = true;
    // Like einzeln, this has to be set before dienst() builds the service.
    b.merkfrist = f.merkfrist;
    auto d = b.dienst();
    f.vorher(d);
    EXPECT_EQ(fehlerVon([&] { d.drucken("/tmp/a.pdf", f.drucker, 1, std::nullopt, "T"); }), f.fehler);
    EXPECT_EQ(b.fragen, f.fragen);
    EXPECT_EQ(b.listungen, f.listungen);
  }
}

TEST(CupsDruckTest, RawPrintLeavesNoFileWhateverTheOutcome) {
  using E = Prozess::Ende;
  struct Fall {
    const char* name;
    std::string drucker;
    Prozess::Ergebnis lp;
    std::optional<GeraeteFehler> fehler;
    bool lpLief;
  };
  // The refusal has its own wording for raw prints, while the unclear outcome reads the same as
  // for a PDF. With a stopped or unknown queue the failure must come before lp is run.
  const Fall faelle[] = {
      {"accepted", "Lager", {0, "request id is Lager-9 (1 file(s))", "", E::beendet}, {}, true},
      {"refused", "Lager", {1, "", "", E::beendet},
       GeraeteFehler::druckFehler("Drucksystem hat den Rohdruck nicht angenommen"), true},
      {"time limit", "Lager", {SIGTERM, "", "", E::zeitlimit},
       GeraeteFehler::uebergabeUnklar("Übergabe an das Drucksystem unklar"), true},
      {"stopped queue, before any file", "Aus", {}, GeraeteFehler(A::druckerOffline), false},
      {"unknown queue", "Nirgends", {}, GeraeteFehler(A::druckerFehlt), false},
  };
  // The length is given because the data holds a NUL after 12 bytes; without it the string would
  // end there and the test could not show that all 16 bytes arrive. The byte 0xfc is not valid
  // UTF-8, so any text conversion on the way would show too.
  const std::string daten("^XA^FDM\xfcller\0^XZ", 16);
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    test::TempOrdner tmp;
    Buehne b;
    b.rohOrdner = tmp.pfad();
    b.lpErgebnis = f.lp;
    auto d = b.dienst();
    std::optional<std::string> kennung;
    EXPECT_EQ(fehlerVon([&] { kennung = d.rohdrucken(daten, f.drucker, std::string(130, 'r')); }), f.fehler);
    // Holds for the failures as well, including the unclear one: once lp has ended, the file is of
    // no more use.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.pfad()));
    ASSERT_EQ(b.lpArgs().size(), f.lpLief ? 1u : 0u);
    // What follows looks at lp's arguments, which a print refused beforehand does not have.
    if (!f.lpLief) continue;
    const Args a = b.lpArgs()[0];
    ASSERT_EQ(a.size(), 8u);
    // A raw print passes "raw", so that the filters leave the bytes alone, and gives no number of
    // copies. The title is cut from 130 to 120 characters as for a PDF.
    EXPECT_EQ(Args(a.begin(), a.begin() + 7),
              (Args{"-d", f.drucker, "-o", "raw", "-t", std::string(120, 'r'), "--"}));
    const std::filesystem::path datei = a[7];
    EXPECT_EQ(datei.parent_path(), tmp.pfad());
    EXPECT_EQ(datei.extension(), ".raw");
    EXPECT_EQ(datei.stem().string().size(), 36u);
    EXPECT_EQ(b.rohdateienBeimLauf.at(0), daten);
    if (!f.fehler) {
      EXPECT_EQ(kennung, "Lager-9");
    }
  }
}

TEST(CupsDruckTest, RawPrintWithoutAUsableFolderFails) {
  Buehne b;
  // Makes the folder callback throw, as for a folder owned by someone else. Further down it
  // returns a path where no file can be created; both must end in the same message.
  b.rohOrdner = std::nullopt;
  auto d = b.dienst();
  // The folder's path is the local reason only: it never becomes the message a server gets.
  try {
    d.rohdrucken("x", "Lager", "t");
    ADD_FAILURE() << "no error";
  } catch (const GeraeteFehler& e) {
    EXPECT_EQ(GeraeteFehler(e), GeraeteFehler::druckFehler("Temporäre Datei nicht schreibbar"));
    EXPECT_EQ(lokalerGrund(e), "Ordner /x gehört einem anderen Benutzer");
  }
  b.rohOrdner = "/nonexistent/folder";
  EXPECT_EQ(fehlerVon([&] { d.rohdrucken("x", "Lager", "t"); }),
            GeraeteFehler::druckFehler("Temporäre Datei nicht schreibbar"));
  EXPECT_TRUE(b.lpArgs().empty());
}

TEST(CupsDruckTest, RawFolderIsMadePrivateAndALinkRefused) {
  test::TempOrdner tmp;
  OrteWurzeln w;
  w.laufzeitBasis = tmp.pfad();
  w.tmp = tmp.pfad();
  w.uid = ::geteuid();
  Orte orte(w);
  // rohOrdnerIn only returns a function; the folder is made and checked at each call of it. That
  // is why it can be called again below, after the permissions or the folder itself have changed.
  const auto ordner = CupsDruck::rohOrdnerIn(orte)();
  EXPECT_EQ(ordner, orte.tempWurzel() / "QuenorPV");
  EXPECT_EQ(std::filesystem::status(ordner).permissions(), std::filesystem::perms::owner_all);
  // Opened by someone's chmod: ours, so closed again.
  std::filesystem::permissions(orte.tempWurzel(), std::filesystem::perms(0755));
  // Both levels are opened, the temporary root and the folder in it, and one call has to close
  // both.
  std::filesystem::permissions(ordner, std::filesystem::perms(0755));
  EXPECT_EQ(CupsDruck::rohOrdnerIn(orte)(), ordner);
  EXPECT_EQ(std::filesystem::status(orte.tempWurzel()).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(ordner).permissions(), std::filesystem::perms::owner_all);
  std::filesystem::remove(ordner);
  // The link leads to a directory of the same user, so an owner check on its target would pass. It
  // has to be refused for being a link.
  std::filesystem::create_directory_symlink(tmp.pfad(), ordner);
  EXPECT_THROW(CupsDruck::rohOrdnerIn(orte)(), PrivatOrdnerFehler);
}

TEST(CupsDruckTest, PrinterListJoinsQueuesCapabilitiesAndRawLanguages) {
  Buehne b;
  b.schlangen = {{"Buero", true, true, std::nullopt}, {"Zebra_Lager", false, false, std::nullopt}, {"Bon", true, false, std::nullopt}};
  // The configured language is written in mixed case and must come out as "escpos". Zebra_Lager
  // has no entry here and is still expected to offer "zpl".
  b.konfig = RohdruckKonfig{{"Bon", {"EscPos"}}};
  auto d = b.dienst();
  auto liste = d.drucker();
  ASSERT_EQ(liste.size(), 3u);
  // Shows the shared text after filtering: Auto is gone from the trays and Legal from the sizes,
  // and both duplex and colour are on.
  EXPECT_EQ(liste[0], (DruckerInfo{"Buero", true, true, true, {"Tray1", "Tray2"}, {"A4", "A5", "Letter"}, {}}));
  EXPECT_EQ(liste[1].name, "Zebra_Lager");  // a stopped queue is listed like the others
  EXPECT_EQ(liste[1].rohdruck, (std::vector<std::string>{"zpl"}));
  EXPECT_EQ(liste[2].rohdruck, (std::vector<std::string>{"escpos"}));
  // The configuration is asked for once per queue, three times for this listing.
  EXPECT_EQ(b.konfigAbfragen, 3);
  EXPECT_EQ(b.gelesen, (Args{"Buero", "Zebra_Lager", "Bon"}));

  // The queues carry no stamp, so the new text is read at the next listing and not hidden by kept
  // lines. A queue whose options cannot be read must stay in the list, since a plain print on it
  // may still work.
  for (const auto& text : {std::optional<std::string>(""), std::optional<std::string>()}) {
    b.optionenText = text;  // no options, or a failed read: listed without capabilities
    auto karg = d.drucker();
    EXPECT_EQ(karg[0], (DruckerInfo{"Buero", true, false, false, {}, {}, {}}));
  }

  b.schlangen.clear();
  EXPECT_TRUE(d.drucker().empty());
}

// A stop that comes while lp runs lets lp finish: a hand-over takes a moment, and cutting it off
// would leave a job whose outcome nobody knows. The real process runner runs a stand-in for lp that
// says it has started, takes a moment and answers as lp does; then one that hangs.
TEST(CupsDruckTest, LpRunningAtTheStopFinishesWithinItsGrace) {
  test::TempOrdner o;
  const auto lp = o / "lp";
  // The script first creates the file "laeuft", so that the test can send the stop when lp is
  // surely running, and answers only after 0.3 seconds. An answer that still arrives shows that
  // the stop did not cut lp off.
  test::schreibeDatei(lp, "#!/bin/sh\n: > '" + (o / "laeuft").string() +
                              "'\nsleep 0.3\necho 'request id is Buero-9 (1 file(s))'\n");
  std::filesystem::permissions(lp, std::filesystem::perms::owner_all);
  CupsDruck::Werkzeuge w;
  w.warteschlangen = [](std::stop_token) { return std::vector<CupsDruck::Warteschlange>{{"Buero", true, true, std::nullopt}}; };
  // The real runner, so that the stop token reaches a real process. The option callback stays
  // unset, as no print here brings options.
  w.laufen = Prozess::laufen;
  w.lp = lp.string();
  CupsDruck d([] { return std::optional<RohdruckKonfig>(); }, [&] { return o.pfad(); }, w);
  // a.pdf is never written: the script ignores its arguments, and the service leaves it to lp to
  // refuse a file that is not there.
  const std::vector<std::pair<const char*, std::function<std::optional<std::string>(std::stop_token)>>> faelle{
      {"pdf", [&](std::stop_token s) { return d.drucken(o / "a.pdf", std::string("Buero"), 1, std::nullopt, "T", {}, s); }},
      {"raw", [&](std::stop_token s) { return d.rohdrucken("^XA^XZ", "Buero", "T", s); }},
  };
  for (const auto& [name, tun] : faelle) {
    SCOPED_TRACE(name);
    // The mark of the run before has to go, or the stop would come before lp has started, which is
    // a different case.
    std::filesystem::remove(o / "laeuft");
    std::stop_source stopp;
    std::thread beenden([&] {
      test::warteBis([&] { return std::filesystem::exists(o / "laeuft"); });
      stopp.request_stop();
    });
    std::optional<std::string> kennung;
    EXPECT_EQ(fehlerVon([&] { kennung = tun(stopp.get_token()); }), std::nullopt);
    // The thread uses stopp and must have ended before both go out of scope.
    beenden.join();
    EXPECT_EQ(kennung, "Buero-9");
  }

  // lp that hangs is ended once the grace has passed; the job may sit in the print system.
  test::schreibeDatei(lp, "#!/bin/sh\n: > '" + (o / "laeuft").string() + "'\nexec sleep 600\n");
  // Shortened only now, for a second service: 200 ms would have cut off the 0.3 second script
  // above. Against a sleep of 600 seconds it is short enough that the grace, and not the script's
  // end, decides the result.
  w.nachfrist = std::chrono::milliseconds(200);
  CupsDruck kurz([] { return std::optional<RohdruckKonfig>(); }, [&] { return o.pfad(); }, w);
  std::filesystem::remove(o / "laeuft");
  std::stop_source stopp;
  std::thread beenden([&] {
    test::warteBis([&] { return std::filesystem::exists(o / "laeuft"); });
    stopp.request_stop();
  });
  EXPECT_EQ(fehlerVon([&] { kurz.drucken(o / "a.pdf", std::string("Buero"), 1, std::nullopt, "T", {}, stopp.get_token()); }),
            GeraeteFehler::uebergabeUnklar("Übergabe an das Drucksystem unklar"));
  beenden.join();
}

}  // namespace
}  // namespace pontivo
