#pragma once
// The window's caption names what is wrong now (the link to the probe, the alarms that fire);
// the client area stays as it is.

#include <QString>
#include <QWidget>

#include "alarms/Alarms.h"

namespace vx {

class TCaption final : public IAlarmOutput {
 public:
  TCaption(QWidget& window, QString base) : window_(window), base_(std::move(base)) {}
  void Take(const TAlarmEvent& /*event*/) override { Show(); }
  void SetLinkNote(const QString& note);
  void SetAlarms(const TAlarms* alarms) { alarms_ = alarms; }

 private:
  void Show();

  QWidget& window_;
  QString base_;
  QString link_;
  const TAlarms* alarms_ = nullptr;
};

}  // namespace vx
