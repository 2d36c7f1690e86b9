#include "app/ProgramEnd.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "app/ReadHC2.h"

namespace vx {

int EndProgram(int status) {
  if (!HC2Busy.test(std::memory_order_acquire)) return status;
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace vx
