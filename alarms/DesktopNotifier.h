#pragma once
// The alarm events as desktop notifications over the freedesktop Notifications interface:
// critical while a rule fires (a reminder renews it), replaced by a normal one when it resolves
// or is no longer watched. Calls are asynchronous: a slow or absent notification service never
// holds the user-interface thread. Without a session bus it does nothing and says nothing.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <map>
#include <optional>

#include "alarms/AlarmOutput.h"

namespace vx {

class TDesktopNotifier final : public QObject, public IAlarmOutput {
  Q_OBJECT

 public:
  explicit TDesktopNotifier(QDBusConnection connection = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
  void Take(const TAlarmEvent& event) override;
  // Whether a call still waits for its answer (tests wait for this).
  bool HasPendingCalls() const;

 private:
  struct TNotice {
    QString Summary;
    QString Body;
    bool Critical = false;
  };
  struct TRuleNotices {
    uint Id = 0;  // the notification to replace; 0: none yet
    bool Pending = false;
    std::optional<TNotice> Next;  // the latest wanted while a call is pending
  };

  void Send(const QString& rule, const TNotice& notice);

  QDBusConnection connection_;
  std::map<QString, TRuleNotices> rules_;
};

}  // namespace vx
