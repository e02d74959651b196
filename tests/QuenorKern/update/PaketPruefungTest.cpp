/*
 * Feeds fixed texts and key ring bytes to the parsers that decide about a downloaded package: who
 * signed it, which version it has and which keys a ring holds. The parsers are called
 * independently and get their input as strings. Most rows are refusals that differ from an
 * accepted input in one detail, so a parser that becomes more lenient is noticed.
 */
#include "QuenorKern/update/PaketPruefung.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pontivo {
namespace {

const std::string kFpr = "9FB0A90DEBFB3AEAB46D4A9EC6C68174F6998F13";
const std::string kAnderer = "1111111111111111111111111111111111111111";
const std::string kNeu = "[GNUPG:] NEWSIG\n";
// Holds the last 16 digits of kFpr, not the whole fingerprint, so this line alone cannot tell
// which permitted key signed.
const std::string kGut = "[GNUPG:] GOODSIG C6C68174F6998F13 Test Herausgeber <test@example.invalid>\n";
// Puts the signing key's fingerprint first and the primary key's last. An empty primaer also drops
// the space before it, so the line ends without a last field.
std::string gueltig(const std::string& fpr, const std::string& primaer) {
  return "[GNUPG:] VALIDSIG " + fpr + " 2026-12-16 1797441735 0 4 0 22 8 00" + (primaer.empty() ? "" : " " + primaer) + "\n";
}
// Contains lines about the key and the signature id that must be passed over. It is put together
// from the constants above, which have to stay before it because globals in one file are
// initialised from top to bottom.
const std::string kEchteAusgabe = kNeu + "[GNUPG:] KEY_CONSIDERED " + kFpr + " 0\n" +
                                  "[GNUPG:] SIG_ID LiLv3JvsGVf78vq8ZR4dsOQsYD4 2026-12-16 1797441735\n" + kGut +
                                  gueltig(kFpr, kFpr);

struct SignaturFall {
  std::string name;
  std::string status;
  bool ok;
};

TEST(PaketPruefung, SignaturNurMitGuterSignaturEinesErlaubtenSchluessels) {
  // The primary key decides: kAnderer under the primary kFpr passes, kFpr under the primary
  // kAnderer does not. A GOODSIG and a VALIDSIG line are both needed, and two of the first with
  // one of the second fail. One bad or unknown signature spoils the text even after a good one. In
  // ohnePraefix, substr(9) cuts off the eight characters of the prefix and its space.
  const std::vector<SignaturFall> faelle = {
      {"echteAusgabe", kEchteAusgabe, true},
      {"kleinGeschriebenerFingerabdruck", kNeu + kGut + gueltig(kFpr, "9fb0a90debfb3aeab46d4a9ec6c68174f6998f13"), true},
      {"unterschluesselMitErlaubtemPrimaerschluessel", kNeu + kGut + gueltig(kAnderer, kFpr), true},
      {"ohnePrimaerfeldZaehltDerSignaturschluessel", kNeu + kGut + gueltig(kFpr, ""), true},
      {"crlf", "[GNUPG:] GOODSIG X Y\r\n" + gueltig(kFpr, kFpr).substr(0, gueltig(kFpr, kFpr).size() - 1) + "\r\n", true},
      {"leer", "", false},
      {"nurGoodsig", kNeu + kGut, false},
      {"nurValidsig", kNeu + gueltig(kFpr, kFpr), false},
      {"andererSchluessel", kNeu + kGut + gueltig(kAnderer, kAnderer), false},
      {"erlaubterUnterschluesselFremderPrimaerschluessel", kNeu + kGut + gueltig(kFpr, kAnderer), false},
      {"fingerabdruckZuKurz", kNeu + kGut + gueltig(kFpr, kFpr.substr(1)), false},
      {"ohnePraefix", "GOODSIG X Y\n" + gueltig(kFpr, kFpr).substr(9), false},
      {"eingerueckt", " " + kGut + " " + gueltig(kFpr, kFpr), false},
      {"praefixKleingeschrieben", "[gnupg:] GOODSIG X Y\n[gnupg:] VALIDSIG " + kFpr + " a b c d e f g h " + kFpr + "\n", false},
      {"zweiteSignaturSchlecht", kEchteAusgabe + kNeu + "[GNUPG:] BADSIG C6C68174F6998F13 Test\n", false},
      {"zweiteSignaturOhneSchluessel", kEchteAusgabe + kNeu + "[GNUPG:] ERRSIG 1 22 8 00 1797441735 9 -\n[GNUPG:] NO_PUBKEY 1\n", false},
      {"abgelaufeneSignatur", kNeu + "[GNUPG:] EXPSIG C6 T\n" + gueltig(kFpr, kFpr), false},
      {"abgelaufenerSchluessel", kNeu + "[GNUPG:] EXPKEYSIG C6 T\n" + gueltig(kFpr, kFpr), false},
      {"widerrufenerSchluessel", kNeu + "[GNUPG:] REVKEYSIG C6 T\n" + gueltig(kFpr, kFpr), false},
      {"zweiGoodsigEinValidsig", kNeu + kGut + kNeu + kGut + gueltig(kFpr, kFpr), false},
      {"menschenlesbarerText", "gpgv: Good signature from \"Test\"\n[GNUPG:] VALIDSIG " + kFpr, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(PaketPruefung::signaturOk(f.status, {kFpr}), f.ok);
  }
  // An empty list of permitted keys accepts no signature, and one match among several keys is
  // enough.
  EXPECT_FALSE(PaketPruefung::signaturOk(kEchteAusgabe, {}));
  EXPECT_TRUE(PaketPruefung::signaturOk(kEchteAusgabe, {kAnderer, kFpr}));
}

struct VersionsFall {
  std::string name;
  std::string ausgabe;
  std::optional<std::string> version;
};

TEST(PaketPruefung, VersionNurVomEigenenPaket) {
  // Field names match in either case and fields come in either order, but the package name must
  // match exactly. The version may hold digits and dots only, so an epoch, a revision or a letter
  // gives no version at all instead of a shortened one. A repeated or continued Version field is
  // refused too, since it would be unclear which value counts.
  const std::vector<VersionsFall> faelle = {
      {"normal", "Package: sorvane-pontivo\nVersion: 2.4.1\n", "2.4.1"},
      {"umgekehrteReihenfolge", "Version: 2.4.1\nPackage: sorvane-pontivo\n", "2.4.1"},
      {"feldnamenGrossKlein", "package: sorvane-pontivo\nVERSION: 2.4.1", "2.4.1"},
      {"leerzeichenUmDenWert", "Package:   sorvane-pontivo \nVersion:\t2.4.1  \n", "2.4.1"},
      {"anderesPaket", "Package: sorvane-pontivo-extra\nVersion: 2.4.1\n", std::nullopt},
      {"paketGross", "Package: Sorvane-Pontivo\nVersion: 2.4.1\n", std::nullopt},
      {"ohneVersion", "Package: sorvane-pontivo\n", std::nullopt},
      {"ohnePaket", "Version: 2.4.1\n", std::nullopt},
      {"versionMitEpoche", "Package: sorvane-pontivo\nVersion: 1:2.4.1\n", std::nullopt},
      {"versionMitRevision", "Package: sorvane-pontivo\nVersion: 2.4.1-1\n", std::nullopt},
      {"versionMitBuchstabe", "Package: sorvane-pontivo\nVersion: 2.4.1a\n", std::nullopt},
      {"versionLeer", "Package: sorvane-pontivo\nVersion:\n", std::nullopt},
      {"versionDoppelt", "Package: sorvane-pontivo\nVersion: 2.4.1\nVersion: 9.9\n", std::nullopt},
      {"fortsetzungszeile", "Package: sorvane-pontivo\nVersion: 2.4.1\n 9\n", std::nullopt},
      {"ohneDoppelpunkt", "Package sorvane-pontivo\nVersion: 2.4.1\n", std::nullopt},
      {"nurDerWert", "2.4.1\n", std::nullopt},
      {"leer", "", std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(PaketPruefung::paketVersion(f.ausgabe), f.version);
  }
}

// Binary mode keeps the key bytes unchanged. A file that cannot be opened gives an empty string
// and no error, so the callers have to notice that themselves.
std::string fixture(const std::string& name) {
  std::ifstream ein(std::string(PONTIVO_QUELLEN) + "/tests/fixtures/update/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(ein), {}};
}

// The fixture is an exported RSA key with an encryption subkey; gpg reported these fingerprints.
const std::string kFixturePrimaer = "F94690F9CE198DBDB193C5F177B3CB55E8151D03";
// Belongs to the subkey in the same ring and must not be reported, because only primary keys
// count.
const std::string kFixtureUnter = "5AFF8C968440D962D79E0B47482FC8856F3234CD";

TEST(PaketPruefung, FingerabdrueckeDerPrimaerschluesselImSchluesselring) {
  const std::string ring = fixture("herausgeber.gpg");
  // Guards the direct access to the first three bytes below and shows a missing fixture as a clear
  // failure.
  ASSERT_GT(ring.size(), 100u);
  EXPECT_EQ(PaketPruefung::fingerabdruecke(ring), std::vector<std::string>{kFixturePrimaer});
  // A key that occurs twice is listed twice; the parser does not remove duplicates.
  EXPECT_EQ(PaketPruefung::fingerabdruecke(ring + ring), (std::vector<std::string>{kFixturePrimaer, kFixturePrimaer}));

  // The same key packet in the new header format gives the same fingerprint.
  ASSERT_EQ(static_cast<unsigned char>(ring[0]), 0x99);  // old format, tag 6, two length bytes
  // The length is stored high byte first, so 0x01 0x0D would be 256 + 13 = 269. The casts are
  // needed because a plain char above 0x7F may be negative and would spoil the sum.
  const std::size_t laenge = (static_cast<unsigned char>(ring[1]) << 8) | static_cast<unsigned char>(ring[2]);
  // Two length bytes in the new format cover 192 to 8383. Outside that range the header built
  // below would be wrong.
  ASSERT_GE(laenge, 192u);
  ASSERT_LT(laenge, 8384u);  // a two-byte length in the new format
  std::string neu;
  neu.push_back(static_cast<char>(0xC6));
  // The new format subtracts 192 first and adds it to the high byte. For 269 the rest is 77,
  // giving the bytes 192 and 77; reading back, (192 - 192) * 256 + 77 + 192 is 269 again.
  neu.push_back(static_cast<char>(((laenge - 192) >> 8) + 192));
  neu.push_back(static_cast<char>((laenge - 192) & 0xFF));
  // Skips the three old header bytes and copies only the body of the key packet. The body is
  // unchanged, so the fingerprint must be too.
  neu += ring.substr(3, laenge);
  EXPECT_EQ(PaketPruefung::fingerabdruecke(neu), std::vector<std::string>{kFixturePrimaer});
}

TEST(PaketPruefung, KaputterSchluesselringGibtNurWasDavorLesbarWar) {
  const std::string ring = fixture("herausgeber.gpg");
  // Three header bytes plus the body. at() throws on a ring that is too short, so a missing
  // fixture ends the test here.
  const std::size_t schluesselPaket = 3 + ((static_cast<unsigned char>(ring.at(1)) << 8) | static_cast<unsigned char>(ring.at(2)));
  // Tries the lengths 0, 7, 14 and so on below the full packet, each of which ends inside the
  // header or the body.
  for (std::size_t n = 0; n < schluesselPaket; n += 7) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(PaketPruefung::fingerabdruecke(ring.substr(0, n)).empty());  // the key packet is cut
  }
  // Bytes that are no packet end the reading, but the key found before them is kept. The g after
  // the escape is no hex digit, so the escape stops at 01.
  EXPECT_EQ(PaketPruefung::fingerabdruecke(ring + "\x01garbage"), std::vector<std::string>{kFixturePrimaer});
  EXPECT_TRUE(PaketPruefung::fingerabdruecke("-----BEGIN PGP PUBLIC KEY BLOCK-----\n").empty());
  // Headers whose length is cut off or not given as a fixed number must yield nothing and must not
  // lead to a read past the end.
  for (const auto* kopf : {"\x99\xFF", "\xC6\xFF\xFF", "\xC6\xE0", "\x9B"}) EXPECT_TRUE(PaketPruefung::fingerabdruecke(kopf).empty());
  EXPECT_NE(PaketPruefung::fingerabdruecke(ring).front(), kFixtureUnter);
}

}  // namespace
}  // namespace pontivo
