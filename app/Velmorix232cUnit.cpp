#include "app/Velmorix232cUnit.h"

#include <QGuiApplication>
#include <QScreen>
#include <thread>
#include <utility>

#include "sample/history/RecData.h"
#include "export/Export.h"
#include "platform/gui/Application.h"
#include "platform/gui/TextBoxRepaint.h"
#include "probe/decode/ReplyDecoding.h"
#include "render/TrendChart.h"
#include "render/ValuePanel.h"

namespace vx {
namespace {

constexpr int kTickMs = 500;
constexpr int kShutdownWaits = 100;
constexpr auto kShutdownWaitStep = std::chrono::milliseconds(10);

QFont TahomaFont(int pixelSize, bool boldItalic = false) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(pixelSize);
  font.setBold(boldItalic);
  font.setItalic(boldItalic);
  return font;
}

template <typename T>
T* Place(T* control, int left, int top, int width, int height) {
  control->setGeometry(left, top, width, height);
  return control;
}

QLineEdit* TextBox(QWidget* parent, int left, int top, int width, int height) {
  return Place(new QLineEdit(parent), left, top, width, height);
}

QLabel* UnitLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* label = Place(new QLabel(text, parent), left, top, 98, 39);
  label->setFont(TahomaFont(32, true));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace

TForm2::TForm2(TFormEnvironment environment, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      env_(std::move(environment)),
      gate_(THandOverGate::Open(this, [this](const QString& res) { UpdateCaption(res); })) {
  CreateControls();
  FormCreate();
}

TForm2::~TForm2() {
  FormDestroy();
}

void TForm2::CreateControls() {
  setWindowTitle(env_.Caption);
  setFixedSize(873, 498);
  setFont(TahomaFont(11));

  Edit1 = TextBox(this, 89, 39, 257, 21);
  Edit1->setText(QStringLiteral("Edit1"));
  Label1 = UnitLabel(this, QStringLiteral("%RH"), 423, 66);
  Label2 = UnitLabel(this, QStringLiteral("°C"), 423, 209);
  Label3 = UnitLabel(this, QStringLiteral("°CDP"), 423, 353);
  Timer1 = new QTimer(this);
  Timer1->setInterval(kTickMs);
  Timer1->setTimerType(Qt::PreciseTimer);
  Button5 = Place(new QPushButton(QStringLiteral("計測開始"), this), 8, 8, 75, 52);
  Image1 = Place(new TImage(this), 8, 66, 409, 137);
  Image2 = Place(new TImage(this), 8, 209, 409, 137);
  Image3 = Place(new TImage(this), 8, 353, 409, 137);
  Image4 = Place(new TImage(this), 527, 66, 338, 424);
  Edit2 = TextBox(this, 528, 8, 337, 53);
  Edit2->setReadOnly(true);
  Edit2->setAlignment(Qt::AlignCenter);
  Edit2->setFont(TahomaFont(37));
  Edit3 = TextBox(this, 352, 12, 82, 21);
  Edit4 = TextBox(this, 440, 12, 82, 21);
  Edit5 = TextBox(this, 352, 39, 82, 21);
  Edit6 = TextBox(this, 440, 39, 82, 21);
  Button6 = Place(new QPushButton(QStringLiteral("イメージ保存"), this), 89, 8, 75, 25);
  Button7 = Place(new QPushButton(QStringLiteral("CSV保存"), this), 168, 8, 75, 25);

  QWidget* order[] = {Edit1, Button5, Edit2, Edit3, Edit4, Edit5, Edit6, Button6, Button7};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  Edit1->setFocus();

  // A reply sets the four info boxes again, mostly to the texts they show already.
  connect(Edit1, &QLineEdit::textChanged, this,
          Guarded(RepaintChangedTextBoxesOnly({Edit3, Edit4, Edit5, Edit6},
                                              [this] { Edit1Change(); })));
  connect(Timer1, &QTimer::timeout, this, Guarded([this] { Timer1Timer(); }));
  connect(Button5, &QPushButton::clicked, this, Guarded([this] { Button5Click(); }));
  connect(Button6, &QPushButton::clicked, this, Guarded([this] { Button6Click(); }));
  connect(Button7, &QPushButton::clicked, this, Guarded([this] { Button7Click(); }));
}

void TForm2::showEvent(QShowEvent* event) {
  if (!centred_) {
    centred_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect frame = frameGeometry();
      move(screen->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
  }
  QWidget::showEvent(event);
}

void TForm2::FormCreate() {
  // Emptying Edit1 ("Edit1" before) is a change: the first decoding and drawing happen here,
  // on the history as the program loaded it.
  for (QLineEdit* box : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6}) box->setText(QString());
  InitRecDataAry();
}

void TForm2::FormDestroy() {
  Timer1->stop();
  // A poll still out was given up by the end (see FinishPollInFlight): its slot is not closed
  // with a "no reply" the probe may never have meant.
  if (pollOutstanding_) openSlot_ = -1;
  CloseOpenSlot();
  // Hand-overs are not served during this wait; a worker still busy afterwards is abandoned.
  for (int i = 0; i < kShutdownWaits && HC2Busy.test(std::memory_order_acquire); ++i) {
    std::this_thread::sleep_for(kShutdownWaitStep);
  }
  gate_->Close();
}

void TForm2::Button5Click() {
  if (!Timer1->isActive()) {
    Timer1->start();
    Button5->setText(QStringLiteral("計測終了"));
    Edit1->setText(QString());
    if (env_.Samples != nullptr) env_.Samples->PublishMeasuringStarted();
  } else {
    Timer1->stop();
    Button5->setText(QStringLiteral("計測開始"));
    Edit2->setText(QString());
    if (pollOutstanding_) {
      closeAfterHandOver_ = true;
    } else {
      CloseOpenSlot();
    }
    if (env_.Samples != nullptr) env_.Samples->PublishMeasuringStopped();
  }
}

void TForm2::Timer1Timer() {
  CloseOpenSlot();
  closeAfterHandOver_ = false;
  const TLocalStamp now = LocalStampOf(env_.Clock());
  AdvanceRecDataAry(RecDataAry, stampOffsets_, RecIndex, now);
  openSlot_ = RecIndex;
  // The clock shows seconds and ticks twice a second: every other tick sets the same text.
  SetChangedText(*Edit2, FormatDateTime(u"yy/mm/dd hh:mm:ss", now.Local, env_.Settings));
  if (!HC2Busy.test(std::memory_order_acquire) && env_.Transaction) {
    TReadHC2::Create(gate_, env_.Transaction);
    pollOutstanding_ = true;
  }
}

void TForm2::UpdateCaption(const QString& res) {
  // A steady room sends the same line twice: decode it again so its tick keeps the values.
  if (Edit1->text() == res && !res.isEmpty()) {
    Edit1Change();
  } else {
    Edit1->setText(res);
    Edit1->setCursorPosition(0);
  }
  pollOutstanding_ = false;
  if (env_.Samples != nullptr) {
    TPollAnswered poll;
    poll.Reply = res;
    poll.HasSlot = RecIndex >= 0 && RecIndex < kRecSlots;
    if (poll.HasSlot) {
      poll.Slot = RecDataAry[static_cast<size_t>(RecIndex)];
      poll.UtcOffsetSeconds = stampOffsets_[static_cast<size_t>(RecIndex)];
    }
    env_.Samples->PublishPollAnswered(poll);
  }
  if (std::exchange(closeAfterHandOver_, false)) CloseOpenSlot();
}

void TForm2::Edit1Change() {
  // Before the first tick there is no current slot: values are shown but stored nowhere.
  TRecData* slot = RecIndex >= 0 && RecIndex < kRecSlots
                       ? &RecDataAry[static_cast<size_t>(RecIndex)]
                       : kNoSlotYet;
  const TLocalStamp now = LocalStampOf(env_.Clock());
  const TDecodedReply decoded = DecodeReply(Edit1->text(), slot, now.Local);
  if (decoded.Stamped) stampOffsets_[static_cast<size_t>(RecIndex)] = now.UtcOffsetSeconds;
  if (decoded.HasInfo) {
    for (auto [box, text] :
         {std::pair{Edit3, &decoded.InfoField23}, std::pair{Edit4, &decoded.InfoField22},
          std::pair{Edit5, &decoded.InfoField17}, std::pair{Edit6, &decoded.InfoField16}}) {
      SetChangedText(*box, *text);  // mostly the texts they show already
      box->setCursorPosition(0);    // show a long text from its start
    }
  }
  struct TReadout {
    TImage* Image;
    const QString& Text;
    QRgb Colour;
  };
  const TReadout readouts[] = {
      {Image1, decoded.RHText, kHumidityPanelColor},
      {Image2, decoded.TempText, kTemperaturePanelColor},
      {Image3, decoded.DPText, kDewPointPanelColor},
  };
  for (const TReadout& r : readouts) {
    DrawValuePanel(r.Image->Canvas(), r.Image->width(), r.Image->height(), r.Text, r.Colour);
    r.Image->update();
  }
  DrawRecDataAry();
}

void TForm2::DrawRecDataAry() {
  DrawTrendChart(Image4->Canvas(), Image4->width(), Image4->height(), RecDataAry, RecIndex,
                 LocalNow(), env_.Settings);
  Image4->update();
}

void TForm2::Button6Click() {
  SaveSnapshot(env_.OutputFolder, Image4->Bitmap(), LocalNow());
}

void TForm2::Button7Click() {
  SaveCsv(env_.OutputFolder, RecDataAry, LocalNow(), env_.Settings);
}

void TForm2::CloseOpenSlot() {
  if (openSlot_ < 0) return;
  const auto slot = static_cast<size_t>(std::exchange(openSlot_, -1));  // once, even on re-entry
  if (env_.Samples != nullptr) {
    env_.Samples->PublishSlotClosed(TSlotClosed{RecDataAry[slot], stampOffsets_[slot]});
  }
}

TDateTime TForm2::LocalNow() const {
  return LocalStampOf(env_.Clock()).Local;
}

}  // namespace vx
