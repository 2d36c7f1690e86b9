/*
 * Turns the parsed rules into a running set of outputs registered with one state machine; a rule
 * that fails to parse stops this before anything is built.
 */
#include "alarms/Alarms.h"

namespace vx {

TResult<std::unique_ptr<TAlarms>> TAlarms::Create(TAlarmOptions options) {
  TResult<std::vector<TAlarmRule>> rules = ParseAlarmRules(options.Rules);
  if (!rules) return TError{rules.Error()};
  return std::unique_ptr<TAlarms>(new TAlarms(rules.Value(), std::move(options)));
}

// The machine only refers to its outputs; declared last among the members, it is destroyed before
// them.
TAlarms::TAlarms(const std::vector<TAlarmRule>& rules, TAlarmOptions options)
    : firing_(rules), journal_(std::move(options.Sink)), machine_(rules, std::move(options.Clock)) {
  machine_.AddOutput(journal_);
  machine_.AddOutput(firing_);
  if (!options.HookProgram.isEmpty()) {
    hook_ = std::make_unique<TAlarmHookRunner>(options.HookProgram, std::move(options.Hook));
    machine_.AddOutput(*hook_);
  }
  if (options.Desktop) {
    desktop_ = std::make_unique<TDesktopNotifier>();
    machine_.AddOutput(*desktop_);
  }
}

}  // namespace vx
