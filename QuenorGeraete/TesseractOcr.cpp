#include "QuenorGeraete/TesseractOcr.h"

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "QuenorKern/Speicher.h"
#include "QuenorKern/documents/JpegBild.h"

namespace pontivo {
namespace {

// Resolution assumed for a page whose JPEG does not say: the resolution the agent scans with.
constexpr int kStandardDpi = 200;

// libgomp reads OMP_THREAD_LIMIT when it is loaded, which for a linked libtesseract is before
// main, and the engine asks for fixed team sizes that only that limit would cap. Allowing no
// active parallel level makes every team a single thread, from the moment it is set.
void einFadenProEngine() {
  using Setzer = void (*)(int);
  if (auto f = reinterpret_cast<Setzer>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))) f(0);
}

struct Abbruch {
  std::stop_token stopp;
};

bool abbrechen(void* daten, int) { return static_cast<Abbruch*>(daten)->stopp.stop_requested(); }

std::string ohneRand(std::string s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

class Engine {
 public:
  Engine(const std::filesystem::path& tessdata, const std::string& sprachen) {
    api_.SetVariable("debug_file", "/dev/null");
    if (api_.Init(tessdata.c_str(), sprachen.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
      throw GeraeteFehler::scannerFehler("Texterkennung nicht verfügbar: Sprachdaten fehlen (" + sprachen + ")");
    }
    api_.SetVariable("debug_file", "/dev/null");
  }
  ~Engine() { api_.End(); }

  std::vector<OcrZeile> seite(const std::string& jpeg, std::stop_token stopp) {
    const auto kopf = JpegBild::kopf(jpeg);
    // Recognition reads an 8-bit grey copy: faster, same result; the PDF keeps the original.
    const auto grau = kopf ? JpegBild::dekodieren(jpeg, JpegBild::Farbraum::grau) : std::nullopt;
    if (!grau) throw GeraeteFehler::scannerFehler("Bild nicht lesbar");
    const int w = grau->breite, h = grau->hoehe;
    api_.SetImage(reinterpret_cast<const unsigned char*>(grau->daten.data()), w, h, 1, w);
    api_.SetSourceResolution(kopf->dpiX > 0 ? static_cast<int>(kopf->dpiX + 0.5) : kStandardDpi);
    Abbruch abbruch{stopp};
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &abbrechen;
    monitor.cancel_this = &abbruch;
    const int rc = api_.Recognize(&monitor);
    if (stopp.stop_requested()) throw GeraeteFehler::scannerFehler("Texterkennung abgebrochen");
    if (rc != 0) throw GeraeteFehler::scannerFehler("Texterkennung fehlgeschlagen");
    std::vector<OcrZeile> zeilen;
    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    if (it) {
      do {
        if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
        if (auto z = zeile(*it, w, h)) zeilen.push_back(std::move(*z));
      } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api_.Clear();
    return zeilen;
  }

 private:
  // The line at the iterator with its words; leaves the iterator on the line's last word. Engine
  // boxes are pixels from the top left; lines and words are fractions from the bottom left.
  //
  // A line can join separate columns (an address beside the invoice details, the cells of a
  // table row), so every word keeps its own place: its box sideways, the line's baseline where
  // the word stands, and the height of the line's tallest letters above that baseline, measured
  // on its words so that a slanted line does not count its slope as height.
  static std::optional<OcrZeile> zeile(tesseract::ResultIterator& it, int w, int h) {
    using tesseract::RIL_TEXTLINE;
    using tesseract::RIL_WORD;
    OcrZeile z;
    std::unique_ptr<char[]> text(it.GetUTF8Text(RIL_TEXTLINE));
    if (text) z.text = ohneRand(text.get());
    int l = 0, o = 0, r = 0, u = 0;
    const bool box = it.BoundingBox(RIL_TEXTLINE, &l, &o, &r, &u);
    int gx1 = 0, gy1 = 0, gx2 = 0, gy2 = 0;
    const bool mitGrundlinie = it.Baseline(RIL_TEXTLINE, &gx1, &gy1, &gx2, &gy2);
    auto grundlinieBei = [&](double x) -> double {
      if (!mitGrundlinie) return u;
      if (gx2 == gx1) return gy1;
      return gy1 + static_cast<double>(gy2 - gy1) * (x - gx1) / (gx2 - gx1);
    };
    struct Wort {
      std::string text;
      int l, r;
      double grundlinie;
    };
    std::vector<Wort> woerter;
    double oberlaenge = 0;
    do {
      if (it.Empty(RIL_WORD)) continue;
      std::unique_ptr<char[]> wt(it.GetUTF8Text(RIL_WORD));
      int wl = 0, wo = 0, wr = 0, wu = 0;
      if (!wt || !it.BoundingBox(RIL_WORD, &wl, &wo, &wr, &wu)) continue;
      std::string t = ohneRand(wt.get());
      if (t.empty() || wr <= wl) continue;
      double g = grundlinieBei((wl + wr) / 2.0);
      // A baseline outside the word's own box is no baseline of it.
      if (g < wo || g > wu) g = wu;
      oberlaenge = std::max(oberlaenge, g - wo);
      woerter.push_back({std::move(t), wl, wr, g});
    } while (!it.IsAtFinalElement(RIL_TEXTLINE, RIL_WORD) && it.Next(RIL_WORD));
    if (z.text.empty() || !box) return std::nullopt;
    z.x = static_cast<double>(l) / w;
    z.y = static_cast<double>(h - u) / h;
    z.breite = static_cast<double>(r - l) / w;
    z.hoehe = static_cast<double>(u - o) / h;
    if (oberlaenge > 0) {
      for (auto& wort : woerter) {
        // On a line at the page's top edge (cut by it, or askew) a word's baseline can lie nearer
        // the edge than the line's tallest letters are high: its letters end at the edge.
        z.woerter.push_back({std::move(wort.text), static_cast<double>(wort.l) / w,
                             static_cast<double>(wort.r - wort.l) / w, (h - wort.grundlinie) / h,
                             std::min(oberlaenge, wort.grundlinie) / h});
      }
    }
    return z;
  }

  tesseract::TessBaseAPI api_;
};

}  // namespace

TesseractOcr::TesseractOcr(std::filesystem::path tessdata, unsigned maxArbeiter)
    : tessdata_(std::move(tessdata)), maxArbeiter_(maxArbeiter) {
  if (tessdata_.empty()) {
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    tessdata_ = prefix && *prefix ? prefix : "/usr/share/tesseract-ocr/5/tessdata";
  }
}

std::string TesseractOcr::sprachenText(const std::vector<std::string>& sprachen) const {
  static const std::pair<const char*, const char*> tabelle[] = {
      {"de-DE", "deu"}, {"en-US", "eng"}, {"fr-FR", "fra"}, {"it-IT", "ita"},
      {"es-ES", "spa"}, {"pt-BR", "por"}, {"nl-NL", "nld"}, {"pl-PL", "pol"},
  };
  std::vector<std::string> namen;
  for (const auto& code : sprachen) {
    for (const auto& [c, n] : tabelle) {
      if (code != c || std::find(namen.begin(), namen.end(), n) != namen.end()) continue;
      const auto datei = tessdata_ / (std::string(n) + ".traineddata");
      std::error_code ec;
      if (std::filesystem::is_regular_file(datei, ec)) {
        namen.emplace_back(n);
        continue;
      }
      // Recognition goes on without it; whoever reads the log learns which package is missing.
      bool neu = false;
      {
        std::scoped_lock sperre(mu_);
        neu = gemeldet_.insert(n).second;
      }
      if (neu && melden_) melden_("Texterkennung: Sprachdaten " + std::string(n) + " fehlen (" + datei.string() + ")");
    }
  }
  if (namen.empty()) return "eng";
  std::string text;
  for (const auto& n : namen) text += (text.empty() ? "" : "+") + n;
  return text;
}

void TesseractOcr::beiFehlenderSprache(std::function<void(const std::string&)> melden) { melden_ = std::move(melden); }

std::vector<std::vector<OcrZeile>> TesseractOcr::erkennen(const std::vector<std::string>& seiten,
                                                          const std::vector<std::string>& sprachen,
                                                          std::stop_token stopp) {
  if (seiten.empty()) return {};
  const std::string sprache = sprachenText(sprachen);
  const unsigned kerne = std::max(1u, std::thread::hardware_concurrency());
  const unsigned arbeiter = std::min<std::size_t>({seiten.size(), kerne, maxArbeiter_ ? maxArbeiter_ : kerne});

  std::vector<std::vector<OcrZeile>> ergebnis(seiten.size());
  std::vector<std::exception_ptr> fehler(seiten.size());
  std::atomic<std::size_t> naechste{0};
  std::atomic<bool> gescheitert{false};

  auto arbeit = [&] {
    einFadenProEngine();
    std::unique_ptr<Engine> engine;
    for (;;) {
      // After a failure no further page starts; pages before it are still finished, so the
      // first failing page in page order is known at the end.
      if (gescheitert || stopp.stop_requested()) return;
      const std::size_t i = naechste++;
      if (i >= seiten.size()) return;
      try {
        if (!engine) engine = std::make_unique<Engine>(tessdata_, sprache);
        ergebnis[i] = engine->seite(seiten[i], stopp);
      } catch (...) {
        fehler[i] = std::current_exception();
        gescheitert = true;
      }
    }
  };
  {
    std::vector<std::jthread> faeden;
    for (unsigned k = 0; k < arbeiter; ++k) faeden.emplace_back(arbeit);
  }
  // The engines are gone with their threads. What they loaded for the whole process (dictionaries
  // no running engine uses) and the memory their threads' arenas keep go back to the system, so
  // the agent returns to its idle size after a scan.
  tesseract::TessBaseAPI::ClearPersistentCache();
  Speicher::zurueckgeben();
  for (const auto& f : fehler) {
    if (f) std::rethrow_exception(f);
  }
  if (stopp.stop_requested()) throw GeraeteFehler::scannerFehler("Texterkennung abgebrochen");
  return ergebnis;
}

}  // namespace pontivo
