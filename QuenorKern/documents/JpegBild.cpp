/*
 * Reads, decodes, encodes, rotates and shrinks JPEG images on top of the TurboJPEG library. A
 * marker walk of its own finds what decides resolution and CMYK polarity, the JFIF and Adobe
 * segments; kopf combines it with the library's header data. dekodieren builds on kopf and yields
 * tightly packed pixels, which gedreht and verkleinert transform and kodieren compresses again,
 * letting mitDichte write the resolution. Each call creates its own library handle, so no state is
 * shared between calls.
 */
#include "QuenorKern/documents/JpegBild.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace pontivo::JpegBild {
namespace {

struct TjSchliessen {
  void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjSchliessen>;

// Output buffers allocated by TurboJPEG have to go back through tjFree, not delete or free.
struct TjFrei {
  void operator()(unsigned char* p) const { tjFree(p); }
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// JPEG stores numbers with the high byte first: 01 2C is 300. The caller must make sure that i + 1
// lies inside the buffer.
unsigned lese16(std::string_view s, std::size_t i) {
  return (static_cast<unsigned char>(s[i]) << 8) | static_cast<unsigned char>(s[i + 1]);
}

// One APP segment of interest: where its payload starts and how long it is.
struct Segment {
  // Counted from the start of the file, behind marker and length bytes, so kopf and mitDichte can
  // index the buffer with it directly.
  std::size_t daten = 0;
  std::size_t laenge = 0;
};

// Walks the markers up to the first scan and reports the JFIF APP0 and the Adobe APP14 segment.
// Returns false when the buffer does not have the marker structure of a JPEG.
bool markerLesen(std::string_view s, std::optional<Segment>& jfif, bool& adobe) {
  if (s.size() < 4 || static_cast<unsigned char>(s[0]) != 0xFF || static_cast<unsigned char>(s[1]) != 0xD8) {
    return false;
  }
  std::size_t i = 2;
  while (i + 1 < s.size()) {
    if (static_cast<unsigned char>(s[i]) != 0xFF) return false;
    const unsigned char m = static_cast<unsigned char>(s[i + 1]);
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // End of image or start of scan: the segments of interest come before the compressed data,
    // which has no such structure to walk.
    if (m == 0xD9 || m == 0xDA) return true;
    // These markers stand alone without a length field; reading one would misplace every later
    // step.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    if (i + 4 > s.size()) return false;
    // The length includes its own two bytes. With 16 the payload is 14 bytes from i + 4, and the
    // next marker is at i + 18.
    const std::size_t len = lese16(s, i + 2);
    if (len < 2 || i + 2 + len > s.size()) return false;
    const std::string_view nutz = s.substr(i + 4, len - 2);
    // Twelve bytes are required because unit and densities sit at offsets 7 to 11, which kopf and
    // mitDichte then access without a further check. The explicit length 5 keeps the zero byte in
    // the comparison. Only the first JFIF segment counts.
    if (m == 0xE0 && !jfif && nutz.size() >= 12 && nutz.substr(0, 5) == std::string_view("JFIF\0", 5)) {
      jfif = Segment{i + 4, len - 2};
    } else if (m == 0xEE && nutz.size() >= 5 && nutz.substr(0, 5) == "Adobe") {
      adobe = true;
    }
    i += 2 + len;
  }
  return true;
}

int tjFormat(Farbraum f) {
  switch (f) {
    case Farbraum::grau: return TJPF_GRAY;
    case Farbraum::farbe: return TJPF_RGB;
    case Farbraum::cmyk: return TJPF_CMYK;
  }
  return TJPF_RGB;
}

// CMYK to RGB the way Adobe-written files mean it: stored values are inverted ink amounts.
Pixel cmykNach(const Pixel& q, bool invertiert, Farbraum ziel) {
  Pixel z;
  z.breite = q.breite;
  z.hoehe = q.hoehe;
  z.farbraum = ziel;
  // Widened before multiplying, so large images do not overflow int.
  const std::size_t n = static_cast<std::size_t>(q.breite) * q.hoehe;
  z.daten.resize(n * z.kanaele());
  const auto* p = reinterpret_cast<const unsigned char*>(q.daten.data());
  auto* o = reinterpret_cast<unsigned char*>(z.daten.data());
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!invertiert) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    // Black scales each colour: 200 with k = 128 gives 200 * 128 / 255 = 100.
    const unsigned r = c * k / 255, g = m * k / 255, b = y * k / 255;
    // The target is grey or RGB, never CMYK, as dekodieren calls this for nothing else. The grey
    // weights add up to 1000, so white stays 255.
    if (ziel == Farbraum::grau) {
      *o++ = static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000);
    } else {
      *o++ = static_cast<unsigned char>(r);
      *o++ = static_cast<unsigned char>(g);
      *o++ = static_cast<unsigned char>(b);
    }
  }
  return z;
}

}  // namespace

std::optional<Kopf> kopf(std::string_view jpeg) {
  std::optional<Segment> jfif;
  bool adobe = false;
  if (!markerLesen(jpeg, jfif, adobe)) return std::nullopt;
  TjHandle h(tjInitDecompress());
  if (!h) return std::nullopt;
  int w = 0, hh = 0, sub = 0, cs = 0;
  if (tjDecompressHeader3(h.get(), bytes(jpeg), static_cast<unsigned long>(jpeg.size()), &w, &hh, &sub, &cs) != 0) {
    return std::nullopt;
  }
  if (w <= 0 || hh <= 0) return std::nullopt;
  Kopf k;
  k.breite = w;
  k.hoehe = hh;
  // YCCK is counted as CMYK because TurboJPEG can decode it only to CMYK.
  k.farbraum = cs == TJCS_GRAY ? Farbraum::grau : (cs == TJCS_CMYK || cs == TJCS_YCCK) ? Farbraum::cmyk : Farbraum::farbe;
  k.cmykInvertiert = k.farbraum == Farbraum::cmyk && adobe;
  if (jfif) {
    const unsigned einheit = static_cast<unsigned char>(jpeg[jfif->daten + 7]);
    const double x = lese16(jpeg, jfif->daten + 8), y = lese16(jpeg, jfif->daten + 10);
    // Unit 0 gives merely an aspect ratio, so the resolution is left unset then, as it is when a
    // density is zero.
    if (x > 0 && y > 0 && (einheit == 1 || einheit == 2)) {
      // 118 dots per centimetre become 118 * 2.54 = 299.72 dpi.
      const double f = einheit == 1 ? 1.0 : 2.54;  // 2: dots per centimetre
      k.dpiX = x * f;
      k.dpiY = y * f;
    }
  }
  return k;
}

std::optional<Pixel> dekodieren(std::string_view jpeg, std::optional<Farbraum> ziel) {
  const auto k = kopf(jpeg);
  if (!k) return std::nullopt;
  // libjpeg cannot convert CMYK to anything else; that is done here after decoding.
  const Farbraum eigen = k->farbraum == Farbraum::cmyk ? Farbraum::cmyk : ziel.value_or(k->farbraum);
  TjHandle h(tjInitDecompress());
  if (!h) return std::nullopt;
  Pixel p;
  p.breite = k->breite;
  p.hoehe = k->hoehe;
  p.farbraum = eigen;
  // The exact size without row padding matches the pitch of 0 passed to the decoder below.
  p.daten.resize(static_cast<std::size_t>(p.breite) * p.hoehe * p.kanaele());
  // A warning (truncated or corrupt data) also makes tjDecompress2 return -1.
  if (tjDecompress2(h.get(), bytes(jpeg), static_cast<unsigned long>(jpeg.size()),
                    reinterpret_cast<unsigned char*>(p.daten.data()), p.breite, 0, p.hoehe, tjFormat(eigen), 0) != 0) {
    return std::nullopt;
  }
  // CMYK pixels that are not converted come back with their stored values, so reading them as ink
  // amounts still needs cmykInvertiert from kopf.
  if (eigen == Farbraum::cmyk && ziel && *ziel != Farbraum::cmyk) return cmykNach(p, k->cmykInvertiert, *ziel);
  return p;
}

// Decodes the whole image rather than trusting the header, so damage in the compressed data is
// noticed. At an eighth of the size the buffer stays small.
bool lesbar(std::string_view jpeg) {
  const auto k = kopf(jpeg);
  if (!k) return false;
  TjHandle h(tjInitDecompress());
  if (!h) return false;
  const tjscalingfactor achtel{1, 8};
  // TJSCALED rounds up, as the decoder does: 2481 pixels become 311, not 310.
  const int w = TJSCALED(k->breite, achtel), hh = TJSCALED(k->hoehe, achtel);
  // Grey spares the colour conversion; CMYK has to stay CMYK because the library cannot turn it
  // into grey.
  const Farbraum f = k->farbraum == Farbraum::cmyk ? Farbraum::cmyk : Farbraum::grau;
  std::string puffer(static_cast<std::size_t>(w) * hh * (f == Farbraum::cmyk ? 4 : 1), '\0');
  return tjDecompress2(h.get(), bytes(jpeg), static_cast<unsigned long>(jpeg.size()),
                       reinterpret_cast<unsigned char*>(puffer.data()), w, 0, hh, tjFormat(f), TJFLAG_FASTDCT) == 0;
}

std::optional<std::string> kodieren(const Pixel& bild, int qualitaet, double dpi) {
  // The encoder is given only a pointer and trusts the dimensions, so a buffer of another size
  // would be read past its end.
  if (bild.breite <= 0 || bild.hoehe <= 0 ||
      bild.daten.size() != static_cast<std::size_t>(bild.breite) * bild.hoehe * bild.kanaele()) {
    return std::nullopt;
  }
  TjHandle h(tjInitCompress());
  if (!h) return std::nullopt;
  // A null pointer makes TurboJPEG allocate the output itself.
  unsigned char* aus = nullptr;
  unsigned long groesse = 0;
  const int sub = bild.farbraum == Farbraum::grau ? TJSAMP_GRAY : bild.farbraum == Farbraum::farbe ? TJSAMP_420 : TJSAMP_444;
  const int rc = tjCompress2(h.get(), reinterpret_cast<const unsigned char*>(bild.daten.data()), bild.breite, 0,
                             bild.hoehe, tjFormat(bild.farbraum), &aus, &groesse, sub, std::clamp(qualitaet, 1, 100), 0);
  // Takes ownership before the result is checked, so the buffer is released on failure as well.
  std::unique_ptr<unsigned char, TjFrei> halter(aus);
  if (rc != 0 || !aus) return std::nullopt;
  std::string ergebnis(reinterpret_cast<const char*>(aus), groesse);
  if (dpi <= 0) return ergebnis;
  return mitDichte(ergebnis, dpi);
}

std::optional<std::string> mitDichte(std::string_view jpeg, double dpi) {
  std::optional<Segment> jfif;
  bool adobe = false;
  if (!markerLesen(jpeg, jfif, adobe)) return std::nullopt;
  // Rounded and held within the 16-bit field: 0.3 becomes 1, and 300 is stored as 01 2C.
  const unsigned wert = dpi > 0 ? static_cast<unsigned>(std::clamp(std::lround(dpi), 1L, 65535L)) : 0;
  const unsigned char einheit = wert ? 1 : 0;
  const unsigned d = wert ? wert : 1;  // without a resolution: aspect ratio 1:1
  std::string s(jpeg);
  if (jfif) {
    // An existing segment is overwritten in place, so the file keeps its length and nothing else
    // moves.
    const std::size_t o = jfif->daten;
    s[o + 7] = static_cast<char>(einheit);
    s[o + 8] = static_cast<char>(d >> 8);
    s[o + 9] = static_cast<char>(d & 0xFF);
    s[o + 10] = static_cast<char>(d >> 8);
    s[o + 11] = static_cast<char>(d & 0xFF);
    return s;
  }
  // The length 16 covers these 18 bytes without the two of the marker. The last two zeros declare
  // a thumbnail of 0 by 0.
  const char segment[] = {'\xFF', '\xE0', 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, static_cast<char>(einheit),
                          static_cast<char>(d >> 8), static_cast<char>(d & 0xFF), static_cast<char>(d >> 8),
                          static_cast<char>(d & 0xFF), 0, 0};
  // Offset 2 is directly behind the start marker, where JFIF expects its segment.
  s.insert(2, segment, sizeof segment);
  return s;
}

std::optional<Pixel> gedreht(const Pixel& bild, int grad) {
  if (grad != 0 && grad != 90 && grad != 180 && grad != 270) return std::nullopt;
  const int w = bild.breite, h = bild.hoehe, k = bild.kanaele();
  // The copy below relies on these dimensions for its offsets.
  if (w <= 0 || h <= 0 || bild.daten.size() != static_cast<std::size_t>(w) * h * k) return std::nullopt;
  if (grad == 0) return bild;
  Pixel z;
  z.farbraum = bild.farbraum;
  z.breite = grad == 180 ? w : h;
  z.hoehe = grad == 180 ? h : w;
  z.daten.resize(bild.daten.size());
  const char* q = bild.daten.data();
  char* o = z.daten.data();
  // Walks the target in storage order and looks up the source pixel for each place, so the output
  // pointer simply advances.
  for (int zy = 0; zy < z.hoehe; ++zy) {
    for (int zx = 0; zx < z.breite; ++zx) {
      int qx = 0, qy = 0;
      if (grad == 90) {  // the former top edge ends up on the right
        // For a 3 by 2 image the target is 2 by 3, and its top right (1, 0) takes source (0, 0).
        qx = zy;
        qy = h - 1 - zx;
      } else if (grad == 180) {
        qx = w - 1 - zx;
        qy = h - 1 - zy;
      } else {
        // The former top edge ends up on the left: target (0, 0) takes the source's top right
        // pixel.
        qx = w - 1 - zy;
        qy = zx;
      }
      std::copy_n(q + (static_cast<std::size_t>(qy) * w + qx) * k, k, o);
      o += k;
    }
  }
  return z;
}

// Averages the block of source pixels behind each target pixel and never enlarges. The pixel data
// must match the stated dimensions.
Pixel verkleinert(const Pixel& bild, int maxSeite) {
  const int w = bild.breite, h = bild.hoehe, k = bild.kanaele();
  if (maxSeite <= 0 || std::max(w, h) <= maxSeite) return bild;
  // 4000 by 3000 with a limit of 1000 gives 0.25 and so 1000 by 750.
  const double f = static_cast<double>(maxSeite) / std::max(w, h);
  Pixel z;
  z.farbraum = bild.farbraum;
  // A very narrow image would round to zero: 5000 by 2 at 0.2 has a height of 0.4, which is raised
  // to 1.
  z.breite = std::max(1, static_cast<int>(std::lround(w * f)));
  z.hoehe = std::max(1, static_cast<int>(std::lround(h * f)));
  z.breite = std::min(z.breite, maxSeite);
  z.hoehe = std::min(z.hoehe, maxSeite);
  z.daten.resize(static_cast<std::size_t>(z.breite) * z.hoehe * k);
  const auto* q = reinterpret_cast<const unsigned char*>(bild.daten.data());
  auto* o = reinterpret_cast<unsigned char*>(z.daten.data());
  // Horizontal pass into column sums, then vertical: each source pixel is read once.
  std::vector<std::uint32_t> zeile(static_cast<std::size_t>(z.breite) * k);
  std::vector<int> x0(z.breite + 1);
  // Neighbouring blocks share a border, so no column is lost or counted twice: 10 columns onto 4
  // give 0, 2, 5, 7, 10, blocks of 2, 3, 2 and 3. The extra last entry closes the final block.
  for (int zx = 0; zx <= z.breite; ++zx) x0[zx] = static_cast<int>(static_cast<long long>(zx) * w / z.breite);
  for (int zy = 0; zy < z.hoehe; ++zy) {
    const int y0 = static_cast<int>(static_cast<long long>(zy) * h / z.hoehe);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(zy + 1) * h / z.hoehe));
    // The sums belong to one target row and must start at zero for the next.
    std::fill(zeile.begin(), zeile.end(), 0);
    for (int y = y0; y < y1; ++y) {
      const unsigned char* r = q + static_cast<std::size_t>(y) * w * k;
      for (int zx = 0; zx < z.breite; ++zx) {
        const int xa = x0[zx], xb = std::max(xa + 1, x0[zx + 1]);
        for (int x = xa; x < xb; ++x) {
          for (int c = 0; c < k; ++c) zeile[static_cast<std::size_t>(zx) * k + c] += r[static_cast<std::size_t>(x) * k + c];
        }
      }
    }
    for (int zx = 0; zx < z.breite; ++zx) {
      // Must count exactly the pixels added above, including the minimum of one column, or the
      // brightness shifts.
      const std::uint32_t anzahl = static_cast<std::uint32_t>(y1 - y0) * std::max(1, x0[zx + 1] - x0[zx]);
      // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3
      // instead of 2.
      for (int c = 0; c < k; ++c) {
        *o++ = static_cast<unsigned char>((zeile[static_cast<std::size_t>(zx) * k + c] + anzahl / 2) / anzahl);
      }
    }
  }
  return z;
}

}  // namespace pontivo::JpegBild
