/*
 * A status goes back for a normal exit only when HC2Busy is clear and, if a trace was given, that
 * trace has expired.
 */
#include "app/ProgramEnd.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "cycle/ReadHC2.h"

namespace vx {

int EndProgram(int status) {
  if (!HC2Busy.test(std::memory_order_acquire)) return status;
  std::fflush(nullptr);
  ::_exit(status);
}

int EndProgram(int status, const std::weak_ptr<const void>& workersTrace) {
  if (!workersTrace.expired()) {
    std::fflush(nullptr);
    ::_exit(status);
  }
  return EndProgram(status);
}

}  // namespace vx
