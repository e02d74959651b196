/*
 * Runs the same five checks against whatever store a SecretSpeicherFabrik builds. SetUp() first
 * asks the factory whether the store can run here, then builds one under a fresh service name.
 * Each test passes its account names through konto(), and TearDown() deletes what was registered
 * there. An account used without konto() would stay behind in a store that outlives the process.
 */
#pragma once
// One conformance suite for every SecretSpeicher. Include this header in exactly one test file of a
// test binary and instantiate it there:
//   INSTANTIATE_TEST_SUITE_P(Ram, SecretSpeicherKonformitaet, ::testing::Values(SecretSpeicherFabrik{...}));
// Each test gets a store for a service name of its own, so parallel runs never meet.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuenorKern/odoo/Pv1.h"
#include "QuenorKern/odoo/SecretSpeicher.h"

namespace pontivo::test {

struct SecretSpeicherFabrik {
  const char* name;
  std::function<std::unique_ptr<SecretSpeicher>(const std::string& dienst)> neu;
  // The reason to skip, when the store's service is missing.
  std::function<std::optional<std::string>()> fehlt = [] { return std::nullopt; };
};
// gtest finds this overload through the argument's namespace and then shows the short name instead
// of the struct's raw bytes.
inline void PrintTo(const SecretSpeicherFabrik& f, std::ostream* os) { *os << f.name; }

class SecretSpeicherKonformitaet : public ::testing::TestWithParam<SecretSpeicherFabrik> {
 protected:
  void SetUp() override {
    // GTEST_SKIP() returns from SetUp(), so the test body does not run and speicher_ stays null.
    if (const auto grund = GetParam().fehlt()) GTEST_SKIP() << *grund;
    dienst_ = "com.sorvane.pontivo.test." + Pv1::zufallHex(8);
    speicher_ = GetParam().neu(dienst_);
  }
  void TearDown() override {
    // gtest calls TearDown() after a skipped SetUp() too; then there is no store to clear.
    if (!speicher_) return;
    // Some accounts are already deleted or were never written, so this relies on loeschen()
    // accepting a missing one.
    for (const auto& konto : konten_) speicher_->loeschen(konto);
  }
  // An account that is removed again after the test.
  std::string konto(const std::string& name) {
    konten_.push_back(name);
    return name;
  }
  static std::optional<std::string> text(const std::optional<Geheimnis>& g) {
    if (!g) return std::nullopt;
    return std::string(g->offenlegen());
  }

  std::string dienst_;
  std::unique_ptr<SecretSpeicher> speicher_;
  std::vector<std::string> konten_;
};

TEST_P(SecretSpeicherKonformitaet, SchreibenErsetztDasAlteSecret) {
  const std::string k = konto("odoo.firma.de/geraet-1");
  EXPECT_TRUE(speicher_->schreiben(k, Geheimnis("erstes")));
  EXPECT_EQ(text(speicher_->lesen(k)), "erstes");
  // A store that added a second item under k could return the old value here or keep one item
  // after the delete below.
  EXPECT_TRUE(speicher_->schreiben(k, Geheimnis("zweites")));
  EXPECT_EQ(text(speicher_->lesen(k)), "zweites");
  speicher_->loeschen(k);
  EXPECT_EQ(text(speicher_->lesen(k)), std::nullopt) << "one delete removes the only item";
}

TEST_P(SecretSpeicherKonformitaet, FehlendesKontoGibtNichtsUndLoeschenSchadetNicht) {
  const std::string k = konto("odoo.firma.de:8443/fehlt");
  EXPECT_EQ(text(speicher_->lesen(k)), std::nullopt);
  speicher_->loeschen(k);
  EXPECT_EQ(text(speicher_->lesen(k)), std::nullopt);
}

TEST_P(SecretSpeicherKonformitaet, NichtAsciiBleibtUnveraendert) {
  const std::string k = konto("bücher.example/g-ß");
  const std::string secret = "Schlüssel-ß-€-😀 \"mit\" Zeichen\t";
  EXPECT_TRUE(speicher_->schreiben(k, Geheimnis(secret)));
  EXPECT_EQ(text(speicher_->lesen(k)), secret);
}

TEST_P(SecretSpeicherKonformitaet, ZweiGeraeteIdsSindZweiEintraege) {
  // The two accounts differ only after the slash, so a store keyed on the host alone fails.
  const std::string a = konto("odoo.firma.de/g1");
  const std::string b = konto("odoo.firma.de/g2");
  EXPECT_TRUE(speicher_->schreiben(a, Geheimnis("a")));
  EXPECT_TRUE(speicher_->schreiben(b, Geheimnis("b")));
  EXPECT_EQ(text(speicher_->lesen(a)), "a");
  EXPECT_EQ(text(speicher_->lesen(b)), "b");
  speicher_->loeschen(a);
  EXPECT_EQ(text(speicher_->lesen(a)), std::nullopt);
  EXPECT_EQ(text(speicher_->lesen(b)), "b");
}

TEST_P(SecretSpeicherKonformitaet, AndererDienstSiehtNichts) {
  const std::string k = konto("odoo.firma.de/g1");
  EXPECT_TRUE(speicher_->schreiben(k, Geheimnis("nur hier")));
  // The other name begins with all of dienst_, so a store matching services by prefix is caught
  // too.
  auto anderer = GetParam().neu(dienst_ + ".anderer");
  EXPECT_EQ(text(anderer->lesen(k)), std::nullopt);
  anderer->loeschen(k);
  EXPECT_EQ(text(speicher_->lesen(k)), "nur hier");
}

}  // namespace pontivo::test
