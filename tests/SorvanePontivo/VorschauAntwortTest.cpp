/*
 * Checks that the first answer, whether a plan or a stop, settles a VorschauAntwort for good.
 * Answers come from the same thread, from another thread or from a stop request, and warten hands
 * the outcome back.
 */
#include "SorvanePontivo/VorschauAntwort.h"

#include <gtest/gtest.h>

#include <thread>

namespace pontivo {
namespace {

TEST(VorschauAntwort, ErsteAntwortGewinnt) {
  VorschauAntwort a;
  EXPECT_FALSE(a.gegeben());
  EXPECT_TRUE(a.geben(std::vector<SeitenPlan>{{2, 90}}));
  EXPECT_FALSE(a.geben(std::nullopt));
  EXPECT_FALSE(a.geben(std::vector<SeitenPlan>{}));
  std::stop_source quelle;
  EXPECT_EQ(a.warten(quelle.get_token()), (std::vector<SeitenPlan>{{2, 90}}));
}

TEST(VorschauAntwort, WartenderFadenBekommtDieAntwortAusEinemAnderen) {
  VorschauAntwort a;
  VorschauAntwort::Plan ergebnis;
  // ergebnis is read only after both joins; either thread may run first.
  std::jthread job([&](std::stop_token s) { ergebnis = a.warten(s); });
  std::thread gui([&] { a.geben(std::vector<SeitenPlan>{{0, 0}, {2, 270}}); });
  gui.join();
  job.join();
  EXPECT_EQ(ergebnis, (std::vector<SeitenPlan>{{0, 0}, {2, 270}}));
}

TEST(VorschauAntwort, StoppBeantwortetMitNichtsUndSpaetereAntwortZaehltNicht) {
  VorschauAntwort a;
  std::stop_source quelle;
  // Starts as an engaged empty list, so the later has_value check proves that warten returned
  // nullopt.
  VorschauAntwort::Plan ergebnis = std::vector<SeitenPlan>{};
  std::thread job([&] { ergebnis = a.warten(quelle.get_token()); });
  quelle.request_stop();
  job.join();
  EXPECT_FALSE(ergebnis.has_value());
  EXPECT_TRUE(a.gegeben());
  EXPECT_FALSE(a.geben(std::vector<SeitenPlan>{{0, 0}}));
}

}  // namespace
}  // namespace pontivo
