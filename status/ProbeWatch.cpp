/*
 * Turns the stream of poll outcomes into messages and a caption note, both issued only when the
 * outcome differs from the previous poll's. PollAnswered compares the new outcome with the stored
 * one, picks the wording from that pair and from whether an adapter was ever opened, and hands the
 * text to Say. NoteFor depends on the new outcome and the device name alone, so the caption
 * carries no history.
 */
#include "status/ProbeWatch.h"

#include <utility>

namespace vx {

TProbeWatch::TProbeWatch(QString device, TDiagnosticSink sink, TNoteSink noteSink)
    : device_(std::move(device)), sink_(std::move(sink)), noteSink_(std::move(noteSink)) {}

QString TProbeWatch::Device() const {
  return device_.isEmpty() ? QStringLiteral("the first FTDI adapter") : device_;
}

void TProbeWatch::Say(TSeverity severity, const QString& text) const {
  // Calling an empty std::function throws std::bad_function_call, hence the test; without a sink
  // the text is dropped.
  if (sink_) sink_(severity, text);
}

QString TProbeWatch::NoteFor(TLinkOutcome outcome) const {
  switch (outcome) {
    case TLinkOutcome::Answered:
      return {};
    case TLinkOutcome::Silent:
      return QStringLiteral("the probe does not answer");
    case TLinkOutcome::NoAdapter:
      return device_.isEmpty() ? QStringLiteral("no FTDI adapter found")
                               : QStringLiteral("%1 is not there").arg(device_);
    case TLinkOutcome::PermissionDenied:
      return QStringLiteral("permission denied on %1").arg(Device());
    case TLinkOutcome::NotOpened:
      return QStringLiteral("%1 could not be opened").arg(Device());
  }
  // Reached only by a value outside the enumerators above; it yields the empty note, as Answered
  // does.
  return {};
}

void TProbeWatch::PollAnswered(const TPollAnswered& poll) {
  const TLinkOutcome now = poll.Outcome;
  // Stores the new outcome before the early return. On the first poll the old value is an empty
  // optional, which equals no outcome, so that poll gets through.
  const std::optional<TLinkOutcome> before = std::exchange(last_, now);
  if (before == now) return;  // only a change is news
  // Silent counts as opened: the adapter is there, only the probe behind it says nothing.
  const bool opened = now == TLinkOutcome::Answered || now == TLinkOutcome::Silent;
  const bool wasAway =
      before && (*before == TLinkOutcome::NoAdapter || *before == TLinkOutcome::NotOpened ||
                 *before == TLinkOutcome::PermissionDenied);
  if (!before) Say(TSeverity::Info, QStringLiteral("polling %1 every 500 ms").arg(Device()));
  switch (now) {
    case TLinkOutcome::Answered:
      // NoAdapter, Silent, Answered gives "is back, but the probe does not answer", then "answers
      // again", as wasAway looks one outcome back. A first poll that is Answered adds nothing to
      // the polling line.
      if (wasAway) {
        Say(TSeverity::Info, QStringLiteral("%1 is back; the probe answers").arg(Device()));
      } else if (before) {
        Say(TSeverity::Info, QStringLiteral("the probe on %1 answers again").arg(Device()));
      }
      break;
    case TLinkOutcome::Silent:
      Say(TSeverity::Warning,
          wasAway
              ? QStringLiteral("%1 is back, but the probe does not answer; polling goes on")
                    .arg(Device())
              : QStringLiteral("the probe on %1 does not answer; polling goes on").arg(Device()));
      break;
    case TLinkOutcome::NoAdapter:
      if (device_.isEmpty()) {
        Say(TSeverity::Warning,
            QStringLiteral("no FTDI adapter (USB vendor id 0403) was found; plug one in, name the "
                           "serial device with --port PATH, or try the simulated probe with "
                           "--simulate; polling goes on"));
      } else if (adapterSeen_) {
        Say(TSeverity::Warning,
            QStringLiteral("%1 is gone (unplugged?); polling goes on until it is back")
                .arg(device_));
      } else {
        Say(TSeverity::Warning,
            QStringLiteral("%1 is not there; polling goes on until it appears").arg(device_));
      }
      break;
    case TLinkOutcome::PermissionDenied:
      Say(TSeverity::Error,
          QStringLiteral("permission denied on %1: add your user to the group dialout (sudo "
                         "adduser $USER dialout), then log in again")
              .arg(Device()));
      break;
    case TLinkOutcome::NotOpened:
      Say(TSeverity::Warning,
          QStringLiteral("%1 could not be opened; another program may hold it (see who with "
                         "fuser); polling goes on")
              .arg(Device()));
      break;
  }
  if (opened) adapterSeen_ = true;
  // Answered sends an empty note, which replaces the earlier trouble text.
  if (noteSink_) noteSink_(NoteFor(now));
}

}  // namespace vx
