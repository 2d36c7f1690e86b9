#pragma once
// The main window: its controls, the measurement cycle and the hand-over of each poll's reply.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/HandOverGate.h"
#include "app/ReadHC2.h"
#include "app/history/RecData.h"
#include "platform/format/DateTime.h"
#include "platform/format/FormatSettings.h"
#include "platform/gui/ImageBox.h"

namespace vx {

class TSessionLog;
struct TRecData;

// What the window needs from outside; tests put their own clock and transaction in.
struct TFormEnvironment {
  TClock Clock = CurrentInstant;
  TFormatSettings Settings = TFormatSettings::System();
  QString OutputFolder;      // where the CSV and the snapshot go
  TTransaction Transaction;  // one poll of the probe, run on the worker's thread
  QString Caption = QStringLiteral("VelmorixHC2");
  TSessionLog* Log = nullptr;  // every slot as it is left, when logging was asked for
  // After each poll's hand-over: the reply text and the slot its decoding has filled.
  std::function<void(const QString& reply, const TRecData& slot)> PollHandedOver;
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

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void LogLeftSlot();
  TDateTime LocalNow() const;

  TFormEnvironment env_;
  std::shared_ptr<THandOverGate> gate_;
  bool centred_ = false;
  int unloggedSlot_ = -1;          // the opened slot not yet written to the session log
  bool pollOutstanding_ = false;   // a worker of this window has not handed over yet
  bool logAfterHandOver_ = false;  // stopped while polling: the reply still belongs to the slot

  // The UTC offset of each slot of the history when it was last stamped, for the session log.
  TStampOffsetArray stampOffsets_{};
};

}  // namespace vx
