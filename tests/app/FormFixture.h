#pragma once
// A main window with an injected clock and probe transaction, for driving ticks directly.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>

#include "app/Velmorix232cUnit.h"
#include "render/ValuePanel.h"
#include "sample/history/RecData.h"

namespace vx::test {

// 2026-12-15 10:00:00 local, in days since 1899-12-30.
inline constexpr TDateTime kMorning = 46371.0 + 10.0 / 24.0;
inline constexpr TDateTime kTick = 0.5 / 86400.0;

// A well-formed reply line with the three value fields as given.
inline QString Reply(const char* rh, const char* temp, const char* dp) {
  return QStringLiteral(
             "{99rdd;%1;%RH;000;=;%2;°C;000;=;Td;%3;°C;000;=;001;V1.0-0;A;B;000;1;0;0;C;D;\r")
      .arg(QLatin1String(rh), QLatin1String(temp), QLatin1String(dp));
}

// A value panel as the window draws it, for comparing with what a test's window shows.
inline QImage PanelPicture(const QString& text, QRgb color) {
  QImage image(409, 137, QImage::Format_RGB32);
  TCanvas canvas(image);
  DrawValuePanel(canvas, 409, 137, text, color);
  return image;
}

class FormFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    form.reset();
    HC2Busy.clear();
  }

  TForm2& MakeForm(TTransaction transaction = {}) {
    TFormEnvironment env;
    env.Clock = [this] { return QDateTimeFromDateTime(now); };
    env.Settings = TFormatSettings{};
    env.OutputFolder = folder.path();
    env.Transaction = std::move(transaction);
    form = std::make_unique<TForm2>(std::move(env));
    changes = 0;
    QObject::connect(form->Edit1, &QLineEdit::textChanged, [this] { ++changes; });
    return *form;
  }

  // One tick as the timer would give it, half a second after the previous one. The clock gives
  // whole milliseconds, so `now` is kept on them: then it equals the stamps the window stores.
  void Tick() {
    now = LocalStampOf(QDateTimeFromDateTime(now + kTick)).Local;
    form->Timer1Timer();
  }

  // Runs the event loop until done() holds or the time runs out.
  template <typename Pred>
  bool PumpUntil(Pred done, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > timeoutMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }

  TDateTime now = kMorning;
  QTemporaryDir folder;
  std::unique_ptr<TForm2> form;
  int changes = 0;  // change events of Edit1 since the window was made
};

}  // namespace vx::test
