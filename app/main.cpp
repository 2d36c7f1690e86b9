// The program: its command line read once, before any toolkit object exists. A run without a
// window (--headless) runs here, on the core application alone; the window, the log window and
// the reports run in the window program, which this process becomes (see WindowProgram.h).

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/Program.h"
#include "app/ShutdownSignals.h"
#include "app/WindowProgram.h"
#include "platform/base/Diagnostic.h"

namespace {

constexpr int kUsageStatus = 2;

int Refuse(const QString& why) {
  vx::WriteDiagnostic(vx::TSeverity::Error, why);
  return kUsageStatus;
}

int Answer(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the block (across exec as well).
  vx::BlockShutdownSignals();
  // A log file on a pipe whose reader went away must fail a write, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication::setApplicationName(QStringLiteral("VelmorixHC2"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VX_VERSION));

  const vx::TResult<vx::TCommandLine> options = vx::ParseCommandLine(vx::ArgumentsOf(argc, argv));
  if (!options) return Refuse(options.Error());
  if (!options->Answer.isEmpty()) return Answer(options->Answer);
  // A report, the log window, the main window: the window program, with the same arguments.
  if (!options->Headless || options->Report || !options->ViewLog.isEmpty()) {
    return Refuse(QString::fromUtf8(vx::ExecWindowProgram(argv)));
  }
  // The session log, the simulated probe, the metrics: each refused value ends here.
  vx::TResult<std::unique_ptr<vx::TProgram>> program = vx::TProgram::Build(*options);
  if (!program) return Refuse(program.Error());
  // The core application, the measurement cycle, the road of one sample, the end.
  return (*program)->RunHeadless(argc, argv);
}
