#include "QuenorKern/documents/PdfWerkzeug.h"
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "QuenorKern/documents/JpegBild.h"

namespace pontivo::PdfWerkzeug {
namespace {

using QOH = QPDFObjectHandle;

// Decimal with at most `stellen` places, never in a locale's format, never "nan", never an exponent.
std::string zahl(double wert, int stellen = 4) {
  if (!std::isfinite(wert)) wert = 0;
  char puffer[400];
  auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, wert, std::chars_format::fixed, stellen);
  if (fehler != std::errc()) return "0";
  std::string s(puffer, ende);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

QOH name(const char* n) { return QOH::newName(n); }

// Code points of a UTF-8 text; every invalid sequence becomes U+FFFD, control characters a blank.
std::vector<char32_t> zeichen(std::string_view s) {
  std::vector<char32_t> aus;
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = b[i];
    std::size_t laenge = 0;
    char32_t cp = 0, min = 0;
    if (c < 0x80) {
      laenge = 1, cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      laenge = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      laenge = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      laenge = 4, cp = c & 0x07, min = 0x10000;
    }
    bool gut = laenge > 0 && i + laenge <= s.size();
    for (std::size_t k = 1; gut && k < laenge; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) gut = false;
      else cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if (gut && laenge > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) gut = false;
    if (!gut) {
      aus.push_back(0xFFFD);
      ++i;
      continue;
    }
    aus.push_back(cp < 0x20 || cp == 0x7F ? U' ' : cp);
    i += laenge;
  }
  return aus;
}

void hex2(std::string& s, unsigned v) {
  static const char z[] = "0123456789ABCDEF";
  s += z[(v >> 4) & 0xF];
  s += z[v & 0xF];
}

void utf16hex(std::string& s, char32_t cp) {
  auto einheit = [&](unsigned u) {
    hex2(s, u >> 8);
    hex2(s, u & 0xFF);
  };
  if (cp < 0x10000) {
    einheit(static_cast<unsigned>(cp));
  } else {
    const char32_t v = cp - 0x10000;
    einheit(0xD800 + static_cast<unsigned>(v >> 10));
    einheit(0xDC00 + static_cast<unsigned>(v & 0x3FF));
  }
}

bool zeichnen(const OcrZeile& z) {
  return !z.text.empty() && z.breite > 0 && z.hoehe > 0 && std::isfinite(z.x) && std::isfinite(z.y) &&
         std::isfinite(z.breite) && std::isfinite(z.hoehe);
}

bool zeichnen(const OcrWort& w) {
  return !w.text.empty() && w.breite > 0 && w.hoehe > 0 && std::isfinite(w.x) && std::isfinite(w.grundlinie) &&
         std::isfinite(w.breite) && std::isfinite(w.hoehe);
}

// The top of the text fonts' box (1/1000 em): a word's tallest letters reach it.
constexpr double kOberlaenge = 730;

// The text layer's fonts: Type 3 fonts whose glyphs draw nothing, each covering up to 256 of the
// document's characters, with a ToUnicode map so that text extraction and search see every
// character exactly (including letters outside Latin-1). Fonts are shared by all pages.
class Schriften {
 public:
  explicit Schriften(const std::set<char32_t>& alle) {
    std::size_t i = 0;
    for (char32_t cp : alle) {
      codes_[cp] = {static_cast<int>(i / 256), static_cast<unsigned>(i % 256)};
      ++i;
    }
    anzahl_ = static_cast<int>((alle.size() + 255) / 256);
    liste_.assign(alle.begin(), alle.end());
  }

  int anzahl() const { return anzahl_; }
  std::pair<int, unsigned> code(char32_t cp) const { return codes_.at(cp); }

  QOH ressourcen(QPDF& pdf) {
    QOH fonts = QOH::newDictionary();
    for (int f = 0; f < anzahl_; ++f) fonts.replaceKey("/T" + std::to_string(f), font(pdf, f));
    return fonts;
  }

 private:
  QOH font(QPDF& pdf, int f) {
    const std::size_t von = static_cast<std::size_t>(f) * 256;
    const std::size_t bis = std::min(liste_.size(), von + 256);
    QOH procs = QOH::newDictionary();
    std::vector<QOH> differenzen{QOH::newInteger(0)};
    std::vector<QOH> breiten;
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    for (std::size_t block = von; block < bis; block += 100) {
      const std::size_t ende = std::min(bis, block + 100);
      cmap += std::to_string(ende - block) + " beginbfchar\n";
      for (std::size_t i = block; i < ende; ++i) {
        cmap += '<';
        hex2(cmap, static_cast<unsigned>(i - von));
        cmap += "> <";
        utf16hex(cmap, liste_[i]);
        cmap += ">\n";
      }
      cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    for (std::size_t i = von; i < bis; ++i) {
      const int w = helveticaBreite(liste_[i]);
      const std::string glyph = "/g" + std::to_string(w);
      procs.replaceKey(glyph, glyphe(pdf, w));
      differenzen.push_back(QOH::newName(glyph));
      breiten.push_back(QOH::newInteger(w));
    }
    QOH encoding = QOH::newDictionary();
    encoding.replaceKey("/Type", name("/Encoding"));
    encoding.replaceKey("/Differences", QOH::newArray(differenzen));
    QOH d = QOH::newDictionary();
    d.replaceKey("/Type", name("/Font"));
    d.replaceKey("/Subtype", name("/Type3"));
    d.replaceKey("/FontBBox", QOH::parse("[0 -210 1000 730]"));
    d.replaceKey("/FontMatrix", QOH::parse("[0.001 0 0 0.001 0 0]"));
    d.replaceKey("/CharProcs", procs);
    d.replaceKey("/Encoding", encoding);
    d.replaceKey("/FirstChar", QOH::newInteger(0));
    d.replaceKey("/LastChar", QOH::newInteger(static_cast<long long>(bis - von - 1)));
    d.replaceKey("/Widths", QOH::newArray(breiten));
    d.replaceKey("/Resources", QOH::newDictionary());
    d.replaceKey("/ToUnicode", pdf.newStream(cmap));
    return pdf.makeIndirectObject(d);
  }

  // An empty glyph of the given advance width, one stream per width.
  QOH glyphe(QPDF& pdf, int w) {
    auto it = glyphen_.find(w);
    if (it != glyphen_.end()) return it->second;
    QOH s = pdf.newStream(std::to_string(w) + " 0 d0\n");
    glyphen_.emplace(w, s);
    return s;
  }

  std::map<char32_t, std::pair<int, unsigned>> codes_;
  std::vector<char32_t> liste_;
  std::map<int, QOH> glyphen_;
  int anzahl_ = 0;
};

// One run of invisible text: `text` at font size `groesse` with its baseline origin at (x, y),
// stretched so that the characters of `text` without `anhang` are `ziel` points wide; `anhang`
// (a separating blank) follows at the same stretch. Nothing for a run that would not show.
void lauf(std::string& s, std::string_view text, std::string_view anhang, double groesse, double x, double y,
          double ziel, const Schriften& schriften) {
  auto cps = zeichen(text);
  double laenge = 0;
  for (char32_t cp : cps) laenge += helveticaBreite(cp);
  laenge = laenge / 1000 * groesse;
  if (!(laenge > 0)) return;
  // A box far narrower than its text would round to a singular text matrix: nothing to draw.
  const std::string skala = zahl(ziel / laenge, 6);
  if (skala == "0") return;
  for (char32_t cp : zeichen(anhang)) cps.push_back(cp);
  s += "BT\n";
  s += skala + " 0 0 1 " + zahl(x) + ' ' + zahl(y) + " Tm\n";
  int aktuell = -1;
  std::string hex;
  auto abschliessen = [&] {
    if (!hex.empty()) s += '<' + hex + "> Tj\n";
    hex.clear();
  };
  for (char32_t cp : cps) {
    const auto [font, code] = schriften.code(cp);
    if (font != aktuell) {
      abschliessen();
      s += "/T" + std::to_string(font) + ' ' + zahl(groesse) + " Tf\n";
      aktuell = font;
    }
    hex2(hex, code);
  }
  abschliessen();
  s += "ET\n";
}

// Invisible text (render mode 3) for the lines of one page in a page box of w x h points. A line
// with words puts each word on its own place: from the word's left edge on its baseline,
// stretched to the word's width, in the size whose box top meets the line's tallest letters, and
// followed by a blank unless it ends the line, so that search and copy see the words apart. A
// line without words starts at the lower left corner of its box and is stretched to its width.
std::string textEbene(const std::vector<OcrZeile>& zeilen, double w, double h, const Schriften& schriften) {
  std::string s = "q\n3 Tr\n";
  for (const auto& z : zeilen) {
    if (!zeichnen(z)) continue;
    if (z.woerter.empty()) {
      lauf(s, z.text, {}, std::max(h * z.hoehe, 4.0), w * z.x, h * z.y, w * z.breite, schriften);
      continue;
    }
    std::vector<const OcrWort*> woerter;
    for (const auto& wort : z.woerter)
      if (zeichnen(wort)) woerter.push_back(&wort);
    for (std::size_t i = 0; i < woerter.size(); ++i) {
      const OcrWort& wort = *woerter[i];
      const double groesse = std::max(h * wort.hoehe * 1000 / kOberlaenge, 4.0);
      lauf(s, wort.text, i + 1 < woerter.size() ? " " : "", groesse, w * wort.x, h * wort.grundlinie,
           w * wort.breite, schriften);
    }
  }
  s += "Q\n";
  return s;
}

// The document written straight into one string; `erwartet` bytes are reserved up front so the
// images are copied once, into their final place.
std::string schreiben(QPDF& pdf, std::size_t erwartet = 0) {
  std::string aus;
  aus.reserve(erwartet);
  Pl_String ziel("pdf", nullptr, aus);
  QPDFWriter w(pdf);
  w.setOutputPipeline(&ziel);
  w.setObjectStreamMode(qpdf_o_generate);
  w.write();
  return aus;
}

// UTF-8 to Windows-1252 for the test line; what it cannot show becomes "?".
std::string winAnsi(std::string_view text) {
  static const std::map<char32_t, unsigned char> sonder = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
      {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
      {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
      {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
      {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};
  std::string aus;
  for (char32_t cp : zeichen(text)) {
    if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) {
      aus += static_cast<char>(cp);
    } else if (auto it = sonder.find(cp); it != sonder.end()) {
      aus += static_cast<char>(it->second);
    } else {
      aus += '?';
    }
  }
  return aus;
}

}  // namespace

std::optional<int> seiten(std::string_view daten) {
  if (daten.size() < 9 || daten.substr(0, 5) != "%PDF-") return std::nullopt;
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // The empty password opens documents that carry only an owner password.
    pdf.processMemoryFile("dokument", daten.data(), daten.size(), "");
    const auto anzahl = pdf.getAllPages().size();
    if (anzahl < 1) return std::nullopt;
    return static_cast<int>(std::min<std::size_t>(anzahl, 1u << 30));
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> pdf(const std::vector<std::string>& ausJPEG, double dpi,
                               const std::optional<std::vector<std::vector<OcrZeile>>>& ocr, Bilder bilder) {
  if (ausJPEG.empty() || !(dpi > 0) || !std::isfinite(dpi)) return std::nullopt;
  std::vector<JpegBild::Kopf> koepfe;
  std::size_t bildBytes = 0;
  for (const auto& bild : ausJPEG) {
    auto k = JpegBild::kopf(bild);
    if (!k || (bilder == Bilder::ungeprueft && !JpegBild::lesbar(bild))) return std::nullopt;
    koepfe.push_back(*k);
    bildBytes += bild.size();
  }
  try {
    std::set<char32_t> alle;
    if (ocr) {
      for (std::size_t i = 0; i < std::min(ocr->size(), ausJPEG.size()); ++i) {
        for (const auto& z : (*ocr)[i]) {
          if (!zeichnen(z)) continue;
          for (char32_t cp : zeichen(z.text)) alle.insert(cp);
          // Words are drawn with blanks between them.
          for (const auto& wort : z.woerter)
            if (zeichnen(wort)) {
              for (char32_t cp : zeichen(wort.text)) alle.insert(cp);
              alle.insert(U' ');
            }
        }
      }
    }
    QPDF pdf;
    pdf.emptyPDF();
    Schriften schriften(alle);
    QOH fonts = schriften.anzahl() ? schriften.ressourcen(pdf) : QOH::newNull();
    for (std::size_t i = 0; i < ausJPEG.size(); ++i) {
      const auto& k = koepfe[i];
      const double w = k.breite * 72.0 / (k.dpiX > 0 ? k.dpiX : dpi);
      const double h = k.hoehe * 72.0 / (k.dpiY > 0 ? k.dpiY : dpi);

      // The stream reads the caller's bytes in place (they outlive the writer): no copy per page.
      auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(ausJPEG[i].data()));
      QOH bild = pdf.newStream(std::make_shared<Buffer>(bytes, ausJPEG[i].size()));
      QOH bd = bild.getDict();
      bd.replaceKey("/Type", name("/XObject"));
      bd.replaceKey("/Subtype", name("/Image"));
      bd.replaceKey("/Width", QOH::newInteger(k.breite));
      bd.replaceKey("/Height", QOH::newInteger(k.hoehe));
      bd.replaceKey("/BitsPerComponent", QOH::newInteger(8));
      bd.replaceKey("/Filter", name("/DCTDecode"));
      switch (k.farbraum) {
        case JpegBild::Farbraum::grau: bd.replaceKey("/ColorSpace", name("/DeviceGray")); break;
        case JpegBild::Farbraum::farbe: bd.replaceKey("/ColorSpace", name("/DeviceRGB")); break;
        case JpegBild::Farbraum::cmyk:
          bd.replaceKey("/ColorSpace", name("/DeviceCMYK"));
          if (k.cmykInvertiert) bd.replaceKey("/Decode", QOH::parse("[1 0 1 0 1 0 1 0]"));
          break;
      }

      std::string inhalt = "q\n" + zahl(w) + " 0 0 " + zahl(h) + " 0 0 cm\n/Im0 Do\nQ\n";
      const bool mitText = ocr && i < ocr->size() && schriften.anzahl();
      if (mitText) inhalt += textEbene((*ocr)[i], w, h, schriften);

      QOH xobj = QOH::newDictionary();
      xobj.replaceKey("/Im0", bild);
      QOH res = QOH::newDictionary();
      res.replaceKey("/XObject", xobj);
      if (mitText) res.replaceKey("/Font", fonts);
      QOH seite = QOH::newDictionary();
      seite.replaceKey("/Type", name("/Page"));
      seite.replaceKey("/MediaBox", QOH::newArray(std::vector<QOH>{QOH::newInteger(0), QOH::newInteger(0),
                                                                   QOH::newReal(zahl(w)), QOH::newReal(zahl(h))}));
      seite.replaceKey("/Resources", res);
      seite.replaceKey("/Contents", pdf.newStream(inhalt));
      pdf.addPage(pdf.makeIndirectObject(seite), false);
    }
    // Page objects, fonts and text layers stay well below this beside the images.
    return schreiben(pdf, bildBytes + 4096 * ausJPEG.size() + 65536);
  } catch (...) {
    return std::nullopt;
  }
}

std::string testSeite(std::string_view text) {
  try {
    QPDF pdf;
    pdf.emptyPDF();
    QOH font = QOH::newDictionary();
    font.replaceKey("/Type", name("/Font"));
    font.replaceKey("/Subtype", name("/Type1"));
    font.replaceKey("/BaseFont", name("/Helvetica"));
    font.replaceKey("/Encoding", name("/WinAnsiEncoding"));
    QOH fonts = QOH::newDictionary();
    fonts.replaceKey("/F1", pdf.makeIndirectObject(font));
    QOH res = QOH::newDictionary();
    res.replaceKey("/Font", fonts);
    std::string hex;
    for (unsigned char c : winAnsi(text)) hex2(hex, c);
    QOH seite = QOH::newDictionary();
    seite.replaceKey("/Type", name("/Page"));
    seite.replaceKey("/MediaBox", QOH::parse("[0 0 595 842]"));
    seite.replaceKey("/Resources", res);
    seite.replaceKey("/Contents", pdf.newStream("BT\n/F1 18 Tf\n60 760 Td\n<" + hex + "> Tj\nET\n"));
    pdf.addPage(pdf.makeIndirectObject(seite), false);
    return schreiben(pdf);
  } catch (...) {
    return {};
  }
}

int helveticaBreite(char32_t zeichen) {
  // Printable ASCII, from the font's metrics.
  static constexpr short breiten[95] = {
      278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556,
      556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778,
      722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278,
      278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
      556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};
  return zeichen >= 0x20 && zeichen <= 0x7E ? breiten[zeichen - 0x20] : 556;
}

}  // namespace pontivo::PdfWerkzeug
