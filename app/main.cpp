// The program: its command line read once, before any toolkit object exists. A run without a
// window (--headless) runs here, on the core application alone; the window, the log window and
// the reports run in the window program, which this process becomes (see WindowProgram.h).

#include <QCoreApplication>

#include "app/CommandLine.h"
#include "app/Program.h"
#include "app/ProgramStart.h"
#include "app/WindowProgram.h"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the block of the signals.
  vx::PrepareProcess(VX_VERSION);

  const vx::TResult<vx::TCommandLine> options = vx::ParseCommandLine(vx::ArgumentsOf(argc, argv));
  if (!options) return vx::Refuse(options.Error());
  if (!options->Answer.isEmpty()) return vx::Answer(options->Answer);
  // A report, the log window, the main window: the window program, with the same arguments.
  if (!options->Headless || options->Report || !options->ViewLog.isEmpty()) {
    return vx::Refuse(QString::fromUtf8(vx::ExecWindowProgram(argv)));
  }
  // The session log, the simulated probe, the metrics: each refused value ends here.
  vx::TResult<std::unique_ptr<vx::TProgram>> program = vx::TProgram::Build(*options);
  if (!program) return vx::Refuse(program.Error());
  // The core application, the measurement cycle, the road of one sample, the end.
  return (*program)->RunHeadless(argc, argv);
}
