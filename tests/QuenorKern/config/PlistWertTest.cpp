#include "QuenorKern/config/PlistWert.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "support/FeindlichePlists.h"
#include "support/KonfigUmgebung.h"

namespace pontivo {
namespace {

using test::KonfigUmgebung;

std::string xmlMit(const std::string& inhalt) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>" +
         inhalt + "</dict></plist>";
}

TEST(PlistWert, BinaerUndXmlVonFremdemSchreiber) {
  const auto benutzer = PlistWert::lesen(KonfigUmgebung::fixture("benutzer.plist"));
  ASSERT_TRUE(benutzer && benutzer->alsDict());
  const auto& d = *benutzer->alsDict();
  EXPECT_EQ(d.at("Language"), PlistWert("de"));
  EXPECT_EQ(d.at("UpdateInstall"), PlistWert(0));
  EXPECT_EQ(d.at("RawPrinters").alsDict()->at("Zebra"), PlistWert(PlistWert::Array{"zpl"}));
  EXPECT_EQ(*d.at("Scan").alsDict()->at("OnlyLocal").alsZahl(), 1e300);
  EXPECT_TRUE(std::isnan(*d.at("Scan").alsDict()->at("SinglePages").alsZahl()));
  EXPECT_EQ(d.at("Scan").alsDict()->at("Folder"), PlistWert("~/Scans/Bücher 📚"));

  const auto inst = PlistWert::lesen(KonfigUmgebung::fixture("installation.plist"));
  ASSERT_TRUE(inst && inst->alsDict());
  const auto* datum = inst->alsDict()->at("SilentEnroll").alsDatum();
  ASSERT_NE(datum, nullptr);
  EXPECT_EQ(datum->sekunden, 794061000.0);  // 2026-03-01T12:30:00Z
  EXPECT_EQ(inst->alsDict()->at("Print").alsDict()->at("gutschrift").alsDict()->at("Printer"),
            PlistWert(PlistWert::Daten{std::string("\0\1\2\3", 4)}));
}

TEST(PlistWert, RundreiseBeiderFormate) {
  const PlistWert w(PlistWert::Dict{
      {"a", PlistWert::Array{1, -1, 2.5, true, "ä€😀"}},
      {"b", PlistWert::Dict{{"c", PlistWert::Daten{std::string("\0x", 2)}}}},
      {"d", PlistWert::Datum{794061000.0}},
      {"e", static_cast<std::int64_t>(INT64_MIN)},
  });
  EXPECT_EQ(PlistWert::lesen(w.alsXml()), w);
  EXPECT_EQ(PlistWert::lesen(w.alsBinaer()), w);
}

// {"k": <inhalt>, "z": true} as XML.
std::string xmlMitNachbar(const std::string& inhalt) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>" +
         inhalt + "<key>z</key><true/></dict></plist>";
}

// Numbers, dates and texts as XML values: read exactly as written, their text as XML gives it
// (comments left out, CDATA as it stands, references decoded), dates also in the shorter forms
// files in use hold; a value the reader cannot take is ignored by itself, with its reason, and the
// rest of the file is read. Never a malformed or out-of-range value read as something else.
TEST(PlistWert, XmlWerteGenauOderEinzelnIgnoriert) {
  using Datum = PlistWert::Datum;
  using G = PlistWert::GrossGanz;
  struct {
    std::string inhalt;
    std::optional<PlistWert> erwartet;  // nothing: the value is ignored
  } const faelle[] = {
      {"<integer>-1</integer>", PlistWert(-1)},
      {"<integer> 0x10 </integer>", PlistWert(16)},
      {"<integer>010</integer>", PlistWert(10)},  // decimal (libplist alone: octal 8)
      {"<integer>9223372036854775807</integer>", PlistWert(INT64_MAX)},
      {"<integer>-9223372036854775808</integer>", PlistWert(static_cast<std::int64_t>(INT64_MIN))},
      {"<integer>1<!-- x -->2</integer>", PlistWert(12)},
      {"<integer><![CDATA[12]]></integer>", PlistWert(12)},
      {"<integer>&#49;2</integer>", PlistWert(12)},
      // beyond 64 bits (libplist alone would wrap or saturate): kept with its digits, never 0 or 1
      {"<integer>18446744073709551617</integer>", PlistWert(G{"18446744073709551617"})},
      {"<integer>9223372036854775808</integer>", PlistWert(G{"9223372036854775808"})},
      {"<integer> -99999999999999999999999 </integer>", PlistWert(G{"-99999999999999999999999"})},
      {"<integer>0x10000000000000000</integer>", PlistWert(G{"0x10000000000000000"})},
      {"<integer>1" + std::string(400, '0') + "</integer>", PlistWert(G{"1" + std::string(400, '0')})},
      // malformed (libplist alone would read 0 or 1)
      {"<integer>abc</integer>", std::nullopt},
      {"<integer>1.5</integer>", std::nullopt},
      {"<integer></integer>", std::nullopt},
      {"<integer/>", std::nullopt},
      // reals as written, in any locale; malformed ones ignored (libplist alone read 0.0 or a prefix)
      {"<real>0.95</real>", PlistWert(0.95)},
      {"<real> -1.5e3 </real>", PlistWert(-1500.0)},
      {"<real>+.5</real>", PlistWert(0.5)},
      {"<real>7</real>", PlistWert(7.0)},
      {"<real>1e-400</real>", PlistWert(0.0)},
      {"<real>-infinity</real>", PlistWert(-HUGE_VAL)},
      {"<real>inf</real>", PlistWert(HUGE_VAL)},
      {"<real><![CDATA[1.5]]></real>", PlistWert(1.5)},
      {"<real>1.5<!-- Stand --></real>", PlistWert(1.5)},
      {"<real>1<![CDATA[.5]]></real>", PlistWert(1.5)},
      {"<real>&#49;</real>", PlistWert(1.0)},
      {"<real>abc</real>", std::nullopt},
      {"<real>0,95</real>", std::nullopt},
      {"<real>1,5</real>", std::nullopt},
      {"<real>1.5e</real>", std::nullopt},
      {"<real>1.5x</real>", std::nullopt},
      {"<real>.</real>", std::nullopt},
      {"<real>0x10</real>", std::nullopt},
      {"<real>1e400</real>", std::nullopt},
      {"<real></real>", std::nullopt},
      {"<real/>", std::nullopt},
      {"<real a=\"1\">abc</real>", std::nullopt},
      // dates on the whole range, not only the 32-bit one around 2001 (outside it libplist alone
      // read 1932-12-13T20:45:52Z)
      {"<date>2026-03-01T12:30:00Z</date>", PlistWert(Datum{794061000.0})},
      {"<date>2100-01-01T00:00:00Z</date>", PlistWert(Datum{3124137600.0})},
      {"<date> 1900-01-01T00:00:00Z\n</date>", PlistWert(Datum{-3187296000.0})},
      {"<date>0001-01-01T00:00:00Z</date>", PlistWert(Datum{-63113904000.0})},
      {"<date>2024-02-29T23:59:59Z</date>", PlistWert(Datum{730943999.0})},
      {"<date>2026-03-01T12:30:00.25Z</date>", PlistWert(Datum{794061000.25})},
      // the shorter forms: missing time fields are 0, a missing "Z" is UTC
      {"<date>2026-01-05</date>", PlistWert(Datum{789264000.0})},
      {"<date>2026-01-05Z</date>", PlistWert(Datum{789264000.0})},
      {"<date>2026-01-05T10Z</date>", PlistWert(Datum{789300000.0})},
      {"<date>2026-01-05T10:30Z</date>", PlistWert(Datum{789301800.0})},
      {"<date>2026-01-05T10:00:00</date>", PlistWert(Datum{789300000.0})},
      {"<date>2026-01-05T10:00:00Z<!-- Stand --></date>", PlistWert(Datum{789300000.0})},
      {"<date><![CDATA[2026-01-05T10:00:00Z]]></date>", PlistWert(Datum{789300000.0})},
      {"<date>2026-01-05T10<![CDATA[:30]]>:00Z</date>", PlistWert(Datum{789301800.0})},
      {"<date>abc</date>", std::nullopt},
      {"<date>2023-02-29T00:00:00Z</date>", std::nullopt},
      {"<date>2026-02-30T10:00:00Z</date>", std::nullopt},
      {"<date>2026-13-01T00:00:00Z</date>", std::nullopt},
      {"<date>2026-03-01T24:00:00Z</date>", std::nullopt},
      {"<date>2026-01-05 10:00:00</date>", std::nullopt},
      {"<date>2026-1-5</date>", std::nullopt},
      {"<date>2026-01-05T</date>", std::nullopt},
      {"<date>2026-01-05T10:00:00.Z</date>", std::nullopt},
      {"<date>2026-01</date>", std::nullopt},
      {"<date></date>", std::nullopt},
      {"<date/>", std::nullopt},
      // entity references decoded as XML has them; a malformed one costs its text
      {"<string>a&amp;b&lt;&gt;&quot;&apos;&#228;&#x1F600;</string>", PlistWert("a&b<>\"'ä😀")},
      {"<string> &amp;<!-- x -->&amp;<![CDATA[&amp;]]>]]&gt; </string>", PlistWert(" &&&amp;]]> ")},
      {"<string>&ampx;</string>", std::nullopt},
      {"<string>a&b</string>", std::nullopt},
      {"<string>a&</string>", std::nullopt},
      {"<string>&#xD800;</string>", std::nullopt},
      {"<string>&#x110000;</string>", std::nullopt},
      {"<string>&#0;</string>", std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.inhalt);
    const auto gelesen = PlistWert::lesenMitGrund(xmlMitNachbar(f.inhalt));
    if (!gelesen.wert) {
      ADD_FAILURE() << "file refused: " << gelesen.grund;
      continue;
    }
    const auto& d = *gelesen.wert->alsDict();
    EXPECT_EQ(d.at("z"), PlistWert(true));  // the rest of the file stays
    if (f.erwartet) {
      EXPECT_EQ(d.at("k"), *f.erwartet);
      EXPECT_TRUE(gelesen.wert->unlesbare().empty());
      continue;
    }
    // Ignored: the element as it stood, and why.
    const auto* u = d.at("k").alsUnlesbar();
    if (!u) {
      ADD_FAILURE() << "read as something";
      continue;
    }
    const auto ende = f.inhalt.find('>');
    const std::string name = f.inhalt.substr(1, f.inhalt.find_first_of(" />") - 1);
    EXPECT_EQ(u->element, name);
    EXPECT_EQ(u->roh, f.inhalt.ends_with("/>") ? "" : f.inhalt.substr(ende + 1, f.inhalt.rfind('<') - ende - 1));
    EXPECT_EQ(u->grund.rfind("<" + name + "> nicht lesbar: \"", 0), 0u) << u->grund;
    EXPECT_EQ(gelesen.wert->unlesbare(), (std::vector<PlistWert::Ignoriert>{{"k", u->grund}}));
  }
  // The reason quotes the text, cut where it is long.
  const auto lang = PlistWert::lesen(xmlMitNachbar("<real>" + std::string(100, '9') + "x</real>"));
  ASSERT_TRUE(lang.has_value());
  EXPECT_EQ(lang->alsDict()->at("k").alsUnlesbar()->grund, "<real> nicht lesbar: \"" + std::string(40, '9') + "…\"");
  EXPECT_EQ(PlistWert::lesen(xmlMitNachbar("<real>1,5</real>"))->alsDict()->at("k").alsUnlesbar()->grund,
            "<real> nicht lesbar: \"1,5\"");
  // Paths below the top, into dictionaries and lists.
  const auto tief = PlistWert::lesen(xmlMitNachbar(
      "<array><true/><dict><key>Since</key><date>2026-02-30</date></dict></array>"));
  ASSERT_TRUE(tief.has_value());
  EXPECT_EQ(tief->unlesbare(),
            (std::vector<PlistWert::Ignoriert>{{"k[1].Since", "<date> nicht lesbar: \"2026-02-30\""}}));

  // An entity-encoded key reads as its text; a key that cannot be read leaves no name for its
  // entry, so the file is refused as before.
  const auto schluessel = PlistWert::lesen(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist><dict><key>a&amp;b</key><true/></dict></plist>");
  ASSERT_TRUE(schluessel.has_value());
  EXPECT_EQ(schluessel->alsDict()->count("a&b"), 1u);
  const auto kaputt = PlistWert::lesenMitGrund(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist><dict><key>a&b</key><true/></dict></plist>");
  EXPECT_FALSE(kaputt.wert.has_value());
  EXPECT_EQ(kaputt.grund, "keine gültige Property-Liste");
}

// What is read is written so that it reads the same: an integer beyond 64 bits with its digits, a
// date's fraction with its text, a year of eight digits, control characters from references as
// references, a value the reader could not take as its element stood.
TEST(PlistWert, XmlSchreibtZurueckWasGelesenWurde) {
  const std::string elemente[] = {
      "<integer>18446744073709551615</integer>",
      "<integer>-99999999999999999999999</integer>",
      "<date>2024-02-29T23:59:59.123456789Z</date>",
      "<date>2026-03-01T12:30:00.250Z</date>",
      "<date>99999999-12-31T23:59:59Z</date>",
      "<date>-99999999-01-01T00:00:00Z</date>",
      "<string>a&#27;b&#13;c&#1;d\te\nf</string>",
      "<real>1,5</real>",
      "<string>a&b</string>",
      "<date>2026-02-30T10:00:00Z</date>",
      "<real>-0</real>",
  };
  for (const auto& e : elemente) {
    SCOPED_TRACE(e);
    const auto gelesen = PlistWert::lesen(xmlMitNachbar(e));
    if (!gelesen) {
      ADD_FAILURE() << "file refused";
      continue;
    }
    EXPECT_EQ(gelesen->xmlHindernis(), std::nullopt);
    const std::string xml = gelesen->alsXml();
    EXPECT_NE(xml.find(e), std::string::npos) << xml;
    const auto wieder = PlistWert::lesen(xml);
    EXPECT_EQ(wieder, gelesen);
    EXPECT_EQ(wieder->alsXml(), xml);
  }
  // A control character never stands raw in the file: XML 1.0 has no place for it.
  const PlistWert steuer(PlistWert::Dict{{"k\x1b", "\x01\x1f\r"}});
  const std::string xml = steuer.alsXml();
  for (char c = 1; c < 0x20; ++c) {
    if (c == '\t' || c == '\n') continue;
    EXPECT_EQ(xml.find(c), std::string::npos) << static_cast<int>(c);
  }
  EXPECT_EQ(PlistWert::lesen(xml), steuer);
}

// A binary list stores a date as a double: kept exactly, also far from 2001 and with a fraction.
TEST(PlistWert, BinaereDatenGenau) {
  using test::FeindlichePlists::binaer;
  using namespace std::string_literals;
  auto datum = [](double s) {
    std::uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    std::string o = "\x33"s;
    for (int i = 7; i >= 0; --i) o += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return o;
  };
  for (double s : {3124137600.0, -3187296000.0, 794061000.25, -0.5, 1e15}) {
    SCOPED_TRACE(s);
    // {"k": date, "l": [the same date object twice]}
    const auto gelesen = PlistWert::lesen(
        binaer({"\xD2\x01\x02\x03\x04"s, "\x51k"s, "\x51l"s, datum(s), "\xA2\x03\x03"s}, 1));
    ASSERT_TRUE(gelesen.has_value());
    const PlistWert d(PlistWert::Datum{s});
    EXPECT_EQ(gelesen->alsDict()->at("k"), d);
    EXPECT_EQ(gelesen->alsDict()->at("l"), PlistWert(PlistWert::Array{d, d}));
  }
  // A key whose bytes run into a date's value: {"a3xyz": date}. The reader's stand-in for the date
  // would change the key, so the file is refused, as no property list it can read, never with a
  // NUL the file does not hold and never with the key changed.
  const std::string ueberlappend = "bplist00"s + "\xD1\x01\x02"s + "\x55" "a"s + "\x33" "xyzaaaaa"s +
                                   "\x08\x0B\x0D"s + std::string(6, '\0') + "\x01\x01"s +
                                   std::string(7, '\0') + "\x03"s + std::string(8, '\0') +
                                   std::string(7, '\0') + "\x16"s;
  const auto l = PlistWert::lesenMitGrund(ueberlappend);
  EXPECT_FALSE(l.wert.has_value());
  EXPECT_EQ(l.grund, "keine gültige Property-Liste");
}

// What XML cannot hold unchanged is named with its path; everything else is written so that it
// reads back equal.
TEST(PlistWert, XmlHindernisUndRundreiseDerDaten) {
  using Datum = PlistWert::Datum;
  for (double s : {3124137600.0, -63113904000.0, 794061000.125, -0.5, -1e9 - 1e-6, 3e15}) {
    SCOPED_TRACE(s);
    const PlistWert w(PlistWert::Dict{{"a", PlistWert::Array{PlistWert::Dict{{"d", Datum{s}}}}}});
    EXPECT_EQ(w.xmlHindernis(), std::nullopt);
    EXPECT_EQ(PlistWert::lesen(w.alsXml()), w);
  }
  // The last one: a fraction of the second before 2001 finer than a double beside 1 can hold.
  for (double s : {std::nan(""), HUGE_VAL, 4e15, -1e-9}) {
    SCOPED_TRACE(s);
    const PlistWert w(PlistWert::Dict{{"a", PlistWert::Array{1, PlistWert::Dict{{"d", Datum{s}}}}}});
    EXPECT_EQ(w.xmlHindernis(), "a[1].d: Datum nicht als XML schreibbar");
  }
}

TEST(PlistWert, Binaer128BitGanzzahlWirdNichtGelesen) {
  // Python writes 2^64-1 as a 16-byte integer; libplist would keep its low 8 bytes (-1).
  std::string b = KonfigUmgebung::fixture("gross-unsigned.bplist");
  EXPECT_EQ(PlistWert::lesen(b), std::nullopt);
  // The same with a high half that is neither 0 nor all ones: 2^64 + 1.
  const auto pos = b.find(std::string("\x14\0\0\0\0\0\0\0\0", 9));
  ASSERT_NE(pos, std::string::npos);
  b[pos + 8] = '\x01';
  b.replace(pos + 9, 8, std::string("\0\0\0\0\0\0\0\x01", 8));
  EXPECT_EQ(PlistWert::lesen(b), std::nullopt);
}

TEST(PlistWert, KeinePlist) {
  for (const std::string& bytes :
       {std::string(), std::string("kein plist"), std::string("bplist00\x01\x02"),
        xmlMit("<string>offen")}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(PlistWert::lesen(bytes), std::nullopt);
  }
  const auto array = PlistWert::lesen(KonfigUmgebung::fixture("oben-array.bplist"));
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->art(), PlistWert::Art::array);
}

// Shapes that would abort the process, take gigabytes or overflow the stack inside libplist.
// Runs `f` on a thread with a stack of `bytes`, as small as a thread of the agent may have.
void mitStapel(std::size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t faden;
  auto lauf = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&faden, &attr, lauf, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(faden, nullptr);
  pthread_attr_destroy(&attr);
}

// Each file is read or refused with its reason on a 4 MiB stack, whatever it hides.
TEST(PlistWert, FeindlicheFormenGelesenOderAbgewiesen) {
  for (const auto& f : test::FeindlichePlists::alle()) {
    SCOPED_TRACE(f.name);
    PlistWert::Lesung l;
    mitStapel(4u << 20, [&] { l = PlistWert::lesenMitGrund(f.bytes); });
    EXPECT_EQ(l.wert.has_value(), f.grund.empty());
    EXPECT_EQ(l.grund, f.grund);
  }
  // The widest one holds what it says.
  for (const auto& f : test::FeindlichePlists::alle()) {
    if (f.name != "breit-binaer") continue;
    const auto breit = PlistWert::lesen(f.bytes);
    ASSERT_TRUE(breit && breit->alsDict());
    EXPECT_EQ(breit->alsDict()->at("a"),
              PlistWert(PlistWert::Array(test::FeindlichePlists::kBreit, PlistWert(true))));
  }
}

// The bounds themselves: what lies on them still reads, one step beyond does not.
TEST(PlistWert, GrenzenDerForm) {
  using test::FeindlichePlists::binaer;
  using test::FeindlichePlists::ref;
  using namespace std::string_literals;
  // Arrays nested `ebenen` deep around one value, as XML and as a binary chain.
  auto xmlTief = [](int ebenen) {
    std::string x = test::FeindlichePlists::kXmlKopf;
    for (int i = 0; i < ebenen; ++i) x += "<array>";
    x += "<true/>";
    for (int i = 0; i < ebenen; ++i) x += "</array>";
    return x + "</plist>";
  };
  auto binaerTief = [](int ebenen) {
    std::vector<std::string> o;
    for (int i = 0; i < ebenen; ++i) o.push_back("\xA1"s + ref(i + 1, 1));
    o.push_back("\x09"s);
    return binaer(o, 1);
  };
  for (int ebenen : {PlistWert::maxTiefe, PlistWert::maxTiefe + 1}) {
    SCOPED_TRACE(ebenen);
    const bool gut = ebenen <= PlistWert::maxTiefe;
    EXPECT_EQ(PlistWert::lesen(xmlTief(ebenen)).has_value(), gut);
    EXPECT_EQ(PlistWert::lesen(binaerTief(ebenen)).has_value(), gut);
  }

  // One dictionary referred to three times reads as three equal copies.
  const auto geteilt = PlistWert::lesen(
      binaer({"\xA3"s + ref(1, 1) + ref(1, 1) + ref(1, 1), "\xD1\x02\x03"s, "\x51k"s, "\x51v"s}, 1));
  const PlistWert eins(PlistWert::Dict{{"k", "v"}});
  EXPECT_EQ(geteilt, PlistWert(PlistWert::Array{eins, eins, eins}));
}

}  // namespace
}  // namespace pontivo
