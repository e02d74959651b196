/*
 * Checks the parts of the signed client that work without a connection: the text form and equality
 * of OdooFehler, and the reading of the server's time from a parsed JSON answer. Both tests run
 * tables of inputs against expected values and share no state.
 */
#include <gtest/gtest.h>

#include "QuenorKern/odoo/OdooKlient.h"

namespace pontivo {
namespace {

TEST(OdooFehler, TextFormFuerLogZeilen) {
  // Quotes, backslashes and line breaks inside a message are escaped, so one error stays on one
  // log line.
  const std::vector<std::pair<OdooFehler, std::string>> faelle = {
      {OdooFehler::netz("Zeitüberschreitung"), R"(netz("Zeitüberschreitung"))"},
      {OdooFehler::netz("a \"b\" \\ c\nd"), R"(netz("a \"b\" \\ c\nd"))"},
      {OdooFehler::abgelehnt(403, "c"), R"(abgelehnt(status: 403, code: "c"))"},
      {OdooFehler::abgelehnt(404, "intern"), R"(abgelehnt(status: 404, code: "intern"))"},
      {OdooFehler::getrennt(), "getrennt"},
      {OdooFehler::zeit(), "zeit"},
      {OdooFehler::antwortUngueltig(), "antwortUngueltig"},
      {OdooFehler::abgebrochen(), "abgebrochen"},
      {OdooFehler::adresseUngueltig(), "adresseUngueltig"},
  };
  for (const auto& [fehler, text] : faelle) {
    EXPECT_EQ(fehler.text(), text);
    // what() must give the same text, so code that catches a plain std::exception logs the same
    // form.
    EXPECT_STREQ(fehler.what(), text.c_str());
  }
  EXPECT_EQ(OdooFehler::abgelehnt(403, "c"), OdooFehler::abgelehnt(403, "c"));
  // Status and code both count for equality; tests that compare errors rely on this.
  EXPECT_NE(OdooFehler::abgelehnt(403, "c"), OdooFehler::abgelehnt(401, "c"));
  EXPECT_NE(OdooFehler::abgelehnt(403, "c"), OdooFehler::abgelehnt(403, "d"));
  EXPECT_NE(OdooFehler::netz("a"), OdooFehler::netz("b"));
  EXPECT_NE(OdooFehler::getrennt(), OdooFehler::zeit());
}

TEST(OdooKlient, ServerZeit) {
  struct Fall {
    const char* json;
    std::optional<std::int64_t> zeit;
  };
  // Fractions are cut towards zero, so -5.9 gives -5. A text must be a whole decimal number with
  // an optional sign and nothing around it. Values outside the 64-bit range give nothing instead
  // of wrapping: 9223372036854775807 is accepted, one more is not.
  const std::vector<Fall> faelle = {
      {R"({"server_time":1700000123})", 1700000123},
      {R"({"server_time":1700000123.99})", 1700000123},
      {R"({"server_time":"1700000123"})", 1700000123},
      {R"({"server_time":"+1700000123"})", 1700000123},
      {R"({"server_time":"-5"})", -5},
      {R"({"server_time":-5.9})", -5},
      {R"({"server_time":"9223372036854775807"})", INT64_MAX},
      {R"({"server_time":"-9223372036854775808"})", INT64_MIN},
      {R"({"server_time":"9223372036854775808"})", std::nullopt},
      {R"({"server_time":1e300})", std::nullopt},
      {R"({"server_time":"17x"})", std::nullopt},
      {R"({"server_time":" 17"})", std::nullopt},
      {R"({"server_time":"1.5"})", std::nullopt},
      {R"({"server_time":"+"})", std::nullopt},
      {R"({"server_time":""})", std::nullopt},
      {R"({"server_time":true})", std::nullopt},
      {R"({"server_time":null})", std::nullopt},
      {R"({"zeit":1})", std::nullopt},
      {R"([1700000123])", std::nullopt},
      {R"(1700000123)", std::nullopt},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.json);
    EXPECT_EQ(OdooKlient::serverZeit(JSONWert::parse(f.json)), f.zeit);
  }
  // With no JSON value at all there is no time either, and the call must cope with that.
  EXPECT_EQ(OdooKlient::serverZeit(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace pontivo
