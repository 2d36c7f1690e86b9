#pragma once
// What a user needs to hear about the link to the probe, once per change and not on every
// tick: polling has started, the probe stopped answering or answers again, the adapter is not
// there or came back, this user may not open it. A listener on the sample road; each answered
// poll says how its transaction ended.

#include <QString>
#include <functional>
#include <optional>

#include "platform/base/Diagnostic.h"
#include "sample/road/SampleRoad.h"

namespace vx {

class TProbeWatch final : public ISampleListener {
 public:
  using TNoteSink = std::function<void(const QString& note)>;

  // device: the serial device as the user named it with --port, or empty for the first FTDI
  // adapter; noteSink (optional) gets a short text for the window's caption, empty when all is
  // well.
  TProbeWatch(QString device, TDiagnosticSink sink, TNoteSink noteSink = {});

  void PollAnswered(const TPollAnswered& poll) override;

  // The caption note for an outcome ("" when the probe answers).
  QString NoteFor(TLinkOutcome outcome) const;

 private:
  void Say(TSeverity severity, const QString& text) const;
  QString Device() const;

  QString device_;
  TDiagnosticSink sink_;
  TNoteSink noteSink_;
  std::optional<TLinkOutcome> last_;  // none before the first poll
  bool adapterSeen_ = false;          // an adapter opened at least once
};

}  // namespace vx
