// The program without a window (--headless): the same command line, the same composition as
// the window's run, on the core application alone (see Program.h).

#include <QCoreApplication>
#include <csignal>

#include "app/CommandLine.h"
#include "app/Program.h"
#include "app/ShutdownSignals.h"
#include "platform/base/Diagnostic.h"

namespace {

constexpr int kUsageStatus = 2;

int Refuse(const QString& why) {
  vx::WriteDiagnostic(vx::TSeverity::Error, why);
  return kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the block.
  vx::BlockShutdownSignals();
  // A log file on a pipe whose reader went away must fail a write, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication::setApplicationName(QStringLiteral("VelmorixHC2"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VX_VERSION));

  const vx::TResult<vx::TCommandLine> options = vx::ParseCommandLine(vx::ArgumentsOf(argc, argv));
  if (!options) return Refuse(options.Error());
  // velmorixhc2 sends only its runs without a window here.
  if (!options->Headless || !options->Answer.isEmpty() || options->Report ||
      !options->ViewLog.isEmpty()) {
    return Refuse(QStringLiteral("this program runs velmorixhc2 --headless only"));
  }
  vx::TResult<std::unique_ptr<vx::TProgram>> program = vx::TProgram::Build(*options);
  if (!program) return Refuse(program.Error());
  return (*program)->RunHeadless(argc, argv);
}
