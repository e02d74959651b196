// SchluesselbundSecrets against a real Secret Service (gnome-keyring on a private session bus,
// started by tests/support/start-20-secrets.sh).
#include <libsecret/secret.h>

#include <cstdlib>

#include "support/SecretSpeicherKonformitaet.h"
#include "support/StationsSchluesselbund.h"
#include "support/TempOrdner.h"

namespace pontivo::test {
namespace {

std::optional<std::string> ohneDienst() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* privat = std::getenv("PONTIVO_SECRET_SERVICE");
  if (bus == nullptr || *bus == '\0' || privat == nullptr)
    return "no private Secret Service: DBUS_SESSION_BUS_ADDRESS and PONTIVO_SECRET_SERVICE are set by "
           "tests/support/start-20-secrets.sh (scripts/test sources it)";
  return std::nullopt;
}

INSTANTIATE_TEST_SUITE_P(Schluesselbund, SecretSpeicherKonformitaet,
                         ::testing::Values(SecretSpeicherFabrik{
                             "SchluesselbundSecrets",
                             [](const std::string& dienst) { return std::make_unique<SchluesselbundSecrets>(dienst); },
                             ohneDienst}),
                         [](const auto& i) { return std::string(i.param.name); });

// The items of one account as the Secret Service holds them.
std::vector<std::string> etiketten(const std::string& dienst, const std::string& konto) {
  static const SecretSchema schema = {"com.sorvane.pontivo", SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, {}}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GHashTable* attribute = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attribute, const_cast<char*>("service"), const_cast<char*>(dienst.c_str()));
  g_hash_table_insert(attribute, const_cast<char*>("account"), const_cast<char*>(konto.c_str()));
  GError* fehler = nullptr;
  GList* items = secret_password_searchv_sync(&schema, attribute, SECRET_SEARCH_ALL, nullptr, &fehler);
  g_hash_table_unref(attribute);
  if (fehler != nullptr) g_error_free(fehler);
  std::vector<std::string> aus;
  for (GList* i = items; i != nullptr; i = i->next) {
    gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(i->data));
    aus.emplace_back(label != nullptr ? label : "");
    g_free(label);
  }
  g_list_free_full(items, g_object_unref);
  return aus;
}

TEST(SchluesselbundSecrets, EinEintragMitEtikettAuchNachDemErsetzen) {
  if (const auto grund = ohneDienst()) GTEST_SKIP() << *grund;
  const std::string dienst = "com.sorvane.pontivo.test." + Pv1::zufallHex(8);
  const std::string konto = "odoo.firma.de/g1";
  SchluesselbundSecrets speicher(dienst);
  ASSERT_TRUE(speicher.schreiben(konto, Geheimnis("eins")));
  ASSERT_TRUE(speicher.schreiben(konto, Geheimnis("zwei")));
  EXPECT_EQ(etiketten(dienst, konto), std::vector<std::string>{"Pontivo (Secret) odoo.firma.de/g1"});
  speicher.loeschen(konto);
  EXPECT_TRUE(etiketten(dienst, konto).empty());
}

TEST(SchluesselbundSecrets, OhneSecretServiceKeinSpeichernUndKeinErsatz) {
  // A fresh process, so no bus connection from another test is reused.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pontivo-kein-bus", 1);
        SchluesselbundSecrets speicher("com.sorvane.pontivo.test.ohne");
        const bool geschrieben = speicher.schreiben("k", Geheimnis("s"));
        bool ohneFehlerGelesen = true;  // a store that cannot be asked must say so
        try {
          speicher.lesen("k");
        } catch (const SecretFehler&) {
          ohneFehlerGelesen = false;
        }
        speicher.loeschen("k");
        std::exit(!geschrieben && !ohneFehlerGelesen && !speicher.bereit() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// No session bus yet, then the station's Secret Service appears on it: the store tells "cannot be
// asked" (an error) from "no such secret" (nothing), and the same store object works once the
// service is there, without a restart of the process.
TEST(SchluesselbundSecrets, BusFehltErstDannKommtDerDienst) {
  if (const auto grund = StationsSchluesselbund::fehlt()) GTEST_SKIP() << *grund;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TempOrdner ordner;
        StationsSchluesselbund station(ordner.pfad());
        setenv("DBUS_SESSION_BUS_ADDRESS", station.busAdresse().c_str(), 1);
        SchluesselbundSecrets speicher("com.sorvane.pontivo.test.spaeter");
        int fehler = 0;
        try {
          speicher.lesen("odoo.example.com/1");
          fehler |= 1;  // an unreachable store must not look like a missing secret
        } catch (const SecretFehler&) {
        }
        if (speicher.bereit()) fehler |= 2;
        if (!station.starten()) {
          station.stoppen();
          std::_Exit(128);
        }
        try {
          if (speicher.lesen("odoo.example.com/1")) fehler |= 4;  // absent now, and no error
          if (!speicher.bereit()) fehler |= 8;
          if (!speicher.schreiben("odoo.example.com/1", Geheimnis("s1"))) fehler |= 16;
          const auto gelesen = speicher.lesen("odoo.example.com/1");
          if (!gelesen || gelesen->offenlegen() != "s1") fehler |= 32;
        } catch (const SecretFehler&) {
          fehler |= 64;
        }
        station.stoppen();
        std::_Exit(fehler);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pontivo::test
