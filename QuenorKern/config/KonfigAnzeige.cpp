/*
 * Turns the effective configuration into a plain text report and into lists of what is set but
 * ignored. KonfigSchema supplies the keys and Konfiguration::treffer the winning value of each;
 * wertText makes the shown cell and fehlerText the reason why a value does not count. The report
 * and the lists both go through jedeUngueltige, so they judge a value by the same rule. In the
 * report, cells pass through spalte and section lines through bereinigt, both built on
 * jedesZeichen, so a line break inside a value cannot split a line.
 */
#include "QuenorKern/config/KonfigAnzeige.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <functional>

#include "QuenorKern/config/KonfigSchema.h"
#include "QuenorKern/config/Utf8.h"
#include "QuenorKern/odoo/Adresse.h"

namespace pontivo {
namespace {

constexpr std::string_view kErsatz = "\xEF\xBF\xBD";  // U+FFFD

// Joins the payload bits of one UTF-8 sequence, choosing the masks by its length. It checks
// nothing itself, so it must get a whole sequence of 1 to 4 bytes as measured by Utf8::sequenz.
// Example: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
char32_t dekodieren(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  switch (s.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Calls f(utf8 of one shown code point, its UTF-16 length) for every code point; control
// characters and ill-formed bytes are shown as U+FFFD.
template <class F>
void jedesZeichen(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t kaputt = 0;
    const std::size_t n = Utf8::sequenz(text, pos, &kaputt);
    if (n == 0) {
      if (!f(kErsatz, 1)) return;
      // The reported ill-formed run is skipped as a whole and yields a single U+FFFD. The step is
      // at least 1, because a step of 0 would repeat this position forever.
      pos += kaputt ? kaputt : 1;
      continue;
    }
    const std::string_view seq = text.substr(pos, n);
    const char32_t cp = dekodieren(seq);
    // The second range covers DEL and the C1 controls. Those take two bytes in UTF-8, so a test on
    // single bytes below 0x20 would miss a line break such as U+0085.
    const bool steuer = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
    // Code points from 0x10000 up need a surrogate pair in UTF-16 and so count 2. Control
    // characters lie below that and count 1, which is also the length of the U+FFFD shown for
    // them.
    if (!f(steuer ? kErsatz : seq, cp >= 0x10000 ? 2u : 1u)) return;
    pos += n;
  }
}

std::string bereinigt(std::string_view text) {
  std::string aus;
  jedesZeichen(text, [&](std::string_view z, std::size_t) {
    aus.append(z);
    return true;
  });
  return aus;
}

// Without a format, to_chars writes the shortest text that reads back as the same double and
// ignores the locale: 0.5 gives "0.5", never "0,5".
std::string zahlText(double d) {
  char puffer[64];
  auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, d);
  if (ec != std::errc()) return "?";
  return std::string(puffer, ende);
}

std::string datumText(double sekundenSeit2001) {
  // The offset is the Unix time of 2001-01-01 00:00 UTC, so an input of 0 is shown as
  // "2001-01-01T00:00:00Z".
  const double unix = sekundenSeit2001 + 978307200.0;
  // Must come before the cast below, which is undefined for NaN and for values time_t cannot hold.
  // The bounds lie roughly at the years 5 and 9892, so the year has at most four digits.
  if (!std::isfinite(unix) || unix < -6.2e10 || unix > 2.5e11) return "?";
  // A plain cast would cut towards zero and show times before 1970 one second late. With floor,
  // -0.5 becomes -1 and shows as 23:59:59.
  const std::time_t t = static_cast<std::time_t>(std::floor(unix));
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return "?";
  char puffer[40];
  std::strftime(puffer, sizeof puffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return puffer;
}

// The plain description of a scalar (and of a container nested in a list).
std::string beschreibung(const PlistWert& w) {
  switch (w.art()) {
    case PlistWert::Art::text: return *w.alsText();
    case PlistWert::Art::ganz: return std::to_string(*w.alsGanz());
    case PlistWert::Art::zahl: return zahlText(*w.alsZahl());
    case PlistWert::Art::boolean: return *w.alsBool() ? "1" : "0";
    case PlistWert::Art::datum: return datumText(w.alsDatum()->sekunden);
    // Only the size is shown, so five bytes of data appear as "<5 Bytes>".
    case PlistWert::Art::daten: {
      std::string aus = std::to_string(w.alsDaten()->bytes.size());
      aus.insert(0, 1, '<');
      aus += " Bytes>";
      return aus;
    }
    case PlistWert::Art::dict: return "{…}";
    case PlistWert::Art::array: return "[…]";
    case PlistWert::Art::grossGanz: return w.alsGrossGanz()->text;
    case PlistWert::Art::unlesbar: return "(nicht lesbar)";
  }
  return "";
}

std::string wertText(const KonfigSchluessel& s, const PlistWert& w) {
  // Must stay the first test: each branch below may copy parts of the value into the report,
  // whatever its type.
  if (s.geheim) return "gesetzt";
  // Integers and reals that alsBool accepts are shown in the same form as real booleans. Anything
  // else falls through and is shown as it stands, while fehlerText names the reason.
  if (s.typ.art == KonfigTyp::Art::boolean)
    if (auto b = Konfiguration::alsBool(w)) return *b ? "1" : "0";
  if (auto* a = w.alsArray()) {
    if (a->empty()) return "(leer)";
    std::string aus;
    for (const auto& e : *a) {
      if (!aus.empty()) aus += ", ";
      // A dictionary in a list, such as an entry of Servers, is reduced to its BaseUrl. Its other
      // fields stay out of the report, and without a text there only the placeholder appears.
      if (auto* d = e.alsDict()) {
        auto base = d->find("BaseUrl");
        aus += base != d->end() && base->second.alsText() ? *base->second.alsText() : "{…}";
      } else {
        aus += beschreibung(e);
      }
    }
    return aus;
  }
  if (auto* d = w.alsDict()) {
    std::string aus;
    // Only the keys are listed, in ascending order; for RawPrinters these are the printer names
    // without their languages.
    for (const auto& [k, v] : *d) {
      (void)v;
      if (!aus.empty()) aus += ", ";
      aus += k;
    }
    return aus;
  }
  // A proxy address may carry a user name and password, so it must not reach beschreibung, which
  // returns texts unchanged.
  if (s.pfad == "ProxyUrl" && w.alsText()) return KonfigAnzeige::proxyVerborgen(*w.alsText());
  return beschreibung(w);
}

// Returns the reason why a winning value does not count, or nothing when it does. The rules repeat
// those of the getters in Konfiguration, so a change to what a getter accepts has to be made here
// too.
std::optional<std::string> fehlerText(const KonfigSchluessel& s, const PlistWert& w) {
  // Named with the reader's reason among the values it could not take.
  if (w.alsUnlesbar()) return std::nullopt;
  switch (s.typ.art) {
    case KonfigTyp::Art::boolean:
      if (!Konfiguration::alsBool(w)) return "erwartet 0/1";
      return std::nullopt;
    case KonfigTyp::Art::text:
    case KonfigTyp::Art::ordner:
      if (!w.alsText()) return "erwartet Text";
      return std::nullopt;
    case KonfigTyp::Art::liste:
      if (s.pfad == "AllowedBaseUrls") {
        // The allow-list fails closed, so say plainly that nothing is allowed.
        const auto* a = w.alsArray();
        if (!a) return "erwartet Liste – keine Adresse erlaubt";
        if (a->empty()) return std::nullopt;
        // One usable entry is enough, because Konfiguration::erlaubteAdressen drops the bad ones
        // and keeps the rest. The reason below appears only when none is left.
        for (const auto& e : *a)
          if (e.alsText() && OdooAdresse::normalisieren(*e.alsText())) return std::nullopt;
        return "kein gültiger Eintrag – keine Adresse erlaubt";
      }
      // A dictionary passes as well, since vorgegebeneServer also reads Servers in that form.
      if (!w.alsArray() && !w.alsDict()) return "erwartet Liste";
      return std::nullopt;
    case KonfigTyp::Art::auswahl: {
      const auto* t = w.alsText();
      for (const auto& e : s.typ.erlaubt)
        if (t && *t == e) return std::nullopt;
      std::string liste;
      // Builds the choices in schema order, for Language "auto|de|en".
      for (const auto& e : s.typ.erlaubt) liste += (liste.empty() ? "" : "|") + e;
      return "erlaubt " + liste;
    }
  }
  return std::nullopt;
}

// Each known key whose winning value has the wrong type or value: its level's name, the key and why.
void jedeUngueltige(const Konfiguration& konfig,
                    const std::function<void(const KonfigSchluessel&, KonfigRang, const std::string&)>& tun) {
  for (const auto& s : KonfigSchema::schluessel(KonfigSchema::formulare(konfig))) {
    const auto t = konfig.treffer(s.pfad);
    if (!t) continue;
    if (auto f = fehlerText(s, t->wert)) tun(s, t->rang, *f);
  }
}

}  // namespace

std::string KonfigAnzeige::spalte(std::string_view text, std::size_t breite) {
  std::string aus;
  std::size_t einheiten = 0;
  jedesZeichen(text, [&](std::string_view z, std::size_t n) {
    // Stops at the first character that does not fit instead of trying later, narrower ones. With
    // a width of 3, "ab" and an emoji of two units stop at 2, and one blank fills the gap.
    if (einheiten + n > breite) return false;
    aus.append(z);
    einheiten += n;
    return true;
  });
  // einheiten never exceeds breite because of the test above, so this unsigned subtraction cannot
  // wrap round.
  aus.append(breite - einheiten, ' ');
  return aus;
}

std::string KonfigAnzeige::proxyVerborgen(std::string_view url) {
  const auto schema = url.find("://");
  const std::size_t anfang = schema == std::string_view::npos ? 0 : schema + 3;
  // The last "@" ends the user information, even when a password holds "/" or "#".
  const auto at = url.rfind('@');
  if (at == std::string_view::npos || at < anfang) return std::string(url);
  return std::string(url.substr(0, anfang)) + "[verborgen]" + std::string(url.substr(at));
}

std::vector<std::string> KonfigAnzeige::ungueltige(const Konfiguration& konfig) {
  std::vector<std::string> aus;
  jedeUngueltige(konfig, [&](const KonfigSchluessel& s, KonfigRang rang, const std::string& f) {
    aus.push_back(s.pfad + " (" + std::string(name(rang)) + "): " + f);
  });
  return aus;
}

std::vector<std::string> KonfigAnzeige::ignorierteDateien(const Konfiguration& konfig,
                                                           const std::vector<PvConfig::Datei>& vorgabeDateien) {
  std::vector<std::string> aus;
  for (const auto& q : konfig.ignorierteQuellen())
    aus.push_back(q.beschreibung + " (" + std::string(name(q.rang)) + "): " + q.grund);
  for (const auto& d : vorgabeDateien)
    if (d.zustand == PvConfig::Datei::Zustand::uebersprungen) aus.push_back(d.pfad.string() + ": " + d.grund);
  return aus;
}

std::vector<std::string> KonfigAnzeige::ignorierteWerte(const Konfiguration& konfig) {
  std::vector<std::string> aus;
  for (const auto& w : konfig.ignorierteWerte())
    aus.push_back(w.beschreibung + " (" + std::string(name(w.rang)) + "): " + w.pfad + ": " + w.grund);
  jedeUngueltige(konfig, [&](const KonfigSchluessel& s, KonfigRang rang, const std::string& f) {
    // herkunft looks the key up again in the snapshot current at that moment. If a reload has
    // removed the key since, the file name is left empty.
    aus.push_back(konfig.herkunft(s.pfad).value_or("") + " (" + std::string(name(rang)) + "): " + s.pfad + ": " + f);
  });
  return aus;
}

std::string KonfigAnzeige::text(const Konfiguration& konfig, bool nurGesetzte,
                                const std::vector<PvConfig::Datei>& vorgabeDateien) {
  std::string aus = "Wirksame Konfiguration (Domain " + std::string(konfigDomain) +
                    "); höchster Rang gewinnt: verwaltet > Benutzer > Installation > Standard\n";
  for (const auto& s : KonfigSchema::schluessel(KonfigSchema::formulare(konfig))) {
    auto t = konfig.treffer(s.pfad);
    if (!t && nurGesetzte) continue;
    std::string wert, rang;
    if (!t) {
      // The schema's default text fills the cell here; it is for display only and is not read from
      // any source.
      wert = s.standard.empty() ? "(leer)" : s.standard;
      rang = std::string(name(KonfigRang::standard));
    } else {
      wert = wertText(s, t->wert);
      rang = std::string(name(t->rang));
      if (gesperrt(t->rang)) rang += "  [gesperrt]";
    }
    // The break goes before each row, and likewise before each section line, so the report ends
    // without one. Cells of 32 and 34 units plus a blank after each put the level at offset 68;
    // longer values are cut.
    aus += '\n';
    aus += spalte(s.pfad, 32);
    aus += ' ';
    aus += spalte(wert, 34);
    aus += ' ';
    aus += rang;
  }
  const auto abschnitt = [&aus](std::string_view titel, const std::vector<std::string>& zeilen) {
    // A section without lines leaves out its title too.
    if (zeilen.empty()) return;
    aus += "\n\n";
    aus += titel;
    for (const auto& z : zeilen) {
      aus += "\n  ";
      aus += bereinigt(z);
    }
  };
  // Where the server paired at the first start comes from, which no single row shows.
  const auto vorgaben = konfig.vorgegebeneServer();
  std::vector<std::string> server;
  for (const auto& v : vorgaben)
    server.push_back(v.baseUrl + " – " + v.name + " (" +
                     (v.ausPvConfig ? std::string("Server-Vorgabedatei") : std::string(name(v.rang))) + ")");
  abschnitt("Vorgegebene Server:", server);
  // vorgegebeneServer returns the entries of a single origin and never mixes them, so the first
  // one speaks for all.
  const bool dateiGilt = !vorgaben.empty() && vorgaben.front().ausPvConfig;
  std::vector<std::string> dateien;
  for (const auto& d : vorgabeDateien) {
    using Z = PvConfig::Datei::Zustand;
    switch (d.zustand) {
      case Z::fehlt:
        break;
      case Z::gilt:
        // A valid file still gives way when Servers or OdooAddress supplied a server, so the state
        // alone does not tell whether it is in force.
        dateien.push_back(d.pfad.string() + (dateiGilt ? ": gilt" : ": gültig, Servers oder OdooAddress gehen vor"));
        break;
      case Z::nichtVerwendet:
        dateien.push_back(d.pfad.string() + ": gültig, eine Datei davor gilt");
        break;
      case Z::uebersprungen:
        dateien.push_back(d.pfad.string() + ": übersprungen, " + d.grund);
        break;
    }
  }
  abschnitt("Server-Vorgabedatei (pv-config.json):", dateien);

  // Skipped preset-server files stand in their own section above. A value the reader could not
  // take is named like one of the wrong type, in every level (it costs only itself).
  std::vector<std::string> block = ignorierteDateien(konfig, {});
  for (const auto& w : konfig.ignorierteWerte())
    block.push_back(w.pfad + " (" + std::string(name(w.rang)) + "): " + w.grund);
  for (auto& m : ungueltige(konfig)) block.push_back(std::move(m));
  abschnitt("Ignoriert (falscher Typ oder Wert):", block);
  return aus;
}

}  // namespace pontivo
