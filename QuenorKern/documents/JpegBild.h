#pragma once
// JPEG pages in memory, on libjpeg-turbo: read the header and resolution, decode, turn, shrink and
// encode. Every JPEG made here carries its resolution in the JFIF header, so a page keeps its
// physical size wherever it goes. Stateless; every function may run on any thread at any time.
// Bytes travel as std::string. Failures are the empty optional; nothing throws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pontivo::JpegBild {

enum class Farbraum { grau, farbe, cmyk };

struct Kopf {
  int breite = 0;
  int hoehe = 0;
  Farbraum farbraum = Farbraum::farbe;
  // The file stores CMYK inverted, as Adobe applications write it (an Adobe marker is present).
  bool cmykInvertiert = false;
  // Dots per inch from the JFIF header; 0 when the file gives none (or only an aspect ratio).
  double dpiX = 0;
  double dpiY = 0;
};

// Decoded pixels, rows top to bottom without padding: 1 byte per pixel for grau, 3 (RGB) for
// farbe, 4 for cmyk.
struct Pixel {
  int breite = 0;
  int hoehe = 0;
  Farbraum farbraum = Farbraum::farbe;
  std::string daten;
  int kanaele() const { return farbraum == Farbraum::grau ? 1 : farbraum == Farbraum::farbe ? 3 : 4; }
};

// Header only: size, colour space and resolution. No value for anything that is not a JPEG.
std::optional<Kopf> kopf(std::string_view jpeg);

// Decodes the whole image. `ziel` grau gives an 8-bit grey copy of any JPEG (also of a CMYK one);
// without `ziel` the image keeps its own kind of colour. Damaged data (also data that libjpeg only
// warns about, such as a truncated file) gives no value: a page must never turn grey silently.
std::optional<Pixel> dekodieren(std::string_view jpeg, std::optional<Farbraum> ziel = std::nullopt);

// True when the whole image decodes cleanly. Cheaper than dekodieren: it decodes at 1/8 scale.
bool lesbar(std::string_view jpeg);

// Encodes with `qualitaet` 1..100 and writes `dpi` (rounded, 1..65535) into the JFIF header;
// dpi <= 0 leaves the resolution unknown.
std::optional<std::string> kodieren(const Pixel& bild, int qualitaet, double dpi);

// Pixels turned clockwise by 90, 180 or 270 degrees (0 returns a copy); other angles: no value.
std::optional<Pixel> gedreht(const Pixel& bild, int grad);

// Area-averaged reduction so that the longer side is at most `maxSeite` pixels (never enlarged).
Pixel verkleinert(const Pixel& bild, int maxSeite);

// The JFIF resolution of an encoded image replaced by `dpi`; no value for a buffer without the
// structure of a JPEG.
std::optional<std::string> mitDichte(std::string_view jpeg, double dpi);

}  // namespace pontivo::JpegBild
