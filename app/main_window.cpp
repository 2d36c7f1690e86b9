// The window program (velmorixhc2 runs it for all but --headless): the command line read once,
// before any toolkit object exists, then the program that the options describe, built and run
// (see Program.h).

#include <QCoreApplication>

#include "app/CommandLine.h"
#include "app/LogWindowLauncher.h"
#include "app/Program.h"
#include "app/ProgramStart.h"
#include "app/ReportCommand.h"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the block of the signals.
  vx::PrepareProcess(VX_VERSION);

  const vx::TResult<vx::TCommandLine> options = vx::ParseCommandLine(vx::ArgumentsOf(argc, argv));
  if (!options) return vx::Refuse(options.Error());
  if (!options->Answer.isEmpty()) return vx::Answer(options->Answer);
  // A report of logs written before, without a display.
  if (options->Report) return vx::RunReportCommand(*options->Report, argc, argv);
  if (const vx::TResult<void> display = vx::CheckDisplay(*options); !display) {
    return vx::Refuse(display.Error());
  }
  // The log window alone, on logs written before.
  if (!options->ViewLog.isEmpty()) {
    return vx::RunLogViewer(options->ViewLog, options->ViewBands, argc, argv);
  }
  // The session log, the simulated probe, the metrics: each refused value ends here.
  vx::TResult<std::unique_ptr<vx::TProgram>> program = vx::TProgram::Build(*options);
  if (!program) return vx::Refuse(program.Error());
  // The toolkit, the window or the run without one, the road of one sample, the end.
  return (*program)->Run(argc, argv);
}
