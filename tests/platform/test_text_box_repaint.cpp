// Text boxes set by a handler are repainted when their look changed, and only then.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <map>
#include <stdexcept>

#include "platform/gui/TextBoxRepaint.h"

namespace vx {
namespace {

class TPaintCounter : public QObject {
 public:
  std::map<QObject*, int> paints;
  // Counts per watched widget and lets the paint go on. A box that was not painted has no entry,
  // and reading it with [] gives 0.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints[watched];
    return false;
  }
};

class TextBoxRepaint : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(300, 60);
    // The keyboard focus is elsewhere, as in the window, where the reply box has it.
    focus_ = new QLineEdit(&window_);
    focus_->setGeometry(0, 30, 82, 21);
    // A line edit with the focus repaints for its blinking cursor, which would add paints that no
    // handler caused.
    focus_->setFocus();
    a_ = new QLineEdit(QStringLiteral("SIM 0001"), &window_);
    a_->setGeometry(0, 0, 82, 21);
    // Far too long for 82 pixels, so what the box shows depends on the cursor position as well as
    // on the text.
    b_ = new QLineEdit(QStringLiteral("Velmorix simulated probe, a long descriptive text"),
                       &window_);
    b_->setGeometry(100, 0, 82, 21);
    for (QLineEdit* box : {a_, b_}) {
      // Puts the cursor where SetAgain leaves it, so that setting the same text again ends in the
      // same look.
      box->setCursorPosition(0);
      box->installEventFilter(&counter_);
    }
    window_.show();
    Settle();
    counter_.paints.clear();
  }

  void Settle() {
    // Runs the full 100 ms even after a paint, because some tests must show that no paint comes.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  // Runs `handler` as the reply box's change handler runs it, then lets the window repaint.
  void Run(const std::function<void()>& handler) {
    // The call returns a wrapped handler and nothing has run yet; held() runs it.
    const auto held = RepaintChangedTextBoxesOnly({a_, b_}, handler);
    // A std::runtime_error that comes out of the handler stops here, so the test can still look at
    // the boxes.
    try {
      held();
    } catch (const std::runtime_error&) {
    }
    Settle();
  }

  // As their parent, the window owns the three line edits, so the fixture does not delete them.
  QWidget window_;
  QLineEdit* a_ = nullptr;
  QLineEdit* b_ = nullptr;
  QLineEdit* focus_ = nullptr;
  TPaintCounter counter_;
};

// As each reply does: the same text again, shown from its start.
void SetAgain(QLineEdit* box) {
  // setText moves the cursor to the end, even for the same text, so it has to be set back to the
  // start afterwards.
  box->setText(box->text());
  box->setCursorPosition(0);
}

TEST_F(TextBoxRepaint, TheSameTextShownTheSameWayRepaintsNothing) {
  Run([&] {
    SetAgain(a_);
    SetAgain(b_);
  });
  EXPECT_EQ(counter_.paints[a_], 0);
  EXPECT_EQ(counter_.paints[b_], 0);
  // Updates must be on again after the handler, or later changes would not be painted either.
  EXPECT_TRUE(a_->updatesEnabled());
  EXPECT_TRUE(b_->updatesEnabled());
}

TEST_F(TextBoxRepaint, AChangedBoxIsRepaintedTheOthersNot) {
  struct TCase {
    const char* name;
    std::function<void(QLineEdit*)> change;
  };
  // The second case leaves the text alone and differs just in the cursor, the third in the
  // selection: comparing texts would miss both.
  const TCase cases[] = {
      {"new text",
       [](QLineEdit* box) {
         box->setText(QStringLiteral("SIM 0002"));
         box->setCursorPosition(0);
       }},
      {"cursor left at the end", [](QLineEdit* box) { box->setText(box->text()); }},
      {"selection", [](QLineEdit* box) { box->setSelection(0, 3); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    counter_.paints.clear();
    Run([&] {
      SetAgain(a_);
      SetAgain(b_);
      // Comes last, since SetAgain would undo the cursor and selection changes.
      c.change(b_);
    });
    EXPECT_EQ(counter_.paints[a_], 0);
    // At least one, because the number of paints a change takes is not fixed.
    EXPECT_GE(counter_.paints[b_], 1);
    // Clears selection and cursor for the next case. The text stays, so from the second case on b_
    // holds "SIM 0002".
    b_->deselect();
    b_->setCursorPosition(0);
    Settle();
  }
}

// The handler changes a_ and then throws, so the boxes must be released on that way out too, and
// the change made before the failure must still be painted.
TEST_F(TextBoxRepaint, AHandlerThatFailsLeavesTheBoxesRepaintable) {
  Run([&] {
    a_->setText(QStringLiteral("changed"));
    throw std::runtime_error("failed");
  });
  EXPECT_TRUE(a_->updatesEnabled());
  EXPECT_TRUE(b_->updatesEnabled());
  EXPECT_GE(counter_.paints[a_], 1);
}

}  // namespace
}  // namespace vx
