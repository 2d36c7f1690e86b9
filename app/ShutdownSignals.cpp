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
namespace {

sigset_t ShutdownSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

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
  if (n != static_cast<ssize_t>(sizeof info) || received_ != 0) return;
  received_ = static_cast<int>(info.ssi_signo);
  // The shutdown wait that follows serves no events: a second signal must end the program at
  // once, by the default action, which unblocking lets through on this thread.
  notifier_->setEnabled(false);
  const sigset_t set = ShutdownSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  emit Requested(received_);
  QCoreApplication::quit();
}

}  // namespace vx
