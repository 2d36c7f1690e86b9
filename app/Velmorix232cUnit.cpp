/*
 * Builds the main window and carries data between its controls and the measurement cycle. The
 * cycle calls back through its view interface: ShowTick sets the clock text and PutReply puts a
 * reply into Edit1. A change of Edit1 leads to Edit1Change, which decodes the text through the
 * cycle, then redraws the value panels and the trend chart. The cycle has to exist before the
 * controls, because Timer1 points into it.
 */
#include "app/Velmorix232cUnit.h"

#include <QGuiApplication>
#include <QScreen>
#include <utility>

#include "export/Export.h"
#include "platform/gui/Application.h"
#include "platform/gui/TextBoxRepaint.h"
#include "probe/decode/ReplyDecoding.h"
#include "render/TrendChart.h"
#include "render/ValuePanel.h"
#include "sample/history/RecData.h"

namespace vx {
namespace {

QFont TahomaFont(int pixelSize, bool boldItalic = false) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(pixelSize);
  font.setBold(boldItalic);
  font.setItalic(boldItalic);
  return font;
}

// Hands the control back in its own type, so that making and placing it stay one expression.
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

// Moves the transaction out of the form's environment, so env_ no longer holds it once the cycle
// is made. With none set, the cycle's transaction stays empty too and the channel's own is used.
TCycleEnvironment CycleEnvironmentOf(TFormEnvironment& form) {
  TCycleEnvironment cycle;
  cycle.Clock = form.Clock;
  cycle.Channel = form.Channel;
  if (form.Transaction) {
    cycle.Transaction = [transaction = std::move(form.Transaction)] {
      return TPollResult::OfText(transaction());
    };
  }
  cycle.Samples = form.Samples;
  // As an error raised in the window's own handler: the toolkit's standard handling.
  cycle.OnError = [](const std::exception& error) { TApplication::HandleException(error); };
  return cycle;
}

}  // namespace

// env_ is declared before cycle_, so it is already filled when CycleEnvironmentOf reads it;
// swapping the two members would break this.
TForm2::TForm2(TFormEnvironment environment, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      env_(std::move(environment)),
      cycle_(std::make_unique<TMeasurementCycle>(CycleEnvironmentOf(env_))) {
  cycle_->SetView(this);
  CreateControls();
  FormCreate();
}

// The body runs before the members and the child controls are destroyed, so the cycle finishes
// while the view it was given is still whole.
TForm2::~TForm2() {
  FormDestroy();
}

void TForm2::CreateControls() {
  setWindowTitle(env_.Caption);
  setFixedSize(873, 498);
  setFont(TahomaFont(11));

  Edit1 = TextBox(this, 89, 39, 257, 21);
  // Set before textChanged is connected, so this placeholder is not decoded.
  Edit1->setText(QStringLiteral("Edit1"));
  Label1 = UnitLabel(this, QStringLiteral("%RH"), 423, 66);
  Label2 = UnitLabel(this, QStringLiteral("°C"), 423, 209);
  Label3 = UnitLabel(this, QStringLiteral("°CDP"), 423, 353);
  Timer1 = &cycle_->Timer();  // the cycle's 500 ms tick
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
  // Each call links one neighbouring pair: i = 1 puts Button5 after Edit1, i = 2 puts Edit2 after
  // Button5.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  Edit1->setFocus();

  // A reply sets the four info boxes again, mostly to the texts they show already.
  connect(Edit1, &QLineEdit::textChanged, this,
          Guarded(RepaintChangedTextBoxesOnly({Edit3, Edit4, Edit5, Edit6},
                                              [this] { Edit1Change(); })));
  connect(Button5, &QPushButton::clicked, this, Guarded([this] { Button5Click(); }));
  connect(Button6, &QPushButton::clicked, this, Guarded([this] { Button6Click(); }));
  connect(Button7, &QPushButton::clicked, this, Guarded([this] { Button7Click(); }));
}

void TForm2::showEvent(QShowEvent* event) {
  // Only the first show centres the window; hiding and showing it again leaves it where the user
  // moved it.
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
  // Nothing here redraws afterwards, so the chart keeps its first drawing until Edit1Change or
  // DrawRecDataAry runs again.
  cycle_->InitHistory();
}

void TForm2::FormDestroy() {
  cycle_->Finish();
}

// The timer's state decides between start and stop; no separate flag is kept. Emptying Edit1
// before Start redraws the panels from an empty reply, unless it was empty already, as setText
// then signals no change. Stopping leaves Edit1 alone and clears the clock.
void TForm2::Button5Click() {
  if (!Timer1->isActive()) {
    Button5->setText(QStringLiteral("計測終了"));
    Edit1->setText(QString());
    cycle_->Start();
  } else {
    cycle_->Stop();
    Button5->setText(QStringLiteral("計測開始"));
    Edit2->setText(QString());
  }
}

void TForm2::Timer1Timer() {
  cycle_->Tick();
}

void TForm2::ShowTick(TDateTime now) {
  // The clock shows seconds and ticks twice a second: every other tick sets the same text.
  SetChangedText(*Edit2, FormatDateTime(u"yy/mm/dd hh:mm:ss", now, env_.Settings));
}

void TForm2::UpdateCaption(const QString& res) {
  cycle_->HandOver(TPollResult::OfText(res));
}

// setText signals nothing when the text stays the same, so a repeated reply needs the direct call.
// An empty reply after an empty one takes the other branch and decodes nothing.
void TForm2::PutReply(const QString& res) {
  // A steady room sends the same line twice: decode it again so its tick keeps the values.
  if (Edit1->text() == res && !res.isEmpty()) {
    Edit1Change();
  } else {
    Edit1->setText(res);
    Edit1->setCursorPosition(0);
  }
}

// Also runs while the user types in Edit1, since textChanged does not tell typing from setText.
// Without info fields the four boxes keep their former texts, yet panels and chart are drawn
// again.
void TForm2::Edit1Change() {
  const TDecodedReply decoded = cycle_->Decode(Edit1->text());
  if (decoded.HasInfo) {
    for (auto [box, text] :
         {std::pair{Edit3, &decoded.InfoField23}, std::pair{Edit4, &decoded.InfoField22},
          std::pair{Edit5, &decoded.InfoField17}, std::pair{Edit6, &decoded.InfoField16}}) {
      SetChangedText(*box, *text);  // mostly the texts they show already
      box->setCursorPosition(0);    // show a long text from its start
    }
  }
  // Text refers into decoded, so a TReadout must not outlive this call.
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
  // After Decode, so that the chart shows the history as the decoding left it.
  DrawRecDataAry();
}

void TForm2::DrawRecDataAry() {
  TProbeChannel& probe = cycle_->Channel();
  DrawTrendChart(Image4->Canvas(), Image4->width(), Image4->height(), probe.History(),
                 probe.Index(), LocalNow(), env_.Settings);
  Image4->update();
}

// Saves the chart as last drawn, without drawing it anew, whereas Button7Click reads the history
// itself.
void TForm2::Button6Click() {
  SaveSnapshot(env_.OutputFolder, Image4->Bitmap(), LocalNow());
}

void TForm2::Button7Click() {
  SaveCsv(env_.OutputFolder, cycle_->Channel().History(), LocalNow(), env_.Settings);
}

TDateTime TForm2::LocalNow() const {
  return cycle_->LocalNow();
}

}  // namespace vx
