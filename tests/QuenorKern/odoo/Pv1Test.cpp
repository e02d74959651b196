/*
 * Checks the PV1 request signature at each stage: the text to be signed, the body hash inside it,
 * the HMAC over it and the finished header values. Known signatures computed outside this code fix
 * the format, so a change that alters both signing and checking in the same way is still noticed.
 * The other tests cover sensitivity to each input byte and the form of random values.
 */
#include "QuenorKern/odoo/Pv1.h"

#include <gtest/gtest.h>

#include <set>

namespace pontivo {
namespace {

// Computed once with the openssl command line, independently of this code:
//   printf 'PV1\n1700000000\n0123...\nPOST\n/hardware/v1/update?os=linux\n<sha256 of body>' |
//     openssl dgst -sha256 -hmac 'geheim-ä'
constexpr const char* bodyHash = "015abd7f5cc57a2dd94b7590f04ad8084273905ee33ec5cebeae62276a97f862";  // {"a":1}
// The SHA-256 of empty input, which stands in the signed text when a request has no body.
constexpr const char* leerHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct Vektor {
  const char* name;
  const char* secret;
  std::int64_t zeit;
  const char* nonce;
  const char* methode;
  const char* pfad;
  const char* body;
  const char* signatur;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Vektor.
// It prints the name in place of the raw bytes of the struct.
void PrintTo(const Vektor& v, std::ostream* os) { *os << v.name; }

class Pv1Vektor : public ::testing::TestWithParam<Vektor> {};

TEST_P(Pv1Vektor, StimmtMitUnabhaengigBerechneterSignatur) {
  const Vektor& v = GetParam();
  EXPECT_EQ(Pv1::signatur(v.secret, v.zeit, v.nonce, v.methode, v.pfad, v.body), v.signatur);
}

// The name of each vector becomes part of the test name, so it must be unique and consist of ASCII
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Bekannt, Pv1Vektor,
    ::testing::Values(
        Vektor{"PostMitQueryUndUmlautSecret", "geheim-ä", 1700000000, "0123456789abcdef0123456789abcdef", "post",
               "/hardware/v1/update?os=linux", R"({"a":1})",
               "518126c165df1f7a6c206771757f17de062388f7a9fa80efbf428fbe7f58d04f"},
        Vektor{"NegativeZeitOhneBody", "s", -5, "n", "GET", "/hardware/v1/warten", "",
               "30a1e3612bcc961df5e7cdfddaf425c8af00469cf5e367a22050eee773df1c0e"},
        Vektor{"LeeresSecretZeitNull", "", 0, "n", "get", "/", "",
               "8604d4e852c8ad9d547173a266022da202003ff582935f3ecdd928a7f42750f4"}),
    [](const auto& i) { return std::string(i.param.name); });

// The method is written in upper case whatever the caller passes, and no line break follows the
// last line. Either detail changes the signature, so both sides must agree on them.
TEST(Pv1, SignierTextIstGenauSechsZeilen) {
  EXPECT_EQ(Pv1::signierText(1700000000, "0123456789abcdef0123456789abcdef", "post", "/hardware/v1/update?os=linux",
                             R"({"a":1})"),
            std::string("PV1\n1700000000\n0123456789abcdef0123456789abcdef\nPOST\n/hardware/v1/update?os=linux\n") +
                bodyHash);
  EXPECT_EQ(Pv1::signierText(-5, "n", "Get", "/x", ""), std::string("PV1\n-5\nn\nGET\n/x\n") + leerHash);
  EXPECT_EQ(Pv1::signierText(0, "n", "GET", "/x", "").substr(0, 6), "PV1\n0\n");
  EXPECT_EQ(Pv1::sha256Hex(""), leerHash);
  EXPECT_EQ(Pv1::sha256Hex(R"({"a":1})"), bodyHash);
}

TEST(Pv1, JedesGeaenderteByteAendertDieSignatur) {
  const std::string secret = "geheim", nonce = "abcd", pfad = "/hardware/v1/auftrag/7/ergebnis", body = "{\"x\":1}";
  const std::string basis = Pv1::signatur(secret, 42, nonce, "POST", pfad, body);
  EXPECT_EQ(Pv1::signatur(secret, 42, nonce, "POST", pfad, body), basis);
  std::set<std::string> gesehen{basis};
  // Flips the lowest bit of one byte in a copy, so the length stays the same and exactly one byte
  // differs.
  auto kipp = [](std::string t, std::size_t i) {
    t[i] = static_cast<char>(t[i] ^ 0x01);
    return t;
  };
  for (std::size_t i = 0; i < body.size(); ++i) gesehen.insert(Pv1::signatur(secret, 42, nonce, "POST", pfad, kipp(body, i)));
  for (std::size_t i = 0; i < pfad.size(); ++i) gesehen.insert(Pv1::signatur(secret, 42, nonce, "POST", kipp(pfad, i), body));
  for (std::size_t i = 0; i < nonce.size(); ++i) gesehen.insert(Pv1::signatur(secret, 42, kipp(nonce, i), "POST", pfad, body));
  for (std::size_t i = 0; i < secret.size(); ++i) gesehen.insert(Pv1::signatur(kipp(secret, i), 42, nonce, "POST", pfad, body));
  gesehen.insert(Pv1::signatur(secret, 43, nonce, "POST", pfad, body));
  gesehen.insert(Pv1::signatur(secret, 42, nonce, "PUT", pfad, body));
  // A set drops duplicates, so the full count proves that all signatures differ: 1 + 7 + 31 + 4 +
  // 6 + 2 = 51, the last two being the changed time and method.
  EXPECT_EQ(gesehen.size(), 1 + body.size() + pfad.size() + nonce.size() + secret.size() + 2);
}

TEST(Pv1, KopfzeilenUndZufall) {
  const Pv1::Kopfzeilen k = Pv1::kopfzeilen("geraet-1", "s", 1700000000, "GET", "/hardware/v1/warten", "");
  EXPECT_EQ(k.zeit, "1700000000");
  // The nonce is drawn inside kopfzeilen, so the expected signature has to be computed with the
  // one it returned.
  EXPECT_EQ(k.authorization, "PV1 geraet-1:" + Pv1::signatur("s", 1700000000, k.nonce, "GET", "/hardware/v1/warten", ""));

  auto istKleinHex = [](const std::string& t) {
    return t.find_first_not_of("0123456789abcdef") == std::string::npos;
  };
  // n counts random bytes, each written as two hex digits: 16 gives 32 characters, and 0 gives an
  // empty text.
  for (std::size_t n : {0u, 1u, 12u, 16u, 32u}) {
    SCOPED_TRACE(n);
    const std::string z = Pv1::zufallHex(n);
    EXPECT_EQ(z.size(), 2 * n);
    EXPECT_TRUE(istKleinHex(z));
  }
  const std::string sig = Pv1::signatur("s", 1, "n", "GET", "/", "");
  EXPECT_EQ(sig.size(), 64u);
  EXPECT_TRUE(istKleinHex(sig));
  std::set<std::string> nonces;
  for (int i = 0; i < 100; ++i) nonces.insert(Pv1::neueNonce());
  EXPECT_EQ(nonces.size(), 100u);
  EXPECT_EQ(nonces.begin()->size(), 32u);
}

}  // namespace
}  // namespace pontivo
