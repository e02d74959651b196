// A helper's text on its way to the log, a scan's note and a window: nothing in it can drive a
// terminal or turn the text around, and it stays short.
#include "QuenorGeraete/FremderText.h"

#include <gtest/gtest.h>

namespace pontivo {
namespace {

TEST(FremderTextTest, SteuerUndFormatzeichenKommenNichtDurch) {
  struct Fall {
    const char* name;
    std::string roh;
    std::string erwartet;
  };
  const Fall faelle[] = {
      {"plain", "Bild nicht lesbar", "Bild nicht lesbar"},
      {"letters beyond ASCII", "Sprachdaten für Français fehlen", "Sprachdaten für Français fehlen"},
      {"C0, DEL and C1 controls become blanks", "a\x1b[31mb\a\x7f\xc2\x85\xc2\x9b" "c", "a [31mb    c"},
      {"line and paragraph separators become blanks", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a b c"},
      {"format characters are left out", "\xe2\x80\xae" "cba\xe2\x80\x8b" "d\xef\xbb\xbf", "cbad"},
      {"invalid UTF-8 becomes U+FFFD", "a\xff" "b\xe2\x80", "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(fremderText(f.roh), f.erwartet);
  }
}

TEST(FremderTextTest, LangerTextWirdGekuerzt) {
  EXPECT_EQ(fremderText(std::string(maxFremderText, 'x')), std::string(maxFremderText, 'x'));
  EXPECT_EQ(fremderText(std::string(maxFremderText + 1, 'x')), std::string(maxFremderText, 'x') + "…");
  // Characters, not bytes; format characters do not count.
  std::string ae;
  for (int i = 0; i < 5; ++i) ae += "ä\xe2\x80\x8b";
  EXPECT_EQ(fremderText(ae, 5), "äääää");
  EXPECT_EQ(fremderText(ae + "x", 5), "äääää…");
}

}  // namespace
}  // namespace pontivo
