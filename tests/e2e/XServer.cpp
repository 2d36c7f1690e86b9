/*
 * Starts Xvfb and learns its display number through a pipe: the server writes to descriptor 3, and
 * "99" with its newline becomes ":99". A failed start throws nothing here but leaves the display
 * name empty, which callers must check.
 */
#include "tests/e2e/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "probe/sim/UniqueFd.h"

namespace vx::e2e {

TXServer::TXServer() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  TUniqueFd readEnd(fds[0]);
  TUniqueFd writeEnd(fds[1]);
  server_ = std::make_unique<TChild>(
      std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp", "-noreset"},
      OwnEnvironment(), writeEnd.get(), true);
  // While this process held a write end, a server that died early would give no end of file, and
  // the loop would run its full 10 s.
  writeEnd.reset();
  // The number arrives once the server accepts clients.
  std::string number;
  const auto deadline = Clock::now() + 10s;
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{readEnd.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  if (number.find('\n') != std::string::npos) {
    display_ = ":" + number.substr(0, number.find('\n'));
  }
}

TXServer::~TXServer() {
  if (!server_) return;
  server_->Signal(SIGTERM);
  server_->Wait(5s);
}

}  // namespace vx::e2e
