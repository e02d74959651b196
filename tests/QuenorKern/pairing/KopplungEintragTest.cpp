/*
 * Checks the record of one pairing and the keys derived from it: the id, the keyring account and
 * the short key used for file names. All three depend only on the base address and the device id,
 * so names may change without losing stored data. The JSON form must survive a round trip and
 * reject records with missing or wrongly typed fields.
 */
#include "QuenorKern/pairing/KopplungEintrag.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include "QuenorKern/config/Hex.h"

namespace pontivo {
namespace {

KopplungEintrag eintrag(std::string base, std::string id = "7") {
  return {std::move(base), std::move(id), "Rechner (anna)", std::nullopt};
}

TEST(KopplungEintrag, IdUndKonto) {
  struct Fall {
    const char* base;
    const char* konto;
  };
  const Fall faelle[] = {
      {"https://h", "h/7"},
      {"https://h:444", "h:444/7"},
      {"https://odoo.example.com", "odoo.example.com/7"},
      {"https://[::1]:8443", "[::1]:8443/7"},
      {"kein url", "kein url/7"},     // does not parse
      {"https://", "https:///7"},     // parses to no host
      {"", "/7"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.base);
    const auto e = eintrag(f.base);
    EXPECT_EQ(e.id(), std::string(f.base) + "/7");
    EXPECT_EQ(e.schluesselbundKonto(), f.konto);
    EXPECT_EQ(e.schluesselbundKonto(), e.schluesselbundKonto());
  }
}

// The hash is computed here independently, and 16 hex digits stand for its first 8 bytes.
TEST(KopplungEintrag, DateiSchluesselIstAnfangDesSha256DerId) {
  const auto e = eintrag("https://odoo.example.com", "17");
  unsigned char d[SHA256_DIGEST_LENGTH];
  const std::string id = "https://odoo.example.com/17";
  SHA256(reinterpret_cast<const unsigned char*>(id.data()), id.size(), d);
  const std::string voll = Hex::kodieren(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
  EXPECT_EQ(e.dateiSchluessel(), voll.substr(0, 16));
  EXPECT_EQ(kopplungsDateiSchluessel(id), voll.substr(0, 16));
  // Known value: a change of the algorithm would orphan every journal and outbox on disk.
  EXPECT_EQ(kopplungsDateiSchluessel("https://h/7"), "b3f0c4fc301971c3");
  EXPECT_NE(eintrag("https://h", "8").dateiSchluessel(), eintrag("https://h", "7").dateiSchluessel());
  // Neither name enters the key, so renaming a device keeps its files.
  auto mitName = eintrag("https://h", "7");
  mitName.geraetName = "anders";
  mitName.anzeigename = "Lager";
  EXPECT_EQ(mitName.dateiSchluessel(), eintrag("https://h", "7").dateiSchluessel());
}

TEST(KopplungEintrag, JSONHinUndZurueck) {
  const auto ohne = eintrag("https://h:444");
  const JSONWert j = ohne.json();
  ASSERT_NE(j.alsObjekt(), nullptr);
  // Three keys only: an unset display name is left out, not written as null.
  EXPECT_EQ(j.alsObjekt()->size(), 3u);
  EXPECT_EQ(j.alsObjekt()->count("anzeigename"), 0u);
  EXPECT_EQ(KopplungEintrag::ausJSON(j), ohne);

  auto mit = ohne;
  mit.anzeigename = "Lager";
  EXPECT_EQ(KopplungEintrag::ausJSON(mit.json()), mit);
  // Equality includes the display name, although id and account do not.
  EXPECT_NE(mit, ohne);
  EXPECT_EQ(mit.id(), ohne.id());
  EXPECT_EQ(mit.schluesselbundKonto(), ohne.schluesselbundKonto());
}

TEST(KopplungEintrag, JSONLesenFehlerfaelle) {
  using O = JSONWert::Objekt;
  // The two helpers below copy this valid record and alter a single key, so a rejection can only
  // come from that key.
  const O gut{{"base", "https://h"}, {"geraetId", "7"}, {"geraetName", "n"}};
  auto mit = [&](const char* k, JSONWert v) {
    O o = gut;
    o[k] = std::move(v);
    return JSONWert(o);
  };
  auto ohne = [&](const char* k) {
    O o = gut;
    o.erase(k);
    return JSONWert(o);
  };
  EXPECT_FALSE(KopplungEintrag::ausJSON(ohne("geraetName")));
  EXPECT_FALSE(KopplungEintrag::ausJSON(ohne("base")));
  // A number is not converted to a string, even where its digits would match.
  EXPECT_FALSE(KopplungEintrag::ausJSON(mit("geraetId", 7)));
  EXPECT_FALSE(KopplungEintrag::ausJSON(mit("anzeigename", 3)));
  EXPECT_FALSE(KopplungEintrag::ausJSON(JSONWert(JSONWert::Liste{})));
  // An explicit null reads like a missing display name, while a number there rejects the record.
  const auto nullName = KopplungEintrag::ausJSON(mit("anzeigename", nullptr));
  ASSERT_TRUE(nullName);
  EXPECT_FALSE(nullName->anzeigename);
  // Unknown keys are ignored, so a record with additional fields still loads.
  const auto fremd = KopplungEintrag::ausJSON(mit("anderes", true));
  ASSERT_TRUE(fremd);
  EXPECT_EQ(fremd->geraetId, "7");
}

}  // namespace
}  // namespace pontivo
