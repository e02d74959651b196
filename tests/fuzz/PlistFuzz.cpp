// The property-list reader, built twice: PLIST_BINAER puts "bplist00" in front of every input so
// the fuzzer works on the binary format's trailer and object table; otherwise the input is XML.
// Checked: a file is either read or refused with a reason; what is read keeps the bounds (levels,
// values, no U+0000 in texts or keys); and what is read, written as XML (as the user-level writer
// stores it), reads back with the same structure, keys, texts, integers (also beyond 64 bits),
// booleans, data, dates (when the writer names no date it cannot hold) and values the reader could
// not take; reals bit for bit (NaN is equal to nothing). The binary writer is not checked: it
// serves tests only and turns a text that is no valid UTF-8 into another text.
#include <cmath>
#include <string>

#include "QuenorKern/config/PlistWert.h"
#include "Pruefen.h"

using namespace pontivo;

namespace {

// Values counted as the reader counts them: every value and every key, plus the levels below.
void messen(const PlistWert& w, int ebene, std::size_t& werte, int& tiefe) {
  ++werte;
  tiefe = std::max(tiefe, ebene);
  if (const auto* d = w.alsDict()) {
    for (const auto& [k, v] : *d) {
      ++werte;
      fuzz::muss(k.find('\0') == std::string::npos, "kein Schluessel mit NUL");
      messen(v, ebene + 1, werte, tiefe);
    }
  } else if (const auto* a = w.alsArray()) {
    for (const auto& v : *a) messen(v, ebene + 1, werte, tiefe);
  } else if (const auto* t = w.alsText()) {
    fuzz::muss(t->find('\0') == std::string::npos, "kein Text mit NUL");
  }
}

bool gleicheForm(const PlistWert& a, const PlistWert& b, bool datenGenau) {
  if (a.art() != b.art()) return false;
  switch (a.art()) {
    case PlistWert::Art::dict: {
      const auto &da = *a.alsDict(), &db = *b.alsDict();
      if (da.size() != db.size()) return false;
      for (auto ia = da.begin(), ib = db.begin(); ia != da.end(); ++ia, ++ib)
        if (ia->first != ib->first || !gleicheForm(ia->second, ib->second, datenGenau)) return false;
      return true;
    }
    case PlistWert::Art::array: {
      const auto &la = *a.alsArray(), &lb = *b.alsArray();
      if (la.size() != lb.size()) return false;
      for (std::size_t i = 0; i < la.size(); ++i)
        if (!gleicheForm(la[i], lb[i], datenGenau)) return false;
      return true;
    }
    case PlistWert::Art::zahl:
      return std::isnan(*a.alsZahl()) ? std::isnan(*b.alsZahl())
                                      : std::signbit(*a.alsZahl()) == std::signbit(*b.alsZahl()) && a == b;
    case PlistWert::Art::datum:
      return !datenGenau || a == b;
    default:
      return a == b;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
#ifdef PLIST_BINAER
  const std::string bytes = "bplist00" + std::string(fuzz::text(daten, groesse));
#else
  const std::string bytes(fuzz::text(daten, groesse));
  if (bytes.starts_with("bplist")) return 0;  // the binary target's part
#endif
  const auto l = PlistWert::lesenMitGrund(bytes);
  fuzz::muss(l.wert.has_value() == l.grund.empty(), "Wert oder Grund, nie beides");
  if (!l.wert) return 0;
  fuzz::muss(bytes.size() <= PlistWert::maxBytes, "nie groesser als erlaubt");
  std::size_t werte = 0;
  int tiefe = 0;
  messen(*l.wert, 0, werte, tiefe);
  fuzz::muss(tiefe <= PlistWert::maxTiefe, "nie tiefer als erlaubt");
  fuzz::muss(werte <= PlistWert::maxWerte + 1, "nie mehr Werte als erlaubt");

  // Large values (shared references expanded) only cost time here; the bounds were checked above.
  if (werte > 5000) return 0;
  const std::string geschrieben = l.wert->alsXml();
  if (geschrieben.size() > PlistWert::maxBytes) return 0;  // the writer may spell it out larger
  const auto wieder = PlistWert::lesenMitGrund(geschrieben);
  fuzz::muss(wieder.wert.has_value(), "Geschriebenes wird wieder gelesen");
  fuzz::muss(gleicheForm(*wieder.wert, *l.wert, !l.wert->xmlHindernis()), "wieder gelesen in gleicher Form");
  return 0;
}
