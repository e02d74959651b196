/*
 * Drives a pairing window with a callback that has no code for its first two calls, waits on the
 * event loop until the code appears, and then checks that the asking has stopped and that the
 * cancel button reaches its own callback.
 */
#include "SorvanePontivo/KopplungsFenster.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <atomic>

#include "QuenorKern/config/Texte.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

TEST(KopplungsFenster, ZeigtDenCodeSobaldDerAblaufIhnKenntUndFragtDannNichtMehr) {
  test::qtApp();
  Texte::setzeSprache("de");
  std::atomic<int> fragen = 0;
  int abgebrochen = 0;
  KopplungsFenster f(
      "https://odoo.example.com",
      [&]() -> std::optional<std::string> {
        // Calls 1 and 2 give nothing and call 3 gives the code, so the window has to ask
        // repeatedly.
        if (++fragen < 3) return std::nullopt;
        return "K7Q-2F";
      },
      [&] { ++abgebrochen; });
  EXPECT_EQ(f.windowTitle(), "Kopplung läuft");
  EXPECT_TRUE(f.code().isEmpty());
  EXPECT_TRUE(f.hinweis().endsWith("Code: ")) << f.hinweis().toStdString();
  ASSERT_TRUE(test::warteBis([&] { return !f.code().isEmpty(); }));
  EXPECT_EQ(f.code(), "K7Q-2F");
  EXPECT_TRUE(f.hinweis().endsWith("Code: K7Q-2F"));
  EXPECT_FALSE(f.fragtNochNachCode());
  const int danach = fragen;
  f.abbrechenKnopf()->click();
  EXPECT_EQ(abgebrochen, 1);
  EXPECT_EQ(fragen, danach);
  Texte::setzeSprache("auto");
}

}  // namespace
}  // namespace pontivo
