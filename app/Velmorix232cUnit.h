#pragma once
// The main window: its controls and handlers, over the measurement cycle it shows.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "cycle/MeasurementCycle.h"
#include "platform/format/DateTime.h"
#include "platform/format/FormatSettings.h"
#include "platform/gui/ImageBox.h"
#include "sample/history/RecData.h"
#include "sample/road/SampleRoad.h"

namespace vx {

// What the window needs from outside; tests put their own clock and transaction in.
struct TFormEnvironment {
  TClock Clock = CurrentInstant;
  TFormatSettings Settings = TFormatSettings::System();
  QString OutputFolder;      // where the CSV and the snapshot go
  TTransaction Transaction;  // one poll of the probe, run on the worker's thread
  // The probe measured, not owned; null: the program's first probe, polled by Transaction.
  // Given: polled by its own transaction unless Transaction is set.
  TProbeChannel* Channel = nullptr;
  QString Caption = QStringLiteral("VelmorixHC2");
  // Where each answered poll and each closed slot is published; none: nobody listens.
  const TSampleRoad* Samples = nullptr;
};

class TForm2 : public QWidget, private ICycleView {
  Q_OBJECT
 public:
  explicit TForm2(TFormEnvironment environment, QWidget* parent = nullptr);
  ~TForm2() override;

  // Controls, under their designer names; owned by the window.
  QLineEdit* Edit1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QTimer* Timer1;
  QPushButton* Button5;
  TImage* Image1;
  TImage* Image2;
  TImage* Image3;
  TImage* Image4;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QLineEdit* Edit4;
  QLineEdit* Edit5;
  QLineEdit* Edit6;
  QPushButton* Button6;
  QPushButton* Button7;

  // Event handlers; public so that tests drive them directly.
  void Edit1Change();
  void Timer1Timer();
  void FormDestroy();
  void FormCreate();
  void Button5Click();
  void Button6Click();
  void Button7Click();

  void DrawRecDataAry();

  // The hand-over of one poll's reply, on the user-interface thread.
  void UpdateCaption(const QString& res);

  // Whether a poll of this window has not handed its reply over yet.
  bool PollInFlight() const { return cycle_->PollInFlight(); }
  // Alive while the window or any of its poll workers still exists; once the window is gone,
  // a worker that is not yet deleted (one the end gave up on) keeps it alive.
  std::weak_ptr<const void> WorkersTrace() const { return cycle_->WorkersTrace(); }
  // The measurement the window shows.
  TMeasurementCycle& Cycle() { return *cycle_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  TDateTime LocalNow() const;
  // What the cycle shows through the window.
  void ShowTick(TDateTime now) override;
  void PutReply(const QString& res) override;

  TFormEnvironment env_;
  std::unique_ptr<TMeasurementCycle> cycle_;
  bool centred_ = false;
};

}  // namespace vx
