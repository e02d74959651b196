/*
 * Raises real SIGTERM and SIGINT in the test process to check that a living SignalBruecke passes
 * them to its callback through the event loop, and that its destruction restores the earlier
 * handlers.
 */
#include "SorvanePontivo/SignalBruecke.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

std::atomic<int> altGerufen{0};
extern "C" void alterHandler(int) { altGerufen.fetch_add(1); }

TEST(SignalBruecke, TermUndIntErreichenDieEreignisschleife) {
  test::qtApp();
  struct sigaction alt {};
  // Installed before the bridge so that there is a known handler to come back to; under the
  // default action the last raise would end the test process.
  alt.sa_handler = alterHandler;
  sigemptyset(&alt.sa_mask);
  ::sigaction(SIGTERM, &alt, nullptr);
  ::sigaction(SIGINT, &alt, nullptr);
  {
    std::vector<int> empfangen;
    SignalBruecke bruecke([&](int s) { empfangen.push_back(s); });
    ::raise(SIGTERM);
    ::raise(SIGINT);
    EXPECT_TRUE(empfangen.empty()) << "the hook runs in the event loop, never in the handler";
    ASSERT_TRUE(test::warteBis([&] { return empfangen.size() == 2; }));
    EXPECT_EQ(empfangen, (std::vector<int>{SIGTERM, SIGINT}));
    EXPECT_EQ(altGerufen.load(), 0);
  }
  // Gone again: the handlers from before are back.
  ::raise(SIGTERM);
  EXPECT_EQ(altGerufen.load(), 1);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
}

}  // namespace
}  // namespace pontivo
