#pragma once
// Settings files shaped to hurt their reader: texts and keys holding U+0000, binary lists whose
// references fan out or chain deeper than any stack, XML that nests or grows past every bound or
// hides its nesting from a check that reads it differently than the parser, and the widest list
// that keeps within every bound.
// Built here rather than committed: the deep ones are large, and their shape reads better as code.
#include <cstdint>
#include <string>
#include <vector>

namespace pontivo::test::FeindlichePlists {

// A binary property list of encoded objects; the first object is the top value. References in
// the objects must be `refGroesse` bytes wide.
inline std::string binaer(const std::vector<std::string>& objekte, unsigned refGroesse) {
  std::string b = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const auto& o : objekte) {
    offsets.push_back(b.size());
    b += o;
  }
  const std::uint64_t tabelle = b.size();
  unsigned breite = 1;
  while (tabelle >> (8 * breite)) ++breite;
  auto be = [](std::uint64_t v, unsigned n) {
    std::string s(n, '\0');
    for (unsigned i = 0; i < n; ++i) s[n - 1 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  for (auto o : offsets) b += be(o, breite);
  b += std::string(6, '\0');
  b += static_cast<char>(breite);
  b += static_cast<char>(refGroesse);
  b += be(objekte.size(), 8) + be(0, 8) + be(tabelle, 8);
  return b;
}

// A reference to object `i`, `n` bytes wide.
inline std::string ref(std::uint64_t i, unsigned n) {
  std::string s(n, '\0');
  for (unsigned k = 0; k < n; ++k) s[n - 1 - k] = static_cast<char>((i >> (8 * k)) & 0xFF);
  return s;
}

inline const std::string kXmlKopf =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";

struct Fall {
  std::string name;
  std::string bytes;
  std::string grund;  // why the reader refuses it, as the display shows it; empty: it is read
};

inline const std::string kNul = "Text oder Schlüssel mit NUL-Zeichen";
inline const std::string kTief = "zu tief verschachtelt (über 128 Ebenen)";
inline const std::string kViele = "zu viele Werte (über 100000)";
inline const std::string kInhalt = "zu viel Text und Daten (über 8 MiB)";
inline const std::string kGross = "zu groß (über 1 MiB)";
inline const std::string kKeine = "keine gültige Property-Liste";
inline const std::string kUtf16 = "UTF-16-kodiert (nur UTF-8 wird gelesen)";

// {"a": <text>} as XML, the text written as given.
inline std::string textXml(const std::string& text) {
  return kXmlKopf + "<dict><key>a</key><string>" + text + "</string></dict></plist>";
}
// One text of 200,000 "&amp;" (1 MB, within every bound), and plain text of the same size.
inline std::string entitaetenXml() {
  std::string t;
  for (int i = 0; i < 200000; ++i) t += "&amp;";
  return textXml(t);
}
inline std::string klartextXml() { return textXml(std::string(1000000, 'x')); }

// `ascii` in UTF-16, little or big endian, with or without a byte-order mark.
inline std::string utf16(const std::string& ascii, bool klein, bool bom) {
  std::string u;
  if (bom) u = klein ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    u += klein ? c : '\0';
    u += klein ? '\0' : c;
  }
  return u;
}

// The widest array the bounds let through below a one-key dictionary: the dictionary, its key and
// the array are three of the 100,000 values.
inline constexpr std::uint64_t kBreit = 99997;

// Each a dictionary on top (where the shape allows), so nothing but its shape refuses it.
inline std::vector<Fall> alle() {
  using namespace std::string_literals;
  std::vector<Fall> f;
  // {"a": "\0"} with the text in UTF-16, and the same U+0000 as a key.
  f.push_back({"nul-binaer-wert", binaer({"\xD1\x01\x02"s, "\x51" "a"s, "\x61\x00\x00"s}, 1), kNul});
  f.push_back({"nul-binaer-schluessel", binaer({"\xD1\x01\x02"s, "\x61\x00\x00"s, "\x09"s}, 1), kNul});
  f.push_back({"nul-binaer-ascii", binaer({"\xD1\x01\x02"s, "\x51" "a"s, "\x53" "a\0b"s}, 1), kNul});
  f.push_back({"nul-xml-text", kXmlKopf + "<dict><key>a</key><string>a\0b</string></dict></plist>"s, kNul});
  f.push_back({"nul-xml-schluessel", kXmlKopf + "<dict><key>a\0b</key><true/></dict></plist>"s, kNul});

  // Every level refers twice to the level below: 2^31 values from 162 bytes.
  {
    std::vector<std::string> o{"\xD1\x01\x02"s, "\x51" "a"s};
    for (unsigned i = 2; i < 32; ++i) o.push_back("\xA2"s + ref(i + 1, 1) + ref(i + 1, 1));
    o.push_back("\x09"s);
    f.push_back({"faecher-binaer", binaer(o, 1), kViele});
  }
  // 2000 references to one text of 8 KiB: 16 MB of text from 10 KB.
  {
    std::string liste = "\xAF\x11\x07\xD0"s;
    for (int i = 0; i < 2000; ++i) liste += ref(2, 1);
    f.push_back({"faecher-text", binaer({liste, "\x09"s, "\x5F\x11\x20\x00"s + std::string(8192, 'x')}, 1), kInhalt});
  }
  // A chain 100,000 arrays deep (700 KB).
  {
    std::vector<std::string> o;
    for (std::uint64_t i = 0; i < 100000; ++i) o.push_back("\xA1"s + ref(i + 1, 3));
    o.push_back("\x09"s);
    f.push_back({"kette-binaer", binaer(o, 3), kTief});
  }
  // An array that holds itself.
  f.push_back({"zyklus-binaer", binaer({"\xA1\x00"s}, 1), kKeine});
  // 60,000 nested arrays (900 KB), and 300,000 that never close (2.1 MB).
  {
    std::string x = kXmlKopf;
    for (int i = 0; i < 60000; ++i) x += "<array>";
    for (int i = 0; i < 60000; ++i) x += "</array>";
    f.push_back({"tief-xml", x + "</plist>", kTief});
    std::string offen = kXmlKopf;
    for (int i = 0; i < 300000; ++i) offen += "<array>";
    f.push_back({"offen-xml", offen, kGross});
  }
  // 145,000 unclosed arrays (1 MB) that a check would skip as part of something else: an internal
  // document type holding a second "[" (the parser ends it at the first "]>"), and a start tag
  // whose single quote runs to the end (the parser ends the tag at the first ">").
  {
    std::string arrays;
    for (int i = 0; i < 145000; ++i) arrays += "<array>";
    f.push_back({"doctype-klammer-xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist [ [ ]>\n<plist version=\"1.0\">" +
                     arrays + "]>",
                 kKeine});
    f.push_back({"attribut-zitat-xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version='1.0 >" + arrays + "'></plist>",
                 kTief});
  }
  // The widest list within every bound: {"a": [99,997 references to one value]}, 100,000 values
  // from 100 KB. It is read; reading it must not take longer than its size.
  {
    std::string liste = "\xAF\x12"s + ref(kBreit, 4);
    for (std::uint64_t i = 0; i < kBreit; ++i) liste += ref(3, 1);
    f.push_back({"breit-binaer", binaer({"\xD1\x01\x02"s, "\x51" "a"s, liste, "\x09"s}, 1), ""});
  }
  // Entity references that libplist's XML reader decodes in time square in the text's length.
  f.push_back({"entitaeten-xml", entitaetenXml(), ""});
  // A UTF-16 file is named as such, not taken for a text holding U+0000: by its byte-order mark or
  // by its XML declaration. Other files with zero bytes are not UTF-16: a resource-fork side file
  // (it starts 00 05 16 07) and UTF-32, with or without a mark.
  {
    const std::string x = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist version=\"1.0\"><dict><key>a</key>"
                          "<true/></dict></plist>";
    f.push_back({"utf16le-bom-xml", utf16(x, true, true), kUtf16});
    f.push_back({"utf16be-bom-xml", utf16(x, false, true), kUtf16});
    f.push_back({"utf16le-xml", utf16(x, true, false), kUtf16});
    f.push_back({"utf16be-xml", utf16(x, false, false), kUtf16});
    f.push_back({"ressourcengabel", "\x00\x05\x16\x07\x00\x02\x00\x00"s + std::string(16, ' ') + "\x00\x02"s + std::string(16, '\0'), kKeine});
    auto utf32 = [&x](bool klein, bool bom) {
      std::string u = bom ? (klein ? "\xFF\xFE\x00\x00"s : "\x00\x00\xFE\xFF"s) : ""s;
      for (char c : x) u += klein ? std::string{c, '\0', '\0', '\0'} : std::string{'\0', '\0', '\0', c};
      return u;
    };
    f.push_back({"utf32le-bom-xml", utf32(true, true), kKeine});
    f.push_back({"utf32be-bom-xml", utf32(false, true), kKeine});
    f.push_back({"utf32be-xml", utf32(false, false), kKeine});
  }
  // A well-formed list that is only too large.
  f.push_back({"gross-xml", kXmlKopf + "<dict><key>a</key><string>" + std::string(1100000, 'x') +
                                "</string></dict></plist>",
               kGross});
  return f;
}

}  // namespace pontivo::test::FeindlichePlists
