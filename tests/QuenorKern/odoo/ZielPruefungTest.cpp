/*
 * Checks which target URLs are allowed for a given base address, how a URL is reduced to its
 * origin, and how the underlying splitter takes a URL apart. The first part is a table run as one
 * parameterised test per row, the other two are plain tests with loops. Together they fix a
 * division of work: the splitter keeps the spelling as it came and rejects malformed input, while
 * lower-casing, default ports and path rules belong to ZielPruefung.
 */
#include "QuenorKern/odoo/ZielPruefung.h"

#include <gtest/gtest.h>

#include "QuenorKern/odoo/UrlTeile.h"

namespace pontivo {
namespace {

struct ZielFall {
  const char* name;
  const char* base;
  const char* ziel;
  bool erlaubt;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ZielFall; a failing row then shows its target URL instead of raw bytes.
void PrintTo(const ZielFall& f, std::ostream* os) { *os << f.ziel; }

class ZielPruefungFall : public ::testing::TestWithParam<ZielFall> {};

TEST_P(ZielPruefungFall, IstErlaubt) {
  EXPECT_EQ(ZielPruefung::istErlaubt(GetParam().base, GetParam().ziel), GetParam().erlaubt);
}

// Has no port on purpose: the rows with :443 and :8443 show that a missing port counts as 443 and
// as nothing else.
constexpr const char* base = "https://odoo.firma.de";

// Scheme, host and port must match the base, ignoring case, but the path is case-sensitive and
// must start with /hardware/v1/auftrag/ including the last slash. The path is judged after
// percent-decoding: hardware%2Fv1 passes as hardware/v1, and %2e%2e is refused like "..". Two dots
// are refused even inside a name (a..b), yet are allowed in the query. Row names become test
// names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, ZielPruefungFall,
    ::testing::Values(
        ZielFall{"Normal", base, "https://odoo.firma.de/hardware/v1/auftrag/42", true},
        ZielFall{"ExpliziterPort443", base, "https://odoo.firma.de:443/hardware/v1/auftrag/42", true},
        ZielFall{"BaseMitPort", "https://odoo.firma.de:8443", "https://odoo.firma.de:8443/hardware/v1/auftrag/1", true},
        ZielFall{"AndererPort", base, "https://odoo.firma.de:8443/hardware/v1/auftrag/42", false},
        ZielFall{"BaseMitPortZielOhne", "https://odoo.firma.de:8443", "https://odoo.firma.de/hardware/v1/auftrag/1", false},
        ZielFall{"Http", base, "http://odoo.firma.de/hardware/v1/auftrag/42", false},
        ZielFall{"AndererHost", base, "https://odoo.andere.de/hardware/v1/auftrag/42", false},
        ZielFall{"Subdomain", base, "https://x.odoo.firma.de/hardware/v1/auftrag/42", false},
        ZielFall{"HostAlsPraefix", base, "https://odoo.firma.de.evil/hardware/v1/auftrag/42", false},
        ZielFall{"GrossImSchemaUndHost", base, "HTTPS://ODOO.Firma.DE/hardware/v1/auftrag/42", true},
        ZielFall{"GrossImPfad", base, "https://odoo.firma.de/Hardware/v1/auftrag/42", false},
        ZielFall{"Benutzer", base, "https://u@odoo.firma.de/hardware/v1/auftrag/42", false},
        ZielFall{"BenutzerUndPasswort", base, "https://u:p@odoo.firma.de/hardware/v1/auftrag/42", false},
        ZielFall{"LeererBenutzer", base, "https://@odoo.firma.de/hardware/v1/auftrag/42", false},
        ZielFall{"GenauDerBereich", base, "https://odoo.firma.de/hardware/v1/auftrag/", true},
        ZielFall{"OhneSchraegstrich", base, "https://odoo.firma.de/hardware/v1/auftrag", false},
        ZielFall{"PunktPunktSegment", base, "https://odoo.firma.de/hardware/v1/auftrag/../geraete-info", false},
        ZielFall{"PunktPunktKodiert", base, "https://odoo.firma.de/hardware/v1/auftrag/%2e%2e/x", false},
        ZielFall{"PunktPunktKodiertGross", base, "https://odoo.firma.de/hardware/v1/auftrag/%2E%2E/x", false},
        ZielFall{"PunktPunktImNamen", base, "https://odoo.firma.de/hardware/v1/auftrag/a..b", false},
        ZielFall{"KodierterBereich", base, "https://odoo.firma.de/hardware%2Fv1/auftrag/7", true},
        ZielFall{"Fragment", base, "https://odoo.firma.de/hardware/v1/auftrag/42#x", false},
        ZielFall{"LeeresFragment", base, "https://odoo.firma.de/hardware/v1/auftrag/42#", false},
        ZielFall{"Query", base, "https://odoo.firma.de/hardware/v1/auftrag/42?t=a%20b&x=/..", true},
        ZielFall{"Leerzeichen", base, "https://odoo.firma.de/hardware/v1/auftrag/4 2", false},
        ZielFall{"NichtAscii", base, "https://odoo.firma.de/hardware/v1/auftrag/ä", false},
        ZielFall{"KaputtesEscape", base, "https://odoo.firma.de/hardware/v1/auftrag/%zz", false},
        ZielFall{"Relativ", base, "/hardware/v1/auftrag/42", false},
        ZielFall{"BaseOhneSchema", "odoo.firma.de", "https://odoo.firma.de/hardware/v1/auftrag/42", false},
        ZielFall{"IPv6", "https://[::1]:8443", "https://[::1]:8443/hardware/v1/auftrag/1", true},
        ZielFall{"Leer", base, "", false}),
    [](const auto& i) { return std::string(i.param.name); });

// The origin has a lower-case scheme and host and always a port, so equal origins are equal
// strings: the default is filled in (443 or 80) and 0443 is read as the number 443. Only http and
// https with a host have an origin. User info gives nullopt instead of being dropped, and so does
// port 65536, one above the 16-bit range.
TEST(ZielPruefung, Ursprung) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> faelle = {
      {"https://Odoo.Firma.DE", "https://odoo.firma.de:443"},
      {"HTTPS://odoo.firma.de:443/pfad?q#f", "https://odoo.firma.de:443"},
      {"http://odoo.firma.de", "http://odoo.firma.de:80"},
      {"https://odoo.firma.de:0443", "https://odoo.firma.de:443"},
      {"https://odoo.firma.de:8069", "https://odoo.firma.de:8069"},
      {"https://[::1]", "https://[::1]:443"},
      {"odoo.firma.de", std::nullopt},
      {"//odoo.firma.de", std::nullopt},
      {"ftp://odoo.firma.de", std::nullopt},
      {"https://", std::nullopt},
      {"https:///pfad", std::nullopt},
      {"https://u:p@odoo.firma.de", std::nullopt},
      {"https://odoo.firma.de:65536", std::nullopt},
      {"https://odoo firma.de", std::nullopt},
  };
  for (const auto& [url, erwartet] : faelle) {
    SCOPED_TRACE(url);
    EXPECT_EQ(ZielPruefung::ursprung(url), erwartet);
  }
}

// The host keeps its capital, and dot segments and escapes stay in the path. The query begins at
// the first question mark and ends at the hash, so later question marks belong to the value they
// stand in.
TEST(UrlTeile, ZerlegtOhneZuNormalisieren) {
  const auto t = UrlTeile::zerlegen("https://u:p@Host.de:8443/a/../b/%2e?x=1&y=/?#frag/?");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->schema, "https");
  EXPECT_EQ(t->benutzer, "u");
  EXPECT_EQ(t->passwort, "p");
  EXPECT_EQ(t->host, "Host.de");
  EXPECT_EQ(t->port, 8443);
  EXPECT_EQ(t->pfad, "/a/../b/%2e");
  EXPECT_EQ(t->query, "x=1&y=/?");
  EXPECT_EQ(t->fragment, "frag/?");
  // Decoding is a separate step because %2F turns into a real slash, which can no longer be told
  // from a separator.
  EXPECT_EQ(UrlTeile::dekodieren("/a%2Fb%2e%41"), "/a/b.A");

  // Absent and empty are different for query and fragment: without ? and # they are unset, with
  // bare ones they are empty strings. A colon without digits counts as no port.
  const auto ohne = UrlTeile::zerlegen("https://h/p");
  ASSERT_TRUE(ohne);
  EXPECT_FALSE(ohne->query);
  EXPECT_FALSE(ohne->fragment);
  EXPECT_FALSE(ohne->port);
  const auto leer = UrlTeile::zerlegen("https://h:/p?#");
  ASSERT_TRUE(leer);
  EXPECT_FALSE(leer->port);
  EXPECT_EQ(leer->query, "");
  EXPECT_EQ(leer->fragment, "");

  // Each entry breaks one syntax rule, among them a control character, a cut-off escape (%4), a
  // non-hex escape (%g0), a second hash, an unclosed bracket, an IPv6 zone, a port with a letter
  // and a scheme starting with a digit.
  for (const char* kaputt : {"https://h/a b", "https://h/\x01", "https://h/%4", "https://h/%g0", "https://h/a#b#c",
                             "https://[::1/x", "https://[nicht-ip]/", "https://[fe80::1%25eth0]/", "https://h:8x/",
                             "1http://h/", "a:b/c:d e", "https://h/<>", "https://h/\\"}) {
    SCOPED_TRACE(kaputt);
    EXPECT_FALSE(UrlTeile::zerlegen(kaputt));
  }
}

}  // namespace
}  // namespace pontivo
