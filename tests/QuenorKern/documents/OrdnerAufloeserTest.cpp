/*
 * Checks how configured folders for scans and prints become real paths. Each test builds a
 * Konfiguration from two fixed in-memory sources, one managed and one of the user, and passes it
 * to an OrdnerAufloeser. Covered are the expansion of home and environment variables, date
 * subfolders, settings that give no folder, and the precedence of the managed value. The first
 * test changes the process environment and puts it back before it checks anything.
 */
#include "QuenorKern/documents/OrdnerAufloeser.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/TempOrdner.h"

namespace pontivo {
namespace {

// Returns the same dictionary on each read, so a test controls the settings without files or
// system preferences.
class FesteQuelle final : public KonfigQuelle {
 public:
  FesteQuelle(KonfigRang rang, PlistWert::Dict wurzel) : rang_(rang), wurzel_(std::move(wurzel)) {}
  KonfigRang rang() const override { return rang_; }
  KonfigLesung lesen() const override { return {wurzel_, std::nullopt}; }
  std::string beschreibung() const override { return "test"; }

 private:
  KonfigRang rang_;
  PlistWert::Dict wurzel_;
};

// The managed dictionary is empty unless a test passes one, so most callers set user values alone.
std::shared_ptr<Konfiguration> konfig(PlistWert::Dict benutzer, PlistWert::Dict verwaltet = {}) {
  return std::make_shared<Konfiguration>(Konfiguration::Quellen{
      std::make_shared<FesteQuelle>(KonfigRang::verwaltetGeraet, std::move(verwaltet)),
      std::make_shared<FesteQuelle>(KonfigRang::benutzer, std::move(benutzer))});
}

// 5 March 2026, noon UTC: March in every time zone.
const auto maerz = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + std::chrono::hours(12);

TEST(OrdnerAufloeserTest, PathExpandedWithDateSubfolderCreated) {
  test::TempOrdner heim;
  // The value is copied before HOME changes, since the pointer from getenv need not stay valid
  // after setenv.
  const char* altesHeim = std::getenv("HOME");
  std::string altes = altesHeim ? altesHeim : "";
  ::setenv("HOME", heim.pfad().c_str(), 1);
  ::setenv("PONTIVO_ABLAGE_TEST", "Belege", 1);
  // With HOME at the temporary folder, the scan path becomes Belege below it, and the date adds
  // 2026/03.
  auto k = konfig({{"Scan", PlistWert::Dict{{"Folder", "~/${PONTIVO_ABLAGE_TEST}"},
                                            {"SubfolderByDate", true}}},
                   {"Print", PlistWert::Dict{{"rechnung", PlistWert::Dict{{"Folder", "~/Rechnungen"}}}}}});
  OrdnerAufloeser aufloeser(k, false);
  // Both lookups need the changed environment. Their results are checked after it is restored,
  // because a failed ASSERT leaves the test at once and would skip the restoring.
  auto scan = aufloeser.scanOrdner(maerz);
  auto druck = aufloeser.druckOrdner("rechnung", maerz);
  ::setenv("HOME", altes.c_str(), 1);
  ::unsetenv("PONTIVO_ABLAGE_TEST");

  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->url, heim.pfad() / "Belege" / "2026" / "03");
  EXPECT_TRUE(std::filesystem::is_directory(scan->url));
  scan->freigeben();
  ASSERT_TRUE(druck);
  EXPECT_EQ(druck->url, heim.pfad() / "Rechnungen");
  // Without date subfolders nothing is created; storing then reports the missing folder.
  EXPECT_FALSE(std::filesystem::exists(druck->url));
}

TEST(OrdnerAufloeserTest, NoUsableFolder) {
  test::TempOrdner tmp;
  struct Fall {
    const char* name;
    PlistWert::Dict scan;
    bool nurLesezeichen;
  };
  // The last row names the test's own temporary folder, so the flag alone accounts for the
  // refusal.
  const Fall faelle[] = {
      {"absent", {}, false},
      {"empty text", {{"Folder", ""}}, false},
      {"not a text", {{"Folder", 7}}, false},
      {"a bookmark alone", {{"FolderBookmark", "daten"}}, false},
      {"only bookmarked folders allowed", {{"Folder", tmp.pfad().string()}}, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    OrdnerAufloeser aufloeser(konfig({{"Scan", f.scan}}), f.nurLesezeichen);
    EXPECT_FALSE(aufloeser.scanOrdner(maerz));
  }
}

TEST(OrdnerAufloeserTest, ABookmarkNeverBlocksThePathAndTheManagedPathWins) {
  test::TempOrdner tmp;
  // Both sources set a folder; the user's also carries bookmark data that is no real bookmark.
  auto k = konfig({{"Scan", PlistWert::Dict{{"Folder", (tmp / "benutzer").string()},
                                            {"FolderBookmark", "alte Lesezeichendaten"}}}},
                  {{"Scan", PlistWert::Dict{{"Folder", (tmp / "verwaltet").string()}}}});
  auto ordner = OrdnerAufloeser(k, false).scanOrdner(maerz);
  ASSERT_TRUE(ordner);
  EXPECT_EQ(ordner->url, tmp / "verwaltet");
  EXPECT_FALSE(OrdnerAufloeser::lesezeichen(tmp.pfad()));
}

}  // namespace
}  // namespace pontivo
