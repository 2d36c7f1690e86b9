#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QTimer>
#include <csignal>

#include "app/ShutdownSignals.h"

namespace vx::test {
namespace {

bool Blocked(int signalNumber) {
  sigset_t current;
  pthread_sigmask(SIG_BLOCK, nullptr, &current);
  return sigismember(&current, signalNumber) == 1;
}

// raise() directs the signal at this thread, the one that blocked it and reads the descriptor;
// the test binary's other threads never blocked it.
class ShutdownSignals : public ::testing::TestWithParam<int> {};

TEST_P(ShutdownSignals, TheFirstSignalQuitsTheEventLoopAndTheSignalsStayWithTheDescriptor) {
  const int signalNumber = GetParam();
  BlockShutdownSignals();
  ASSERT_TRUE(Blocked(signalNumber));
  TShutdownSignals shutdown;
  int requested = 0;
  QObject::connect(&shutdown, &TShutdownSignals::Requested, [&](int number) {
    ++requested;
    EXPECT_EQ(number, signalNumber);
  });
  QTimer::singleShot(0, [signalNumber] { std::raise(signalNumber); });
  QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });  // deadline
  EXPECT_EQ(QCoreApplication::exec(), 0) << "quit as a window close does";
  EXPECT_EQ(shutdown.Received(), signalNumber);
  EXPECT_EQ(requested, 1);
  EXPECT_TRUE(Blocked(signalNumber)) << "a later signal must not take its default action";
}

INSTANTIATE_TEST_SUITE_P(EachSignal, ShutdownSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// A closed terminal sends SIGHUP twice, the second while the program is ending; a user may
// press Ctrl+C on top. Neither may cut the end short: each is read and changes nothing.
TEST(ShutdownSignalsDeathTest, LaterSignalsDuringTheEndChangeNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        BlockShutdownSignals();
        TShutdownSignals shutdown;
        int requested = 0;
        QObject::connect(&shutdown, &TShutdownSignals::Requested, [&] { ++requested; });
        std::raise(SIGHUP);
        QCoreApplication::exec();
        // The end: first without serving events, then serving them, as the program's end does.
        for (int later : {SIGHUP, SIGTERM, SIGINT}) std::raise(later);
        QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        std::raise(SIGHUP);
        std::_Exit(requested == 1 && shutdown.Received() == SIGHUP ? 5 : 6);
      },
      ::testing::ExitedWithCode(5), "");
}

}  // namespace
}  // namespace vx::test
