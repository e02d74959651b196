/*
 * Constructing a lock object on a folder takes the lock and destroying it gives the lock back, so
 * the tests prepare the folder first and steer the lock through object lifetime. They read the
 * result and the message: a second holder is turned away, unusable folders are refused, and an
 * open one is tightened. Each case has its own temporary folder, so cases do not meet on one lock.
 */
#include "QuenorKern/config/OrdnerSperre.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using Ergebnis = OrdnerSperre::Ergebnis;

TEST(OrdnerSperre, ZweiterHalterFindetSieBesetztBisZumEnde) {
  test::TempOrdner ordner;
  const auto support = ordner / "Sorvane/Pontivo";
  auto erste = std::make_unique<OrdnerSperre>(support);
  ASSERT_EQ(erste->ergebnis(), Ergebnis::gesichert);
  EXPECT_EQ(erste->meldung(), "");
  // The lock file lies in the folder itself and names its holder.
  const std::string halter = test::leseDatei(support / OrdnerSperre::dateiName);
  // A backward search from position 0 can match only at the start, so the process id must come
  // first in the file.
  EXPECT_EQ(halter.rfind(std::to_string(::getpid()) + " auf ", 0), 0u) << halter;

  const OrdnerSperre zweite(support);
  EXPECT_EQ(zweite.ergebnis(), Ergebnis::besetzt);
  // The holder quoted in the message is the lock file's text less its last character.
  EXPECT_EQ(zweite.meldung(), "Ordner " + support.string() + " wird schon von einem anderen Prozess benutzt (" +
                                  halter.substr(0, halter.size() - 1) + "); dieser Start endet");
  erste.reset();  // as when the process ends, however it ends
  EXPECT_EQ(OrdnerSperre(support).ergebnis(), Ergebnis::gesichert);
}

TEST(OrdnerSperre, OhneBrauchbarenOrdnerUnmoeglich) {
  struct Fall {
    std::string name;
    std::function<std::filesystem::path(const test::TempOrdner&)> ordner;
  } faelle[] = {
      {"parent is a file",
       [](const test::TempOrdner& o) {
         test::schreibeDatei(o / "datei", "x");
         return o / "datei" / "Pontivo";
       }},
      {"folder is a link",
       [](const test::TempOrdner& o) {
         std::filesystem::create_directories(o / "privat");
         ::chmod((o / "privat").c_str(), 0700);
         // The target itself is private, so the link alone must cause the refusal.
         std::filesystem::create_directory_symlink(o / "privat", o / "verweis");
         return o / "verweis";
       }},
      {"lock file is a link",
       [](const test::TempOrdner& o) {
         std::filesystem::create_directories(o / "privat");
         ::chmod((o / "privat").c_str(), 0700);
         // The target does not exist, so creating the lock through the link would put a file
         // outside the folder.
         std::filesystem::create_symlink(o / "anderswo", o / "privat" / OrdnerSperre::dateiName);
         return o / "privat";
       }},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    test::TempOrdner o;
    const auto pfad = f.ordner(o);
    const OrdnerSperre s(pfad);
    EXPECT_EQ(s.ergebnis(), Ergebnis::unmoeglich);
    EXPECT_NE(s.meldung().find(pfad.string()), std::string::npos) << s.meldung();
    EXPECT_NE(s.meldung().find("ohne Sperre"), std::string::npos) << s.meldung();
  }
}

// An administrator's `mkdir -p` leaves the user's own folder 0755: it is narrowed, then locked.
TEST(OrdnerSperre, EigenerOffenerOrdnerWirdEingeengt) {
  test::TempOrdner o;
  std::filesystem::create_directories(o / "offen");
  ::chmod((o / "offen").c_str(), 0755);
  const OrdnerSperre s(o / "offen");
  EXPECT_EQ(s.ergebnis(), Ergebnis::gesichert) << s.meldung();
  struct stat st {};
  ASSERT_EQ(::stat((o / "offen").c_str(), &st), 0);
  // The mask keeps the setuid, setgid and sticky bits too, so the mode must be exactly 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace pontivo
