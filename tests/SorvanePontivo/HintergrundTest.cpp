/*
 * Checks jobs run on threads of their own, with an optional follow-up delivered on the thread of
 * the context object. The second test covers the end: beenden asks running jobs to stop, waits for
 * them, and later starts are refused.
 */
#include "SorvanePontivo/Hintergrund.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

TEST(Hintergrund, ArbeitAufEigenemFadenDanachAufDemDesKontexts) {
  test::qtApp();
  QObject kontext;
  Hintergrund h(&kontext);
  QThread* arbeitsFaden = nullptr;
  QThread* danachFaden = nullptr;
  int danach = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(h.starten([&](std::stop_token) { arbeitsFaden = QThread::currentThread(); },
                          [&] {
                            danachFaden = QThread::currentThread();
                            ++danach;
                          }));
  }
  // A plain int is enough for the counter, because the follow-ups run on this same thread while it
  // waits.
  ASSERT_TRUE(test::warteBis([&] { return danach == 3; }));
  EXPECT_NE(arbeitsFaden, kontext.thread());
  EXPECT_EQ(danachFaden, kontext.thread());
  EXPECT_EQ(h.laufend(), 0u);
}

TEST(Hintergrund, BeendenStopptWartetUndNimmtNichtsMehrAn) {
  test::qtApp();
  QObject kontext;
  Hintergrund h(&kontext);
  std::mutex m;
  std::condition_variable_any cv;
  std::atomic<bool> gestoppt = false, begonnen = false;
  ASSERT_TRUE(h.starten([&](std::stop_token s) {
    begonnen = true;
    std::unique_lock l(m);
    // The predicate stays false, so only the stop request ends the wait.
    cv.wait(l, s, [] { return false; });  // waits until asked to stop
    gestoppt = true;
  }));
  // An error in a job ends neither the process nor the others.
  ASSERT_TRUE(h.starten([](std::stop_token) { throw std::runtime_error("kaputt"); }));
  ASSERT_TRUE(test::warteBis([&] { return begonnen.load(); }));
  EXPECT_GE(h.laufend(), 1u);
  h.beenden();
  // Set only after the wait ends, so seeing it here shows that beenden waited for the job.
  EXPECT_TRUE(gestoppt);
  EXPECT_EQ(h.laufend(), 0u);
  bool lief = false;
  EXPECT_FALSE(h.starten([&](std::stop_token) { lief = true; }));
  EXPECT_FALSE(lief);
}

}  // namespace
}  // namespace pontivo
