/*
 * Turns each alarm event into a short notice and sends it over the session bus without waiting for
 * the answer. One record per rule name keeps the id of its last notification, so a later notice
 * replaces the earlier one. At most one call per rule is under way: a notice that comes meanwhile
 * is parked, and the answer's handler sends it. Nothing locks the records, so events must arrive
 * on this object's thread.
 */
#include "alarms/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <algorithm>

namespace vx {
namespace {

// The urgency hint's levels: 0 low, 1 normal, 2 critical.
constexpr uchar kNormal = 1;
constexpr uchar kCritical = 2;

}  // namespace

TDesktopNotifier::TDesktopNotifier(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {}

void TDesktopNotifier::Take(const TAlarmEvent& event) {
  if (!connection_.isConnected()) return;
  const QString value = FormatAlarmValue(event.Quantity, event.Value);
  TNotice notice;
  notice.Summary = event.Name + QLatin1Char(' ') + StateWord(event.State);
  switch (event.State) {
    case TAlarmState::Firing:
    case TAlarmState::Reminder:
      notice.Critical = true;
      notice.Body = QStringLiteral("%1 since %2").arg(value, FormatIsoInstant(event.Since));
      break;
    case TAlarmState::Resolved:
      notice.Body = QStringLiteral("%1 at %2").arg(value, FormatIsoInstant(event.At));
      break;
    case TAlarmState::Unwatched:
      notice.Body = QStringLiteral("The measurement stopped at %1 while it was firing.")
                        .arg(FormatIsoInstant(event.At));
      break;
  }
  TRuleNotices& rule = rules_[event.Name];
  if (rule.Pending) {
    // Overwrites a notice already parked: if a reminder and then a resolution arrive during one
    // call, only the resolution is sent.
    rule.Next = notice;  // sent once the pending call says which notification to replace
    return;
  }
  Send(event.Name, notice);
}

bool TDesktopNotifier::HasPendingCalls() const {
  return std::any_of(rules_.begin(), rules_.end(),
                     [](const auto& entry) { return entry.second.Pending; });
}

void TDesktopNotifier::Send(const QString& rule, const TNotice& notice) {
  TRuleNotices& state = rules_[rule];
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"),
               QVariant::fromValue(notice.Critical ? kCritical : kNormal));
  // The order and types here form the call's signature. Id 0 replaces nothing, and -1 leaves the
  // display time to the service.
  call << QStringLiteral("VelmorixHC2") << state.Id << QString() << notice.Summary << notice.Body
       << QStringList() << hints << -1;
  state.Pending = true;
  // As a child of this object the watcher dies with it, so no answer reaches a destroyed notifier.
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, rule](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            TRuleNotices& state = rules_[rule];
            state.Pending = false;
            const QDBusPendingReply<uint> reply = *done;
            // No notification service: nothing to show, nothing to say.
            if (reply.isValid()) state.Id = reply.value();
            if (state.Next) {
              // Taken out before sending; left in place, the same notice would go out again after
              // every answer.
              const TNotice next = *state.Next;
              state.Next.reset();
              Send(rule, next);
            }
          });
}

}  // namespace vx
