#pragma once
// How many threads a reading may start: one per core this process may run on.

#include <QThread>
#include <algorithm>

namespace vx::logread {

// `asked`, or when 0 the cores of this thread's affinity (a reader under `taskset -c 0` starts
// one thread, not one per core of the machine).
inline unsigned ThreadsFor(unsigned asked) {
  return asked != 0 ? asked : static_cast<unsigned>(std::max(1, QThread::idealThreadCount()));
}

}  // namespace vx::logread
