#pragma once
// The alarm events as diagnostic lines at warning level (standard error, or the journal with
// its level): "rh>60 firing: 65.5 %RH since 2026-12-15T03:12:00+01:00".

#include "alarms/AlarmOutput.h"
#include "platform/base/Diagnostic.h"

namespace vx {

// The line of one event, without the program's prefix.
QString AlarmJournalLine(const TAlarmEvent& event);

class TAlarmJournal final : public IAlarmOutput {
 public:
  explicit TAlarmJournal(TDiagnosticSink sink = StandardErrorSink()) : sink_(std::move(sink)) {}
  void Take(const TAlarmEvent& event) override {
    sink_(TSeverity::Warning, AlarmJournalLine(event));
  }

 private:
  TDiagnosticSink sink_;
};

}  // namespace vx
