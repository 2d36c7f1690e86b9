/*
 * Drives the main form without a probe: each test builds it with MakeForm, then calls its handlers
 * or sends it events, and compares widgets, pictures and the history with fixed expectations. The
 * history (RecDataAry and RecIndex) and the HC2Busy flag live outside the form, so they are read
 * and set directly. Time is the fixture's now, which Tick moves on by kTick, so stamps can be
 * compared exactly without waiting for the real timer.
 */
#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include "app/Velmorix232cUnit.h"
#include "platform/gui/Application.h"
#include "render/TrendChart.h"
#include "render/ValuePanel.h"
#include "tests/app/FormFixture.h"

namespace vx::test {
namespace {

using MainWindow = FormFixture;

// A mouse click delivered as events, so an error escaping the handler meets the application's
// handling exactly as a user's click would.
void ClickThroughEvents(QWidget* button) {
  const QPointF at(button->width() / 2.0, button->height() / 2.0);
  const QPointF global = button->mapToGlobal(at);
  // While the button goes down it counts among the buttons held; in the release it no longer does,
  // hence NoButton there.
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // sendEvent delivers at once, so the click handler has run by the time the release returns and
  // the caller can check its effects straight away.
  QApplication::sendEvent(button, &press);
  QApplication::sendEvent(button, &release);
}

TEST_F(MainWindow, StartUpDrawsOnTheLoadStateThenInitialisesTheHistory) {
  // The chart of the first drawing is the one of the all-zero history at slot 0.
  TRecDataArray loadState{};
  QImage expectedChart(338, 424, QImage::Format_RGB32);
  {
    // The scope ends the canvas before the image is compared.
    TCanvas canvas(expectedChart);
    DrawTrendChart(canvas, 338, 424, loadState, 0, now, TFormatSettings{});
  }
  TForm2& f = MakeForm();

  EXPECT_EQ(f.Image1->Bitmap(), PanelPicture(QStringLiteral("--.-"), kHumidityPanelColor));
  EXPECT_EQ(f.Image2->Bitmap(), PanelPicture(QStringLiteral("--.-"), kTemperaturePanelColor));
  EXPECT_EQ(f.Image3->Bitmap(), PanelPicture(QStringLiteral("--.-"), kDewPointPanelColor));
  // QImage equality also compares the pixel format, so the form's picture is brought to the format
  // of the expected one first.
  EXPECT_EQ(f.Image4->Bitmap().convertToFormat(QImage::Format_RGB32), expectedChart);
  for (QLineEdit* box : {f.Edit1, f.Edit2, f.Edit3, f.Edit4, f.Edit5, f.Edit6}) {
    EXPECT_TRUE(box->text().isEmpty());
  }
  // -1 means that no slot is open yet: the first tick moves to slot 0. The chart above was still
  // drawn for slot 0 of the zeroed history, so drawing must come before this initialisation.
  EXPECT_EQ(RecIndex, -1);
  for (const TRecData& r : RecDataAry) {
    EXPECT_EQ(r.RH, NoValue);
    EXPECT_EQ(r.Stamp, 0.0);
  }
  EXPECT_FALSE(f.Timer1->isActive());
  EXPECT_EQ(f.Timer1->interval(), 500);
}

TEST_F(MainWindow, ControlsStandWhereTheLayoutPutsThem) {
  TForm2& f = MakeForm();
  struct Place {
    QWidget* control;
    QRect rect;
    QString text;
  };
  // Rectangles are x, y, width and height inside the form. The text is compared for buttons and
  // labels only, so the empty text of the other rows is not a check.
  const Place places[] = {
      {f.Button5, {8, 8, 75, 52}, QStringLiteral("計測開始")},
      {f.Button6, {89, 8, 75, 25}, QStringLiteral("イメージ保存")},
      {f.Button7, {168, 8, 75, 25}, QStringLiteral("CSV保存")},
      {f.Edit1, {89, 39, 257, 21}, {}},
      {f.Edit3, {352, 12, 82, 21}, {}},
      {f.Edit4, {440, 12, 82, 21}, {}},
      {f.Edit5, {352, 39, 82, 21}, {}},
      {f.Edit6, {440, 39, 82, 21}, {}},
      {f.Edit2, {528, 8, 337, 53}, {}},
      {f.Image1, {8, 66, 409, 137}, {}},
      {f.Image2, {8, 209, 409, 137}, {}},
      {f.Image3, {8, 353, 409, 137}, {}},
      {f.Label1, {423, 66, 98, 39}, QStringLiteral("%RH")},
      {f.Label2, {423, 209, 98, 39}, QStringLiteral("°C")},
      {f.Label3, {423, 353, 98, 39}, QStringLiteral("°CDP")},
      {f.Image4, {527, 66, 338, 424}, {}},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.control->metaObject()->className());
    EXPECT_EQ(p.control->geometry(), p.rect);
    if (auto* button = qobject_cast<QPushButton*>(p.control)) {
      EXPECT_EQ(button->text(), p.text);
    }
    if (auto* label = qobject_cast<QLabel*>(p.control)) {
      EXPECT_EQ(label->text(), p.text);
    }
  }
  EXPECT_EQ(f.size(), QSize(873, 498));
  // Equal minimum and maximum sizes keep the user from resizing the form, which suits the fixed
  // positions above.
  EXPECT_EQ(f.minimumSize(), f.maximumSize());
  EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("VelmorixHC2"));
  EXPECT_TRUE(f.Edit2->isReadOnly());
  EXPECT_EQ(f.Edit2->alignment(), Qt::AlignCenter);
  EXPECT_EQ(f.Edit2->font().pixelSize(), 37);
  EXPECT_EQ(f.Label1->font().pixelSize(), 32);
  EXPECT_TRUE(f.Label1->font().bold() && f.Label1->font().italic());
  EXPECT_EQ(f.font().pixelSize(), 11);
}

TEST_F(MainWindow, OpensWithFocusInTheReplyBoxAndTabsInOrder) {
  TForm2& f = MakeForm();
  f.show();
  f.activateWindow();
  // Focus arrives through the event loop once the window is active, so it is awaited rather than
  // read right after show().
  ASSERT_TRUE(PumpUntil([&] { return f.focusWidget() == f.Edit1; }));
  const QWidget* order[] = {f.Edit1, f.Button5, f.Edit2,   f.Edit3,  f.Edit4,
                            f.Edit5, f.Edit6,   f.Button6, f.Button7};
  // The tab chain, as Tab walks it: every widget that takes focus by Tab, from the reply box on.
  std::vector<const QWidget*> chain;
  const QWidget* w = f.Edit1;
  // The focus chain is a ring that starts and ends at the reply box, so the test for the end comes
  // after the step; tested first, it would stop before collecting anything. Widgets that Tab skips
  // are passed over, and 20 entries bound the walk.
  do {
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != f.Edit1 && chain.size() < 20);
  EXPECT_EQ(chain, std::vector<const QWidget*>(std::begin(order), std::end(order)));
}

TEST_F(MainWindow, StartAndStopToggleTheTimerAndCaption) {
  TForm2& f = MakeForm();
  f.Button5Click();
  EXPECT_TRUE(f.Timer1->isActive());
  EXPECT_EQ(f.Button5->text(), QStringLiteral("計測終了"));
  EXPECT_EQ(changes, 0) << "the box is already empty at the first start";
  Tick();
  EXPECT_EQ(f.Edit2->text(), QStringLiteral("26/12/15 10:00:00"));

  // A made-up reply, so that a stop that keeps the text can be told from a start that clears it.
  f.Edit1->setText(QStringLiteral("{reply}"));
  f.Button5Click();
  EXPECT_FALSE(f.Timer1->isActive());
  EXPECT_EQ(f.Button5->text(), QStringLiteral("計測開始"));
  EXPECT_TRUE(f.Edit2->text().isEmpty());
  EXPECT_EQ(f.Edit1->text(), QStringLiteral("{reply}")) << "stopping keeps the reply";

  // Counted after the setText above, so only the change made by the next start is measured.
  const int before = changes;
  f.Button5Click();
  EXPECT_EQ(changes, before + 1) << "a later start empties a reply: one change";
  EXPECT_TRUE(f.Edit1->text().isEmpty());
}

TEST_F(MainWindow, TicksOpenSlotsShiftAtTheEndAndContinueAfterAPause) {
  TForm2& f = MakeForm();
  f.Button5Click();
  // From -1, 719 ticks lead to slot 718. The next one does not go on to 719: the history moves
  // down and the new tick lands in slot 599, 120 lower, with slot 600 empty again.
  for (int i = 0; i < 719; ++i) Tick();
  EXPECT_EQ(RecIndex, 718);
  EXPECT_EQ(RecDataAry[718].Stamp, now);
  Tick();
  EXPECT_EQ(RecIndex, 599);
  EXPECT_EQ(RecDataAry[599].Stamp, now);
  EXPECT_EQ(RecDataAry[600].Stamp, 0.0);

  f.Button5Click();  // stop for an hour
  now += 1.0 / 24.0;
  f.Button5Click();
  Tick();
  EXPECT_EQ(RecIndex, 600);
  // Stamps count in days, so an hour is 1/24. The pause leaves no empty slots: slot 600 follows
  // 599, and only the stamps show the gap of one hour plus one tick.
  EXPECT_NEAR(RecDataAry[600].Stamp - RecDataAry[599].Stamp, 1.0 / 24.0 + kTick, 1e-9);
}

TEST_F(MainWindow, ShutdownWaitsAboutASecondOnlyWhileAPollHoldsTheFlag) {
  MakeForm();
  QElapsedTimer t;
  t.start();
  form.reset();
  EXPECT_LT(t.elapsed(), 100);

  MakeForm();
  // Stands in for a poll in progress. Nothing clears the flag here, so the form's destruction has
  // to run out its wait.
  HC2Busy.test_and_set();
  t.restart();
  form.reset();
  // Read once, so both bounds judge the same duration; the upper one leaves room for a busy
  // machine.
  const qint64 held = t.elapsed();
  EXPECT_GE(held, 950);
  EXPECT_LT(held, 2500);
}

TEST_F(MainWindow, AnErrorInAHandlerIsShownAndTheProgramGoesOn) {
  TForm2& f = MakeForm();
  f.show();
  auto* app = static_cast<TApplication*>(QCoreApplication::instance());
  QStringList shown;
  app->SetErrorPresenter([&](const QString& text) { shown << text; });
  // The path is noted before the folder goes, to be looked for in the error text.
  const QString gone = folder.path();
  ASSERT_TRUE(folder.remove());

  ClickThroughEvents(f.Button6);  // the snapshot cannot be written into a removed folder
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].contains(gone)) << shown[0].toStdString();

  // A second click shows that the error left event handling intact: measuring still starts.
  ClickThroughEvents(f.Button5);
  EXPECT_TRUE(f.Timer1->isActive());
  // The presenter refers to the local list shown, and the application outlives this test.
  app->SetErrorPresenter(nullptr);
}

}  // namespace
}  // namespace vx::test
