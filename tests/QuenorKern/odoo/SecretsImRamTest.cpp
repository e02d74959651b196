/*
 * Runs the shared conformance suite against the in-memory store, whose factory ignores the service
 * name it is given, and checks that moving a Geheimnis empties its source while copy assignment
 * yields an equal value.
 */
#include "support/SecretSpeicherKonformitaet.h"

namespace pontivo::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Ram, SecretSpeicherKonformitaet,
                         ::testing::Values(SecretSpeicherFabrik{
                             "SecretsImRam", [](const std::string&) { return std::make_unique<SecretsImRam>(); }}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Geheimnis, VerschiebenLeertDieQuelle) {
  Geheimnis a("geheim");
  Geheimnis b(std::move(a));
  EXPECT_EQ(b.offenlegen(), "geheim");
  EXPECT_TRUE(a.leer());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  Geheimnis c;
  c = b;
  EXPECT_EQ(c, b);
}

}  // namespace
}  // namespace pontivo::test
