#include "app/ShutdownSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vx {

sigset_t ShutdownSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

void BlockShutdownSignals() {
  const sigset_t set = ShutdownSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TShutdownSignals::TShutdownSignals(QObject* parent) : QObject(parent) {
  const sigset_t set = ShutdownSet();
  fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) {
    throw std::runtime_error(std::string("The signal descriptor could not be made: ") +
                             std::strerror(errno));
  }
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TShutdownSignals::Read);
}

TShutdownSignals::~TShutdownSignals() {
  delete notifier_;  // before its descriptor is closed
  ::close(fd_);
}

void TShutdownSignals::Read() {
  signalfd_siginfo info{};
  ssize_t n;
  do {
    n = ::read(fd_, &info, sizeof info);
  } while (n < 0 && errno == EINTR);
  // A later signal (a closed terminal sends SIGHUP twice) is taken and changes nothing: the
  // bounded end goes on. The signals stay blocked, so one that comes while the end serves no
  // events waits in the descriptor, harmless.
  if (n != static_cast<ssize_t>(sizeof info) || received_ != 0) return;
  received_ = static_cast<int>(info.ssi_signo);
  emit Requested(received_);
  QCoreApplication::quit();
}

}  // namespace vx
