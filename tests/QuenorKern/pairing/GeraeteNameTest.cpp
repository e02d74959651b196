/*
 * Checks how the device name shown for a pairing is built from the computer name and the login
 * name, and how it is cut to length. Lengths count user-perceived characters, not bytes or code
 * points, so a cut cannot split an accent from its letter.
 */
#include "QuenorKern/pairing/GeraeteName.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using test::schreibeDatei;
using test::TempOrdner;

std::string mal(std::string_view s, int n) {
  std::string aus;
  for (int i = 0; i < n; ++i) aus += s;
  return aus;
}

TEST(GeraeteName, KuerztNachZeichenNieInEinem) {
  const std::string e_akut = "e\xcc\x81";  // e + combining acute: one character, three bytes
  EXPECT_EQ(GeraeteName::ersteZeichen(mal("a", 70), 64), mal("a", 64));
  EXPECT_EQ(GeraeteName::ersteZeichen(mal("ü", 70), 64), mal("ü", 64));
  EXPECT_EQ(GeraeteName::ersteZeichen(mal(e_akut, 3), 2), mal(e_akut, 2));
  EXPECT_EQ(GeraeteName::ersteZeichen("kurz", 64), "kurz");
  // The flag is two code points and eight bytes but one character, hence 3 + 1 = 4.
  EXPECT_EQ(GeraeteName::zeichenAnzahl(mal(e_akut, 3) + "🇩🇪"), 4u);
  EXPECT_EQ(GeraeteName::ersteZeichen("a\xff", 5), "a\xef\xbf\xbd");  // never passes on broken bytes
}

TEST(GeraeteName, FirmenNameHatHoechstens64Zeichen) {
  const std::string login40 = mal("l", 40);
  const auto lang = GeraeteName::fuerFirma(mal("h", 80), login40);
  EXPECT_EQ(GeraeteName::zeichenAnzahl(lang), 64u);
  // The login is cut to 30 first; with " (" and ")" that takes 33 of the 64 characters, leaving 31
  // for the computer name.
  EXPECT_EQ(lang, mal("h", 64 - 33) + " (" + mal("l", 30) + ")");
  EXPECT_EQ(GeraeteName::fuerFirma("Empfang", "anna"), "Empfang (anna)");
  EXPECT_EQ(GeraeteName::fuerFirma("", "anna"), "Computer (anna)");
  EXPECT_EQ(GeraeteName::fuerKopplung(mal("x", 70)), mal("x", 64));
}

TEST(GeraeteName, RechnerNameAusMachineInfoSonstHostname) {
  TempOrdner t;
  char host[256] = {};
  // One byte less than the buffer keeps the final zero, since a truncated name need not be
  // terminated.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  struct Fall {
    const char* inhalt;
    std::string erwartet;
  };
  // The value may be in double quotes, in single quotes or backslash-escaped. An empty value, a
  // missing key and a missing file all fall back to the host name.
  const Fall faelle[] = {
      {"PRETTY_HOSTNAME=\"Empfang 2\"\nCHASSIS=desktop\n", "Empfang 2"},
      {"CHASSIS=desktop\nPRETTY_HOSTNAME='Jörgs Rechner'\n", "Jörgs Rechner"},
      {"PRETTY_HOSTNAME=Lager\\ Nord\n", "Lager Nord"},
      {"PRETTY_HOSTNAME=\n", host},
      {"", host},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.inhalt);
    schreibeDatei(t / "machine-info", f.inhalt);
    EXPECT_EQ(GeraeteName::rechnerName(t / "machine-info"), f.erwartet);
  }
  EXPECT_EQ(GeraeteName::rechnerName(t / "fehlt"), host);
}

// The name depends on the machine, so only its form is checked.
TEST(GeraeteName, LoginNameAusDerPasswortdatenbank) {
  const auto name = GeraeteName::loginName();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('/'), std::string::npos);
}

}  // namespace
}  // namespace pontivo
