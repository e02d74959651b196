/*
 * Checks how Odoo server addresses are turned into one canonical form, or refused, by comparing
 * each input with an exact expected result. The wide table drives the complete normalisation, and
 * later tests call the steps below it directly: IPv6 shortening, conversion of a host to ASCII,
 * and the bare Punycode encoder. An empty optional stands for a refusal throughout. Small string
 * builders supply hosts and labels of a precise length, so the limits can be tested on both sides.
 * The tests share no mutable state and can run in any order.
 */
#include "QuenorKern/odoo/Adresse.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

namespace pontivo {
namespace {

// One table row. The fields are filled by position in the table below, so their order must not
// change.
struct Fall {
  const char* eingabe;
  // Passed on as the second argument. It permits http without turning https off, and which port
  // counts as default still follows the scheme: with true, http drops :80 but keeps :443, and
  // https keeps :80.
  bool http;
  // Empty means the address must be refused. An empty optional never equals one that holds an
  // empty string, so returning "" instead of refusing would fail the row.
  std::optional<std::string> erwartet;
};

// Failure lines show the input, not the bytes of the case.
void PrintTo(const Fall& f, std::ostream* os) { *os << ::testing::PrintToString(std::string(f.eingabe)); }

class NormalisierenTest : public ::testing::TestWithParam<Fall> {};

// The view is built from a C string and ends at the first NUL, so this table cannot carry an input
// with an embedded NUL.
TEST_P(NormalisierenTest, Ergebnis) {
  const Fall& f = GetParam();
  EXPECT_EQ(Adresse::normalisieren(std::string_view(f.eingabe), f.http), f.erwartet) << f.eingabe;
}

const std::nullopt_t nein = std::nullopt;

// Some literals are split, as in "b\xC3\xBC" "cher.de", because a hex escape swallows every hex
// digit after it and the "c" would become part of the byte. Port rows pin both digits and value:
// 0443 and 08069 lose their leading zero, six-digit 000443 is refused although its value is 443,
// and 65535 passes where 65536 does not. An IPv6 host is refused with http even when http is
// allowed.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, NormalisierenTest,
    ::testing::Values(
        // accepted spellings
        Fall{"  HTTPS://Odoo.Example.COM/ \n", false, "https://odoo.example.com"},
        Fall{"https://odoo.example.com:443", false, "https://odoo.example.com"},
        Fall{"https://odoo.example.com:0443", false, "https://odoo.example.com"},
        Fall{"https://odoo.example.com:08069/", false, "https://odoo.example.com:8069"},
        Fall{"https://odoo.example.com:65535", false, "https://odoo.example.com:65535"},
        Fall{"https://odoo.example.com.", false, "https://odoo.example.com"},
        Fall{"https://odoo.example.com./", false, "https://odoo.example.com"},
        Fall{"https://shop.b\xC3\xBC" "cher.de", false, "https://shop.xn--bcher-kva.de"},
        Fall{"https://B\xC3\x9C" "CHER.de", false, "https://xn--bcher-kva.de"},
        Fall{"https://a\xEF\xBC\x8E" "example", false, "https://a.example"},  // U+FF0E
        Fall{"https://192.168.1.10:8443", false, "https://192.168.1.10:8443"},
        Fall{"https://xn--bcher-kva.de", false, "https://xn--bcher-kva.de"},
        Fall{"https://[2001:0DB8:0000:0000:0000:0000:0000:0001]:8443", false,
             "https://[2001:db8::1]:8443"},
        Fall{"https://[::1]", false, "https://[::1]"},
        Fall{"https://[::1]:443", false, "https://[::1]"},
        // http only where allowed
        Fall{"http://odoo.example.com", false, nein},
        Fall{"http://odoo.example.com:80", true, "http://odoo.example.com"},
        Fall{"HTTP://odoo.example.com:443", true, "http://odoo.example.com:443"},
        Fall{"https://odoo.example.com:80", true, "https://odoo.example.com:80"},
        Fall{"http://[::1]", true, nein},
        // refused
        Fall{"", false, nein},
        Fall{"   ", false, nein},
        Fall{"odoo.example.com", false, nein},
        Fall{"ftp://odoo.example.com", false, nein},
        Fall{"https://", false, nein},
        Fall{"https:///", false, nein},
        Fall{"https://odoo.example.com/web", false, nein},
        Fall{"https://odoo.example.com//", false, nein},
        Fall{"https://odoo.example.com?db=x", false, nein},
        Fall{"https://odoo.example.com#x", false, nein},
        Fall{"https://user@odoo.example.com", false, nein},
        Fall{"https://odoo.example.com\\x", false, nein},
        Fall{"https://odoo example.com", false, nein},
        Fall{"https://odoo.example.com\t", false, "https://odoo.example.com"},
        Fall{"https://odoo.exam\xC2\xA0ple.com", false, nein},  // no-break space inside
        Fall{"https://odoo.exam\xE2\x80\x8Bple.com", false, nein},  // zero-width space (Cf)
        Fall{"https://odoo.example.com:", false, nein},
        Fall{"https://odoo.example.com:0", false, nein},
        Fall{"https://odoo.example.com:65536", false, nein},
        Fall{"https://odoo.example.com:000443", false, nein},
        Fall{"https://odoo.example.com:+443", false, nein},
        Fall{"https://-odoo.example.com", false, nein},
        Fall{"https://odoo-.example.com", false, nein},
        Fall{"https://odoo_x.example.com", false, nein},
        Fall{"https://odoo.example.com..", false, nein},
        Fall{"https://.example.com", false, nein},
        Fall{"https://a..example.com", false, nein},
        Fall{"https://[::1", false, nein},
        Fall{"https://[::1]x", false, nein},
        Fall{"https://[::1]:", false, nein},
        Fall{"https://[fe80::1%25eth0]", false, nein},
        Fall{"https://[not-v6]", false, nein},
        // U+3002 is no separator: the whole label is encoded
        Fall{"https://a\xE3\x80\x82" "example", false, "https://xn--aexample-om3g"},
        Fall{"https://\xCC\x81" "odoo.example.com", false, nein},  // combining mark on the "/"
        Fall{"https://odoo.\xFF" "example.com", false, nein}),
    // "Nr7_httpsshopbcherde": the row and the input's letters and digits, so a name says which row.
    [](const auto& i) {
      std::string name = "Nr" + std::to_string(i.index) + "_";
      // The 40 characters include the prefix. The cast to unsigned char matters for the UTF-8
      // bytes, since std::isalnum is undefined for negative values.
      for (const char* c = i.param.eingabe; *c && name.size() < 40; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });     // ill-formed UTF-8

TEST(Adresse, OhneEingabeNichts) {
  // A missing input stays missing even with http allowed, so the flag cannot turn it into an error
  // or a default address.
  EXPECT_EQ(Adresse::normalisieren(std::nullopt, true), std::nullopt);
  EXPECT_EQ(OdooAdresse::normalisieren(std::nullopt), std::nullopt);
  // The one-argument form has no http parameter. This pins the constant, and the next line checks
  // that an http address is in fact refused.
  EXPECT_FALSE(OdooAdresse::httpErlaubt);
  EXPECT_EQ(OdooAdresse::normalisieren("http://odoo.example.com"), std::nullopt);
  EXPECT_EQ(OdooAdresse::normalisieren("https://Odoo.example.com"), "https://odoo.example.com");
}

std::string label(std::size_t laenge) { return std::string(laenge, 'a'); }

// A host of `laenge` characters made of labels of at most 63.
std::string host(std::size_t laenge) {
  std::string h;
  // The dot is added before the remaining length is computed, so it counts towards the total and
  // the subtraction cannot wrap. For 247 the labels are 63, 63, 63 and 55 long, which with three
  // dots makes 247.
  while (h.size() < laenge) {
    if (!h.empty()) h.push_back('.');
    h += label(std::min<std::size_t>(63, laenge - h.size()));
  }
  if (h.back() == '.') h.back() = 'b';
  return h;
}

// "ﬃ" (U+FB03) becomes "ffi" under NFKC: one character in the input, three in the host.
std::string ffi(int mal) {
  // ffi(21) is 21 characters in the input but 63 in the host, exactly one full label.
  std::string s;
  for (int i = 0; i < mal; ++i) s += "\xEF\xAC\x83";
  return s;
}

// n times "e" + combining acute: n characters, 2n code points, n "é" after NFKC.
std::string eAkut(int mal) {
  // Each round adds three bytes: the "e" and the two-byte UTF-8 form of U+0301.
  std::string s;
  for (int i = 0; i < mal; ++i) s += "e\xCC\x81";
  return s;
}

TEST(Adresse, Grenzlaengen) {
  // Three labels of 63 plus a dot each: 3 * 64 = 192. Adding ffi(20) and "a" gives 192 + 60 + 1 =
  // 253. With "aa" it is 254, while the last label has only 62 characters, so the total length is
  // what refuses it.
  const std::string dreiLabels = ffi(21) + "." + ffi(21) + "." + ffi(21) + ".";  // 192 in the host
  struct {
    std::string eingabe;
    std::optional<std::string> erwartet;
  } const faelle[] = {
      {"https://" + label(63) + ".de", "https://" + label(63) + ".de"},
      {"https://" + label(64) + ".de", std::nullopt},
      {"https://" + ffi(21) + ".de", "https://" + [] {
         std::string s;
         for (int i = 0; i < 21; ++i) s += "ffi";
         return s;
       }() + ".de"},
      // host of exactly 253 and 254 characters (only reachable through NFKC expansion, since the
      // whole input is limited to 255 characters)
      {"https://" + dreiLabels + ffi(20) + "a", "253"},
      {"https://" + dreiLabels + ffi(20) + "aa", std::nullopt},
      // 255 user-perceived characters after trimming are read, 256 are refused (the host
      // itself would still fit in 253).
      {"  https://" + host(247) + " ", "https://" + host(247)},
      {"https://" + host(248), std::nullopt},
      // counted as characters, not code points: 4 labels of 50 "é" written decomposed
      {"https://" + eAkut(50) + "." + eAkut(50) + "." + eAkut(50) + "." + eAkut(50), "idna"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.eingabe);
    const auto ergebnis = Adresse::normalisieren(f.eingabe, false);
    // Comparing an empty optional with a string is simply false, so the refusal rows fall through
    // to the last branch.
    if (f.erwartet == "253") {
      ASSERT_TRUE(ergebnis.has_value());
      EXPECT_EQ(ergebnis->size(), 8u + 253u);
    } else if (f.erwartet == "idna") {
      ASSERT_TRUE(ergebnis.has_value());
      // The expected host comes from idnaAscii itself, so this row shows that the long input is
      // accepted and that both functions agree. Exact encodings are pinned in the tests further
      // down.
      EXPECT_EQ(*ergebnis, "https://" + *Adresse::idnaAscii(f.eingabe.substr(8)));
    } else {
      EXPECT_EQ(ergebnis, f.erwartet);
    }
  }
  // The 255 and 256 rows depend on host() being exact. If it were off by one, they would no longer
  // sit on the limit.
  EXPECT_EQ(host(247).size(), 247u);
}

TEST(Adresse, Ipv6Kurz) {
  // Inputs come without brackets. The result is lower case with the zero run shortened, an
  // IPv4-mapped address keeps its dotted tail, and a zone such as %eth0 or a ninth group is
  // refused.
  const std::pair<const char*, std::optional<std::string>> faelle[] = {
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"::1", "::1"},
      {"0:0:0:0:0:0:0:0", "::"},
      {"::FFFF:192.0.2.1", "::ffff:192.0.2.1"},
      {"fe80::1%eth0", std::nullopt},
      {"1:2:3:4:5:6:7:8:9", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [ein, aus] : faelle) {
    SCOPED_TRACE(ein);
    EXPECT_EQ(Adresse::ipv6Kurz(ein), aus);
  }
  // The explicit length of 4 keeps the NUL inside the view. Code that handed the text on as a C
  // string would stop there and accept it as "::1".
  EXPECT_EQ(Adresse::ipv6Kurz(std::string_view("::1\0", 4)), std::nullopt);
}

TEST(Adresse, IdnaAscii) {
  // A trailing dot is refused here, whereas the full normalisation accepts one, so a caller has to
  // remove it first. Case folding and NFKC do happen at this level.
  const std::pair<const char*, std::optional<std::string>> faelle[] = {
      {"B\xC3\xBC" "cher.Example", "xn--bcher-kva.example"},
      {"\xEF\xBC\xA1" "BC", "abc"},  // full-width A via NFKC
      {"xn--zz", "xn--zz"},           // taken without checking its encoding
      {"a.b.", std::nullopt},
      {"a_b", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [ein, aus] : faelle) {
    SCOPED_TRACE(ein);
    EXPECT_EQ(Adresse::idnaAscii(ein), aus);
  }
}

// The sample strings of RFC 3492, section 7.1.
TEST(Punycode, Rfc3492Beispiele) {
  const std::pair<std::u32string, std::string> faelle[] = {
      {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631"
       U"\u0628\u064A\u061F",
       "egbpdaj6bu4bxfgehfvwxn"},
      {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {U"\u4ED6\u5011\u7232\u4EC0\u9EBD\u4E0D\u8AAA\u4E2D\u6587", "ihqwctvzc91f659drss3x8bo0yb"},
      {U"Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky", "Proprostnemluvesky-uyb24dma41a"},
      {U"\u05DC\u05DE\u05D4\u05D4\u05DD\u05E4\u05E9\u05D5\u05D8\u05DC\u05D0\u05DE\u05D3\u05D1"
       U"\u05E8\u05D9\u05DD\u05E2\u05D1\u05E8\u05D9\u05EA",
       "4dbcagdahymbxekheh6e0a7fei0b"},
      {U"\u092F\u0939\u0932\u094B\u0917\u0939\u093F\u0928\u094D\u0926\u0940\u0915\u094D\u092F"
       U"\u094B\u0902\u0928\u0939\u0940\u0902\u092C\u094B\u0932\u0938\u0915\u0924\u0947\u0939"
       U"\u0948\u0902",
       "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd"},
      {U"\u306A\u305C\u307F\u3093\u306A\u65E5\u672C\u8A9E\u3092\u8A71\u3057\u3066\u304F\u308C"
       U"\u306A\u3044\u306E\u304B",
       "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
      {U"\uC138\uACC4\uC758\uBAA8\uB4E0\uC0AC\uB78C\uB4E4\uC774\uD55C\uAD6D\uC5B4\uB97C\uC774"
       U"\uD574\uD55C\uB2E4\uBA74\uC5BC\uB9C8\uB098\uC88B\uC744\uAE4C",
       "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c"},
      {U"\u043F\u043E\u0447\u0435\u043C\u0443\u0436\u0435\u043E\u043D\u0438\u043D\u0435\u0433"
       U"\u043E\u0432\u043E\u0440\u044F\u0442\u043F\u043E\u0440\u0443\u0441\u0441\u043A\u0438",
       "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
      {U"Porqu\u00E9nopuedensimplementehablarenEspa\u00F1ol",
       "PorqunopuedensimplementehablarenEspaol-fmd56a"},
      {U"T\u1EA1isaoh\u1ECDkh\u00F4ngth\u1EC3ch\u1EC9n\u00F3iti\u1EBFngVi\u1EC7t",
       "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g"},
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {U"\u5B89\u5BA4\u5948\u7F8E\u6075-with-SUPER-MONKEYS",
       "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
      {U"Hello-Another-Way-\u305D\u308C\u305E\u308C\u306E\u5834\u6240",
       "Hello-Another-Way--fc4qua05auwb3674vfr0b"},
      {U"\u3072\u3068\u3064\u5C4B\u6839\u306E\u4E0B2", "2-u9tlzr9756bt3uc0v"},
      {U"Maji\u3067Koi\u3059\u308B5\u79D2\u524D", "MajiKoi5-783gue6qz075azm5e"},
      {U"\u30D1\u30D5\u30A3\u30FCde\u30EB\u30F3\u30D0", "de-jg4avhby1noc0d"},
      {U"\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067", "d9juau41awczczp"},
      {U"-> $1.00 <-", "-> $1.00 <--"},
      {U"b\u00FCcher", "bcher-kva"},
      {U"\U0001F600", "e28h"},
  };
  for (const auto& [ein, aus] : faelle) {
    // The trace shows the ASCII result because a std::u32string has no stream output.
    SCOPED_TRACE(aus);
    EXPECT_EQ(Punycode::kodieren(ein), aus);
  }
}

}  // namespace
}  // namespace pontivo
