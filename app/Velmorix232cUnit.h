#pragma once
// The main window: its controls, the measurement cycle and the hand-over of each poll's reply.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/HandOverGate.h"
#include "app/ReadHC2.h"
#include "sample/history/RecData.h"
#include "sample/road/SampleRoad.h"
#include "platform/format/DateTime.h"
#include "platform/format/FormatSettings.h"
#include "platform/gui/ImageBox.h"

namespace vx {

// What the window needs from outside; tests put their own clock and transaction in.
struct TFormEnvironment {
  TClock Clock = CurrentInstant;
  TFormatSettings Settings = TFormatSettings::System();
  QString OutputFolder;      // where the CSV and the snapshot go
  TTransaction Transaction;  // one poll of the probe, run on the worker's thread
  QString Caption = QStringLiteral("VelmorixHC2");
  // Where each answered poll and each closed slot is published; none: nobody listens.
  const TSampleRoad* Samples = nullptr;
};

class TForm2 : public QWidget {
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
  bool PollInFlight() const { return pollOutstanding_; }
  // Alive while the window or any of its poll workers still exists; once the window is gone,
  // a worker that is not yet deleted (one the end gave up on) keeps it alive.
  std::weak_ptr<const void> WorkersTrace() const { return gate_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void CloseOpenSlot();
  TDateTime LocalNow() const;

  TFormEnvironment env_;
  std::shared_ptr<THandOverGate> gate_;
  bool centred_ = false;
  int openSlot_ = -1;                // the slot opened by the last tick and not yet closed
  bool pollOutstanding_ = false;     // a worker of this window has not handed over yet
  bool closeAfterHandOver_ = false;  // stopped while polling: the reply still belongs to the slot

  // The UTC offset of each slot of the history when it was last stamped, for the listeners.
  TStampOffsetArray stampOffsets_{};
};

}  // namespace vx
