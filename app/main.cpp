// The program: its command line read once, before any toolkit object exists, then the program
// that the options describe, built and run (see Program.h).

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/LogWindowLauncher.h"
#include "app/Program.h"
#include "app/ReportCommand.h"
#include "app/ShutdownSignals.h"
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
  // Before any thread exists, so that every thread inherits the block.
  vx::BlockShutdownSignals();
  // A log file on a pipe whose reader went away must fail a write, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication::setApplicationName(QStringLiteral("VelmorixHC2"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VX_VERSION));

  const vx::TResult<vx::TCommandLine> options = vx::ParseCommandLine(vx::ArgumentsOf(argc, argv));
  if (!options) return Refuse(options.Error());
  if (!options->Answer.isEmpty()) return Answer(options->Answer);
  // A report of logs written before, without a display.
  if (options->Report) return vx::RunReportCommand(*options->Report, argc, argv);
  if (const vx::TResult<void> display = vx::CheckDisplay(*options); !display) {
    return Refuse(display.Error());
  }
  // The log window alone, on logs written before.
  if (!options->ViewLog.isEmpty()) return vx::RunLogViewer(options->ViewLog, argc, argv);
  // The session log, the simulated probe, the metrics: each refused value ends here.
  vx::TResult<std::unique_ptr<vx::TProgram>> program = vx::TProgram::Build(*options);
  if (!program) return Refuse(program.Error());
  // The toolkit, the window or the run without one, the road of one sample, the end.
  return (*program)->Run(argc, argv);
}
