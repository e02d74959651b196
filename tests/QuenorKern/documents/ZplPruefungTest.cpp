/*
 * Pins the verdict ZplPruefung::pruefen gives on a raw ZPL document: ok, ungueltig with a reason
 * text, or gesperrt with the command that caused it. A table covers the frame, blocked commands,
 * changed prefixes and printer settings sent outside ZPL; two further tests cover the size limit
 * and bytes that are not UTF-8. Whole Ergebnis values are compared, so a changed reason text or
 * reported command fails here as well. The tests share no state.
 */
#include "QuenorKern/documents/ZplPruefung.h"

#include <gtest/gtest.h>

namespace pontivo {
namespace {

using ZplPruefung::Ergebnis;

// Blocked commands are reported in one spelling, whatever the input looks like: "~jr" gives "~JR",
// "!  u1" gives "! U1" and "!U" gives "! U". A changed prefix shows in the report: after "^CC+"
// the text "+JUS" is the command JU with parameter S, reported as "+JU". The scan does not stop at
// ^XZ, as "^XA^XZ^N" shows, and a prefix counts inside field data too: "^FDJUMBO" passes,
// "^FDa~DGb" does not.
TEST(ZplPruefungTest, Verdicts) {
  struct Fall {
    const char* name;
    // A std::string and not a char pointer, because one row holds a NUL byte in the middle and
    // would end there.
    std::string dokument;
    Ergebnis erwartet;
  };
  const Fall faelle[] = {
      {"plain label", "^XA^FO50,50^ADN,36,20^FDHallo^FS^XZ", Ergebnis::ok()},
      {"blanks and lower-case frame", " \r\n\t^xa^fdx^fs^xz\n", Ergebnis::ok()},
      {"empty", "", Ergebnis::ungueltig("ZPL muss mit ^XA beginnen")},
      {"starts with ~XA", "~XA^XZ", Ergebnis::ungueltig("ZPL muss mit ^XA beginnen")},
      {"text before the frame", "x^XA^XZ", Ergebnis::ungueltig("ZPL muss mit ^XA beginnen")},
      {"no end", "^XA^FDx^FS", Ergebnis::ungueltig("ZPL ohne ^XZ")},
      {"configuration save", "^XA^JUS^XZ", Ergebnis::gesperrt("^JU")},
      {"reset, lower case", "^XA~jr^XZ", Ergebnis::gesperrt("~JR")},
      {"network setting", "^XA^NC1^XZ", Ergebnis::gesperrt("^NC")},
      {"bare ^N at the very end", "^XA^XZ^N", Ergebnis::gesperrt("^N")},
      {"password", "^XA^KP1234^XZ", Ergebnis::gesperrt("^KP")},
      {"stored graphic", "^XA~DGR:A.GRF,1,1,FF^XZ", Ergebnis::gesperrt("~DG")},
      {"object delete", "^XA^IDR:*.*^XZ", Ergebnis::gesperrt("^ID")},
      {"JU in field data passes", "^XA^FDJUMBO^FS^XZ", Ergebnis::ok()},
      {"~DG in field data", "^XA^FDa~DGb^FS^XZ", Ergebnis::gesperrt("~DG")},
      {"one-letter code then blank", "^XA^F ^XZ", Ergebnis::ok()},
      {"caret then at sign", "^XA^@N^XZ", Ergebnis::ok()},
      {"prefix right after prefix", "^XA^^JU^XZ", Ergebnis::gesperrt("^JU")},
      {"non-ASCII letter ends the code", "^XA^Nä^XZ", Ergebnis::gesperrt("^N")},
      {"umlaut after prefix is no code", "^XA^äJU^XZ", Ergebnis::ok()},
      // A changed prefix is followed: the new character starts commands as well.
      {"format prefix changed", "^XA^CC+\n+JUS^XZ", Ergebnis::gesperrt("+JU")},
      {"control prefix changed", "^XA~CT#\n#JR^XZ", Ergebnis::gesperrt("#JR")},
      {"format prefix changed by ~CC", "^XA~CC%%NC1^XZ", Ergebnis::gesperrt("%NC")},
      {"changed prefix, harmless", "^XA^CC+\n+FDx+FS+XZ^XZ", Ergebnis::ok()},
      {"prefix change back to default", "^XA^CC^^JUS^XZ", Ergebnis::gesperrt("^JU")},
      // Set-Get-Do changes settings without any prefix, wherever it stands.
      {"set-get-do line", "^XA^XZ\n! U1 setvar \"device.reset\" \"\"\n", Ergebnis::gesperrt("! U1")},
      {"set-get-do, indented, lower case", "^XA^XZ\r\n  !  u1 do \"device.reset\" \"\"",
       Ergebnis::gesperrt("! U1")},
      {"set-get-do without number", "^XA^XZ\n! U setvar \"x\" \"y\"", Ergebnis::gesperrt("! U")},
      {"utilities session", "^XA^XZ\n! UTILITIES\nIN-MILLIMETERS\nPRINT",
       Ergebnis::gesperrt("! UTILITIES")},
      {"set-get-do on the frame's line", "^XA^XZ! U1 setvar \"device.reset\" \"\"", Ergebnis::gesperrt("! U1")},
      {"set-get-do after a tab", "^XA^XZ\t! U1 do \"device.reset\" \"\"", Ergebnis::gesperrt("! U1")},
      {"set-get-do after a control character", std::string("^XA^XZ") + '\0' + "! U1 setvar \"a\" \"b\"",
       Ergebnis::gesperrt("! U1")},
      {"control characters inside", "^XA^XZ!\x0b\x0cU1\x01setvar \"a\" \"b\"", Ergebnis::gesperrt("! U1")},
      {"set-get-do in field data", "^XA^FDx! U1 setvar \"a\" \"b\"^FS^XZ", Ergebnis::gesperrt("! U1")},
      {"set-get-do at the very end", "^XA^XZ!U", Ergebnis::gesperrt("! U")},
      {"json form", "^XA^XZ{}{\"device.reset\":null}", Ergebnis::gesperrt("{}{\"device.reset\"")},
      {"json form with blanks", "^XA^XZ{ }\r\n{ \"ip.addr\" : \"10.0.0.9\" }", Ergebnis::gesperrt("{}{\"ip.addr\"")},
      {"json form in field data", "^XA^FD{}{\"x\":1}^FS^XZ", Ergebnis::gesperrt("{}{\"x\"")},
      {"json form, odd key", "^XA^XZ{}{\"a b\":1}", Ergebnis::gesperrt("{}{")},
      // Text that merely holds "!" or "{" passes.
      {"exclamation inside field data", "^XA^FDHallo! Unterschrift^FS^XZ", Ergebnis::ok()},
      {"exclamation line that is no set-get-do", "^XA^XZ\n! Uhr", Ergebnis::ok()},
      {"exclamation marks", "^XA^FDAchtung!!! Umzug! U-Bahn!^FS^XZ", Ergebnis::ok()},
      {"braces in field data", "^XA^FD{Preis} {}, { }; {\"id\":7}^FS^XZ", Ergebnis::ok()},
      {"json object in a QR code", "^XA^BQN,2,5^FDQA,{\"nr\":\"4711\",\"v\":{}}^FS^XZ", Ergebnis::ok()},
  };
  for (const auto& f : faelle) {
    // Names the row in the failure output; the expectation below is the same source line for the
    // whole table.
    SCOPED_TRACE(f.name);
    EXPECT_EQ(ZplPruefung::pruefen(f.dokument), f.erwartet);
  }
}

// The limit is inclusive: 262144 bytes pass, one more is refused.
TEST(ZplPruefungTest, SizeLimitComesBeforeAnythingElse) {
  std::string rahmen = "^XA^FD";
  // 6 bytes of "^XA^FD" and 3 of "^XZ" leave 262135 for the filler.
  std::string genau = rahmen + std::string(ZplPruefung::hoechstgroesse - rahmen.size() - 3, 'x') + "^XZ";
  // Ties the constant to its number; with a wrong length the next checks would miss the boundary.
  ASSERT_EQ(genau.size(), 262144u);
  EXPECT_EQ(ZplPruefung::pruefen(genau), Ergebnis::ok());
  // The extra byte stands after ^XZ, so the frame is still complete and only the size can be the
  // reason.
  EXPECT_EQ(ZplPruefung::pruefen(genau + "x"), Ergebnis::ungueltig("Rohdokument zu groß"));
  // These bytes have no ^XA either. Getting the size reason instead of the frame reason proves the
  // order of the checks.
  EXPECT_EQ(ZplPruefung::pruefen(std::string(262145, '\xff')),
            Ergebnis::ungueltig("Rohdokument zu groß"));
}

TEST(ZplPruefungTest, Latin1IsJudgedLikeUtf8) {
  // A lone 0xFC or 0xDF is not valid UTF-8 and must still pass. The literal is split after \xdf
  // because a hex escape takes every hex digit that follows and would swallow the "e".
  EXPECT_EQ(ZplPruefung::pruefen("^XA^FDM\xfc" "ller Stra\xdf" "e^FS^XZ"), Ergebnis::ok());
  // The scan must go on behind such a byte and find the command after it.
  EXPECT_EQ(ZplPruefung::pruefen("^XA^FDM\xfc" "ller~JR^FS^XZ"), Ergebnis::gesperrt("~JR"));
  EXPECT_EQ(ZplPruefung::pruefen("^XA^FDM\xc3\xbc" "ller^FS^XZ"), Ergebnis::ok());
}

}  // namespace
}  // namespace pontivo
