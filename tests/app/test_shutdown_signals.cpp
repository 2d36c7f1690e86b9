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

TEST_P(ShutdownSignals, TheFirstSignalQuitsTheEventLoopAndRestoresTheDefaultAction) {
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
  EXPECT_FALSE(Blocked(signalNumber)) << "a second signal takes its default action";
}

INSTANTIATE_TEST_SUITE_P(EachSignal, ShutdownSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(ShutdownSignalsDeathTest, ASecondSignalDuringTheShutdownWaitEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        BlockShutdownSignals();
        TShutdownSignals shutdown;
        QObject::connect(&shutdown, &TShutdownSignals::Requested, [] {
          // The shutdown wait serves no events; only the default action can end it.
          std::raise(SIGINT);
          std::_Exit(3);
        });
        std::raise(SIGTERM);
        QCoreApplication::exec();
        std::_Exit(4);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace vx::test
