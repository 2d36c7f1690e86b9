/*
 * Checks that TApplication suppresses a failure whose box is already open but lets a different one
 * through. A presenter installed by the test stands in for the box and raises further failures
 * from inside its own call, as an open box's event loop would.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <stdexcept>
#include <vector>

#include "platform/gui/Application.h"

namespace vx {
namespace {

TApplication& App() {
  return *dynamic_cast<TApplication*>(QCoreApplication::instance());
}

class ErrorBoxes : public ::testing::Test {
 protected:
  // The presenter captures the fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override { App().SetErrorPresenter({}); }
  std::vector<QString> shown;
};

TEST_F(ErrorBoxes, AFailureRepeatingWhileItsBoxIsOpenIsNotShownAgain) {
  App().SetErrorPresenter([this](const QString& text) {
    shown.push_back(text);
    // Only the first box raises more failures; without this return each nested box would start the
    // same again.
    if (shown.size() > 1) return;
    // The open box's event loop goes on ticking: the same failure twice more, and another.
    for (int tick = 0; tick < 2; ++tick) App().ShowException(std::runtime_error("save failed"));
    App().ShowBox(TApplication::TBoxKind::Warning, QStringLiteral("log failed"));
  });
  App().ShowException(std::runtime_error("save failed"));
  EXPECT_EQ(shown,
            (std::vector<QString>{QStringLiteral("save failed"), QStringLiteral("log failed")}));
  App().ShowException(std::runtime_error("save failed"));
  EXPECT_EQ(shown.size(), 3u) << "once its box is closed, the failure is shown again";
}

}  // namespace
}  // namespace vx
