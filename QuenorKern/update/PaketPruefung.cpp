/*
 * Judges a package from three inputs: the bytes of a keyring, the status text of a signature check
 * and the field listing of a package. The primary key fingerprints that fingerabdruecke computes
 * have the form signaturOk expects in its list of allowed keys, while paketVersion stands apart
 * and ties the package to one name. The text parsers share small helpers that return views into
 * their input, so that input must outlive them. The functions keep no state, and doubtful
 * signature or field text is refused as a whole.
 */
#include "QuenorKern/update/PaketPruefung.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

namespace pontivo::PaketPruefung {

namespace {

constexpr int kOeffentlicherSchluessel = 6;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string gross(std::string_view text) {
  std::string aus(text);
  for (char& c : aus)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return aus;
}

std::string klein(std::string_view text) {
  std::string aus(text);
  for (char& c : aus)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return aus;
}

std::string_view beschnitten(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.remove_suffix(1);
  return t;
}

// A final line break adds no empty last line: "a\nb\n" gives "a" and "b". Empty lines in between
// are kept.
std::vector<std::string_view> zeilen(std::string_view text) {
  std::vector<std::string_view> aus;
  while (!text.empty()) {
    const auto ende = text.find('\n');
    aus.push_back(text.substr(0, ende));
    if (ende == std::string_view::npos) break;
    text.remove_prefix(ende + 1);
  }
  return aus;
}

// Runs of blanks count as one separator, so no word is ever empty and the word positions
// signaturOk relies on stay fixed.
std::vector<std::string_view> woerter(std::string_view text) {
  std::vector<std::string_view> aus;
  for (;;) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) return aus;
    const auto ende = text.find(' ');
    aus.push_back(text.substr(0, ende));
    if (ende == std::string_view::npos) return aus;
    text.remove_prefix(ende);
  }
}

bool istFingerabdruck(std::string_view t) {
  return t.size() == 40 && std::all_of(t.begin(), t.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

// Walks the packets from header to header. Damage ends the walk, since the next header can no
// longer be located, but fingerprints found before it are still returned. Each length is checked
// against the remaining bytes before anything is read.
std::vector<std::string> fingerabdruecke(std::string_view ring) {
  std::vector<std::string> aus;
  std::size_t pos = 0;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(ring[i]); };
  while (pos < ring.size()) {
    const std::uint8_t kopf = byte(pos++);
    // Every packet header has its top bit set; a byte without it, such as the first letter of
    // armoured text, ends the walk.
    if ((kopf & 0x80) == 0) return aus;
    int tag;
    std::size_t laenge;
    if (kopf & 0x40) {
      tag = kopf & 0x3F;
      if (pos >= ring.size()) return aus;
      const std::uint8_t o1 = byte(pos++);
      if (o1 < 192) {
        laenge = o1;
      } else if (o1 < 224) {
        if (pos >= ring.size()) return aus;
        // Two-byte lengths start where the one-byte form ends: bytes 193 and 10 give (1 << 8) + 10
        // + 192 = 458.
        laenge = ((static_cast<std::size_t>(o1) - 192) << 8) + byte(pos++) + 192;
      } else if (o1 == 255) {
        if (ring.size() - pos < 4) return aus;
        laenge = (static_cast<std::size_t>(byte(pos)) << 24) | (static_cast<std::size_t>(byte(pos + 1)) << 16) |
                 (static_cast<std::size_t>(byte(pos + 2)) << 8) | byte(pos + 3);
        pos += 4;
      } else {
        return aus;  // partial lengths never occur in a keyring
      }
    } else {
      // Old header form: 0x99 gives tag 6 and length type 1, so two length bytes follow. Type 3
      // has no stated length, which leaves no way to find the next packet.
      tag = (kopf >> 2) & 0x0F;
      const int art = kopf & 0x03;
      if (art == 3) return aus;
      const std::size_t n = art == 0 ? 1 : art == 1 ? 2 : 4;
      if (ring.size() - pos < n) return aus;
      laenge = 0;
      for (std::size_t i = 0; i < n; ++i) laenge = (laenge << 8) | byte(pos + i);
      pos += n;
    }
    // Compared with the bytes left rather than as pos + laenge, so a huge length cannot overflow
    // the sum.
    if (laenge > ring.size() - pos) return aus;
    const std::string_view koerper = ring.substr(pos, laenge);
    pos += laenge;
    // Other packets, among them user names, signatures and subkeys, are stepped over. The upper
    // limit is needed because the hashed prefix has just two bytes for the length.
    if (tag != kOeffentlicherSchluessel || koerper.empty() || koerper[0] != 4 || laenge > 0xFFFF) continue;
    // A version 4 fingerprint: SHA-1 over 0x99, the two-byte length and the key packet's body.
    std::string daten;
    daten.reserve(3 + koerper.size());
    daten.push_back(static_cast<char>(0x99));
    daten.push_back(static_cast<char>(laenge >> 8));
    daten.push_back(static_cast<char>(laenge & 0xFF));
    daten.append(koerper);
    std::array<unsigned char, EVP_MAX_MD_SIZE> summe{};
    unsigned int summenLaenge = 0;
    if (EVP_Digest(daten.data(), daten.size(), summe.data(), &summenLaenge, EVP_sha1(), nullptr) != 1) return aus;
    static constexpr char ziffern[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned int i = 0; i < summenLaenge; ++i) {
      const unsigned char b = summe[i];
      hex.push_back(ziffern[b >> 4]);
      hex.push_back(ziffern[b & 0x0F]);
    }
    aus.push_back(std::move(hex));
  }
  return aus;
}

bool signaturOk(std::string_view status, const std::vector<std::string>& erlaubte) {
  static constexpr std::string_view praefix = "[GNUPG:] ";
  std::vector<std::string> erlaubtGross;
  for (const auto& e : erlaubte) erlaubtGross.push_back(gross(e));
  // The two counters tie the line kinds together: a GOODSIG without its VALIDSIG, or the reverse,
  // leaves them unequal.
  int gut = 0, gueltig = 0;
  for (std::string_view zeile : zeilen(status)) {
    if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
    if (!zeile.starts_with(praefix)) continue;
    const auto w = woerter(zeile.substr(praefix.size()));
    if (w.empty()) continue;
    const std::string_view art = w[0];
    // One such line refuses the whole text, even when another signature in it is good.
    if (art == "BADSIG" || art == "ERRSIG" || art == "EXPSIG" || art == "EXPKEYSIG" || art == "REVKEYSIG" ||
        art == "NO_PUBKEY")
      return false;
    if (art == "GOODSIG") {
      ++gut;
    } else if (art == "VALIDSIG") {
      // The primary key's fingerprint is the tenth value; a signature by the primary key itself may
      // leave it out, then the signing key's own fingerprint stands for it.
      if (w.size() < 2) return false;
      // w[0] is the keyword, so the tenth value is w[10] and needs at least eleven words.
      const std::string_view schluessel = w.size() >= 11 ? w[10] : w[1];
      if (!istFingerabdruck(schluessel)) return false;
      // An empty list of allowed keys therefore refuses every VALIDSIG line.
      if (std::find(erlaubtGross.begin(), erlaubtGross.end(), gross(schluessel)) == erlaubtGross.end()) return false;
      ++gueltig;
    }
  }
  // The first condition refuses empty text, where both counters are 0 and would match.
  return gut > 0 && gut == gueltig;
}

// Field names are compared in lower case, as Debian control fields ignore case. A line that is
// neither empty nor a field refuses the whole output.
std::optional<std::string> paketVersion(std::string_view ausgabe) {
  std::map<std::string, std::string> felder;
  std::map<std::string, int> anzahl;
  for (std::string_view zeile : zeilen(ausgabe)) {
    if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
    if (zeile.empty()) continue;
    // A continuation line would make a value span lines; no field read here may do that.
    if (zeile.front() == ' ' || zeile.front() == '\t') return std::nullopt;
    const auto doppelpunkt = zeile.find(':');
    if (doppelpunkt == std::string_view::npos) return std::nullopt;
    const std::string name = klein(zeile.substr(0, doppelpunkt));
    // A repeated field overwrites the earlier value; the count beside it is what exposes the
    // repetition.
    felder[name] = std::string(beschnitten(zeile.substr(doppelpunkt + 1)));
    ++anzahl[name];
  }
  // Looking up a field that never appeared creates a count of 0, so missing and repeated fields
  // fail the same test.
  if (anzahl["package"] != 1 || anzahl["version"] != 1) return std::nullopt;
  if (felder["package"] != paketName) return std::nullopt;
  const std::string& version = felder["version"];
  if (version.empty() || !std::all_of(version.begin(), version.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
    return std::nullopt;
  return version;
}

}  // namespace pontivo::PaketPruefung
