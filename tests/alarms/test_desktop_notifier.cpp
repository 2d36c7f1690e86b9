#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>
#include <algorithm>
#include <functional>
#include <vector>

#include "alarms/DesktopNotifier.h"

namespace vx {

// What a notification service was asked, call by call.
struct TNotifyCall {
  QString App;
  uint Replaces = 0;
  QString Summary;
  QString Body;
  QVariant Urgency;
  int Timeout = 0;
};

class TRecordingNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  std::vector<TNotifyCall> Calls;

 public slots:
  uint Notify(const QString& app, uint replaces, const QString& /*icon*/, const QString& summary,
              const QString& body, const QStringList& /*actions*/, const QVariantMap& hints,
              int timeout) {
    Calls.push_back(TNotifyCall{app, replaces, summary, body, hints.value("urgency"), timeout});
    return replaces != 0 ? replaces : nextId_++;
  }

 private:
  uint nextId_ = 41;
};

namespace {

// Bounds a wait on a loaded machine; it times nothing.
constexpr int kDeadlineMs = 30'000;

const TAlarmInstant kSince{1'797'300'720'000, 3600};  // 2026-12-15T03:12:00+01:00
const TAlarmInstant kAt{1'797'300'720'000 + 21 * 60'000, 3600};

TAlarmEvent Event(TAlarmState state, const char* name, double value) {
  return TAlarmEvent{state, QString::fromUtf8(name), TAlarmQuantity::Humidity, value, 60, kSince,
                     kAt};
}

bool SpinUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < kDeadlineMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

// A session bus of the test's own, so that no desktop of the machine is touched.
class DesktopNotifier : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // Its socket in the test's own folder: the session configuration would put it in /tmp,
    // where a killed daemon leaves it.
    daemon_.setArguments({"--session", "--nofork", "--nopidfile", "--print-address",
                          QStringLiteral("--address=unix:dir=%1").arg(socketDir_.path())});
    daemon_.start();
    ASSERT_TRUE(daemon_.waitForStarted(kDeadlineMs)) << "dbus-daemon: run scripts/install-deps";
    QElapsedTimer timer;
    timer.start();
    while (!daemon_.canReadLine() && timer.elapsed() < kDeadlineMs) daemon_.waitForReadyRead(100);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());
  }

  void TearDown() override {
    for (const char* name : {"vx-service", "vx-client"}) {
      QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }
    daemon_.terminate();
    if (!daemon_.waitForFinished(kDeadlineMs)) {
      daemon_.kill();
      daemon_.waitForFinished(kDeadlineMs);
    }
  }

  QDBusConnection Serve(TRecordingNotifications& service) {
    QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("vx-service"));
    EXPECT_TRUE(bus.isConnected());
    EXPECT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                   QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    return bus;
  }

  QDBusConnection Client() {
    QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("vx-client"));
    EXPECT_TRUE(bus.isConnected());
    return bus;
  }

  QTemporaryDir socketDir_;
  QProcess daemon_;
  QString address_;
};

TEST_F(DesktopNotifier, CriticalWhileFiringThenReplacedByANormalOne) {
  TRecordingNotifications service;
  Serve(service);
  TDesktopNotifier notifier(Client());

  // All at once, without waiting for the answer to the first: the later ones of a rule must
  // still replace the notification that answer names; the reminder, overtaken by the resolution
  // before it could be shown, is skipped.
  notifier.Take(Event(TAlarmState::Firing, "rh>60", 65.5));
  notifier.Take(Event(TAlarmState::Reminder, "rh>60", 66));
  notifier.Take(Event(TAlarmState::Firing, "t<2", 1.5));
  notifier.Take(Event(TAlarmState::Resolved, "rh>60", 45.25));
  ASSERT_TRUE(SpinUntil([&] { return service.Calls.size() >= 3 && !notifier.HasPendingCalls(); }));
  // The rule fires again and reminds: the same notification, critical again.
  notifier.Take(Event(TAlarmState::Firing, "rh>60", 70));
  ASSERT_TRUE(SpinUntil([&] { return service.Calls.size() >= 4 && !notifier.HasPendingCalls(); }));
  notifier.Take(Event(TAlarmState::Reminder, "rh>60", 71));
  ASSERT_TRUE(SpinUntil([&] { return service.Calls.size() >= 5 && !notifier.HasPendingCalls(); }));

  struct Expected {
    uint replaces;
    const char* summary;
    const char* body;
    uchar urgency;
  };
  const Expected expected[] = {
      {0, "rh>60 firing", "65.5 %RH since 2026-12-15T03:12:00+01:00", 2},
      {41, "rh>60 resolved", "45.25 %RH at 2026-12-15T03:33:00+01:00", 1},
      {41, "rh>60 firing", "70 %RH since 2026-12-15T03:12:00+01:00", 2},
      {41, "rh>60 reminder", "71 %RH since 2026-12-15T03:12:00+01:00", 2},
      {0, "t<2 firing", "1.5 %RH since 2026-12-15T03:12:00+01:00", 2},
  };
  // Calls of different rules may overtake one another; each rule keeps its order.
  std::vector<TNotifyCall> calls;
  for (const char* rule : {"rh>60", "t<2"}) {
    for (const TNotifyCall& call : service.Calls) {
      if (call.Summary.startsWith(QString::fromUtf8(rule) + ' ')) calls.push_back(call);
    }
  }
  ASSERT_EQ(calls.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].summary);
    EXPECT_EQ(calls[i].App.toStdString(), "VelmorixHC2");
    EXPECT_EQ(calls[i].Replaces, expected[i].replaces);
    EXPECT_EQ(calls[i].Summary.toStdString(), expected[i].summary);
    EXPECT_EQ(calls[i].Body.toStdString(), expected[i].body);
    // The hint's type is a byte, as the interface says.
    EXPECT_EQ(calls[i].Urgency.metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(calls[i].Urgency.value<uchar>(), expected[i].urgency);
    EXPECT_EQ(calls[i].Timeout, -1);
  }
}

TEST_F(DesktopNotifier, NoBusOrNoServiceIsNoNotificationAndNoError) {
  static std::vector<QString> messages;
  messages.clear();
  const QtMessageHandler old = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { messages.push_back(text); });
  {
    // No session bus at all.
    TDesktopNotifier nowhere(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/vx-bus"), QStringLiteral("vx-none")));
    nowhere.Take(Event(TAlarmState::Firing, "rh>60", 65.5));
    nowhere.Take(Event(TAlarmState::Resolved, "rh>60", 45));
    // A bus without a notification service: the calls fail, quietly.
    TDesktopNotifier unserved(Client());
    unserved.Take(Event(TAlarmState::Firing, "rh>60", 65.5));
    unserved.Take(Event(TAlarmState::Resolved, "rh>60", 45));
    EXPECT_FALSE(nowhere.HasPendingCalls());
    EXPECT_TRUE(SpinUntil([&] { return !unserved.HasPendingCalls(); }));
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("vx-none"));
  qInstallMessageHandler(old);
  EXPECT_EQ(messages, std::vector<QString>{});
}

}  // namespace
}  // namespace vx

#include "test_desktop_notifier.moc"
