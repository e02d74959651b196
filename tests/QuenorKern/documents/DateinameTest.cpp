/*
 * Covers how a document's name becomes a file name and then a free path in a folder. Cleaning
 * replaces or drops unsuitable characters, cuts the result and falls back to form name and local
 * time when nothing useful is left. Cutting respects a limit in characters and one in bytes, as
 * UTF-8 text can reach either first. The path search cuts again, to leave room for the counter and
 * extension.
 */
#include "QuenorKern/documents/Dateiname.h"

#include <gtest/gtest.h>

#include <set>

namespace pontivo {
namespace {

// 5 March 2026 14:07:09 in Berlin (13:07:09 UTC).
const auto maerz = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + std::chrono::hours(13) +
                   std::chrono::minutes(7) + std::chrono::seconds(9);

std::string mal(std::string_view s, int n) {
  std::string aus;
  for (int i = 0; i < n; ++i) aus += s;
  return aus;
}

TEST(DateinameTest, Sanitising) {
  struct Fall {
    const char* name;
    std::optional<std::string> ein;
    std::string formular;
    bool windows;
    std::string aus;
  };
  // Limits and trimming work together here. 80 ideographs are 240 bytes and are cut to 66, or 198
  // bytes, well before 100 characters. 99 letters and "...b" are cut to 100 characters, and the
  // dot then at the end goes too, leaving 99. A leading dot gets an underscore in front.
  const Fall faelle[] = {
      {"absent name", std::nullopt, "rechnung", false, "Rechnung 2026-03-05 14-07-09"},
      {"punctuation", "Rechnung 2026/001: Müller & Söhne.pdf", "rechnung", false,
       "Rechnung 2026_001_ Müller _ Söhne.pdf"},
      {"outer blanks, dots, double blanks", " ..  Angebot  .. ", "angebot", false, "_.. Angebot"},
      {"only dots and underscores", "..._", "lieferschein", false, "Lieferschein 2026-03-05 14-07-09"},
      {"tab and line break vanish", "a\tb\nc\r", "x", false, "abc"},
      {"zero-width and direction marks vanish", "a\u200Bb\u200Fc", "x", false, "abc"},
      {"decomposed accent composed", "Cafe\u0301", "x", false, "Café"},
      {"other scripts stay", "請求書 №5 Ελλάδα", "x", false, "請求書 _5 Ελλάδα"},
      {"emoji, fraction, no-break space", "a😀b½c\u00A0d", "x", false, "a_b_c_d"},
      {"150 ASCII letters", std::string(150, 'a'), "x", false, std::string(100, 'a')},
      {"80 CJK ideographs cut by bytes", mal("語", 80), "x", false, mal("語", 66)},
      {"reserved name with rule", "con.txt", "x", true, "_con.txt"},
      {"reserved name without rule", "con.txt", "x", false, "con.txt"},
      {"reserved LPT9 with rule", "Lpt9", "x", true, "_Lpt9"},
      {"COM10 is not reserved", "COM10", "x", true, "COM10"},
      {"unknown form", std::nullopt, "sonstiges", false, "Dokument 2026-03-05 14-07-09"},
      {"form key is case-sensitive", "", "Rechnung", false, "Dokument 2026-03-05 14-07-09"},
      {"order confirmation", "", "auftrag", false, "Auftragsbestätigung 2026-03-05 14-07-09"},
      // Cutting can leave only dots: the fallback is used so that storing never meets an empty name.
      {"120 dots and a letter", std::string(120, '.') + "a", "scan", false, "Scan 2026-03-05 14-07-09"},
      {"trailing dots after cut", std::string(99, 'a') + "...b", "x", false, std::string(99, 'a')},
      {"hidden file", ".bashrc", "x", false, "_.bashrc"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(Dateiname::bereinigen(f.ein, f.formular, maerz, "Europe/Berlin", f.windows), f.aus);
  }
  // Same instant as above, but the zone is UTC, so the hour is 13 instead of 14.
  EXPECT_EQ(Dateiname::bereinigen(std::nullopt, "scan", maerz, "UTC"), "Scan 2026-03-05 13-07-09");
}

TEST(DateinameTest, Cutting) {
  struct Fall {
    std::string text;
    std::size_t zeichen;
    long long bytes;
    std::string aus;
  };
  // Both limits hold at once, and trailing dots and blanks go after the cut: "ab. .cd" at 4
  // characters is "ab. " and ends as "ab". Cutting stops at the first character that doesn't fit,
  // so "😀x" with 3 bytes gives nothing, not "x". A byte limit of zero or less gives an empty text.
  const Fall faelle[] = {
      {"abcdef", 3, 100, "abc"},
      {"abcdef", 100, 4, "abcd"},
      {"ab. .cd", 4, 100, "ab"},
      {"äöü", 10, 5, "äö"},       // a scalar is never split
      {"語語", 10, 5, "語"},
      {"😀x", 10, 3, ""},
      {"abc", 10, 0, ""},
      {"abc", 10, -3, ""},
      {"e\u0301e\u0301", 3, 100, "e\u0301e"},  // a combining sequence may be cut
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.text);
    EXPECT_EQ(Dateiname::kuerzen(f.text, f.zeichen, f.bytes), f.aus);
  }
  EXPECT_EQ(Dateiname::trimEnde("a. . ."), "a");
  EXPECT_EQ(Dateiname::trimEnde(". ."), "");
  EXPECT_EQ(Dateiname::reserviert().size(), 22u);
}

TEST(DateinameTest, FreePathCountsUpAndCutsTheName) {
  std::set<std::filesystem::path> belegt{"/o/Rechnung 1.pdf", "/o/Rechnung 1 (2).pdf"};
  // Holds belegt by reference, so the new set assigned further down takes effect here.
  auto existiert = [&](const std::filesystem::path& p) { return belegt.contains(p); };
  EXPECT_EQ(Dateiname::freierPfad("/o", "Rechnung 1", ".pdf", existiert), "/o/Rechnung 1 (3).pdf");
  EXPECT_EQ(Dateiname::freierPfad("/o", "Neu", ".pdf", existiert), "/o/Neu.pdf");

  // 150 three-byte characters: 78 fit the first try (budget 236), 77 the try with " (2)".
  const std::string lang = mal("語", 150);
  belegt = {"/o/" + mal("語", 78) + ".pdf"};
  // " (2)" takes 4 of the 236 bytes: 77 characters need 231 of the remaining 232, while 78 would
  // need 234.
  EXPECT_EQ(Dateiname::freierPfad("/o", lang, ".pdf", existiert), "/o/" + mal("語", 77) + " (2).pdf");
  // 230 bytes would fit the budget, but the limit of 100 characters applies here as well.
  EXPECT_EQ(Dateiname::freierPfad("/o", std::string(230, 'a'), ".pdf", [](auto&) { return false; }),
            "/o/" + std::string(100, 'a') + ".pdf");

  // The search gives up when every candidate is taken, instead of counting forever.
  EXPECT_EQ(Dateiname::freierPfad("/o", "x", ".pdf", [](auto&) { return true; }), std::nullopt);
  // Trimming leaves no name at all, so there is no path even though every one is free.
  EXPECT_EQ(Dateiname::freierPfad("/o", "...", ".pdf", [](auto&) { return false; }), std::nullopt);
}

}  // namespace
}  // namespace pontivo
