#include <gtest/gtest.h>

#include <chrono>

#include <limits>
#include <thread>

#include "QuenorKern/config/Uhr.h"
#include "fakes/FakeUhr.h"

namespace pontivo {
namespace {

using test::FakeUhr;

TEST(OdooUhr, LerntVersatzVomServer) {
  auto lokal = std::make_shared<FakeUhr>(1000);
  OdooUhr uhr(lokal);
  EXPECT_EQ(uhr.jetzt(), 1000);
  EXPECT_EQ(uhr.aktuellerVersatz(), 0);

  uhr.setzen(1300);
  EXPECT_EQ(uhr.jetzt(), 1300);
  EXPECT_EQ(uhr.aktuellerVersatz(), 300);
  lokal->setzeSekunden(1010);
  EXPECT_EQ(uhr.jetzt(), 1310);

  uhr.setzen(910);  // server behind; the new offset replaces the old one entirely
  EXPECT_EQ(uhr.aktuellerVersatz(), -100);
  EXPECT_EQ(uhr.jetzt(), 910);
}

TEST(OdooUhr, KorrekturAusserhalbDes64BitBereichsWirdIgnoriert) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  auto lokal = std::make_shared<FakeUhr>(-1000);
  OdooUhr uhr(lokal);
  uhr.setzen(50);
  uhr.setzen(max);  // max - (-1000) overflows
  EXPECT_EQ(uhr.aktuellerVersatz(), 1050);

  lokal->setzeSekunden(1000);
  uhr.setzen(min);  // min - 1000 overflows
  EXPECT_EQ(uhr.aktuellerVersatz(), 1050);
  EXPECT_EQ(uhr.jetzt(), 2050);

  // An offset that was fine when learnt saturates instead of wrapping later.
  lokal->setzeSekunden(0);
  uhr.setzen(max);
  lokal->setzeSekunden(5);
  EXPECT_EQ(uhr.jetzt(), max);
}

TEST(SystemUhr, LiestDieSystemuhren) {
  SystemUhr uhr;
  // time() reads the coarse clock, which may lag a tick behind; compare with the precise one.
  const auto sekunden = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const auto vorher = sekunden();
  const auto pc = uhr.pcZeit();
  EXPECT_GE(pc, vorher);
  EXPECT_LE(pc, sekunden());
  const auto a = uhr.monotonMs();
  const auto b = uhr.monotonMs();
  EXPECT_LE(a, b);
  EXPECT_LE(uhr.monoton(), uhr.monotonMs() / 1000);
}

TEST(SystemUhr, WarteEndetBeiStopp) {
  SystemUhr uhr;
  EXPECT_TRUE(uhr.warte(std::chrono::milliseconds(1), {}));

  std::stop_source vorher;
  vorher.request_stop();
  EXPECT_FALSE(uhr.warte(std::chrono::hours(1), vorher.get_token()));

  // A stop during a long wait ends it; the test would hang otherwise.
  std::stop_source waehrend;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    waehrend.request_stop();
  });
  EXPECT_FALSE(uhr.warte(std::chrono::hours(1), waehrend.get_token()));
  stopper.join();
}

}  // namespace
}  // namespace pontivo
