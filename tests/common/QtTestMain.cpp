// Every test binary runs inside one application object on the offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gui/Application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  vx::TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
