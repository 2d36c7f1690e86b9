#pragma once
// Holds back the repaints of some text boxes while a handler runs and afterwards repaints only
// the boxes whose look changed. Setting a box to the text it already shows and putting its
// cursor back where it was repaints the whole box in the toolkit, although no pixel changes.
// A box with the keyboard focus is left alone: its cursor blinks on its own timer.

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <span>
#include <vector>

namespace vx {

class TTextBoxRepaintHold {
 public:
  explicit TTextBoxRepaintHold(std::span<QLineEdit* const> boxes);
  ~TTextBoxRepaintHold();
  TTextBoxRepaintHold(const TTextBoxRepaintHold&) = delete;
  TTextBoxRepaintHold& operator=(const TTextBoxRepaintHold&) = delete;

 private:
  // What the box's picture depends on that a handler may change.
  struct TLook {
    QString text;
    int cursor = 0;
    int selectionStart = -1;
    int selectionLength = 0;
    bool operator==(const TLook&) const = default;
  };
  static TLook LookOf(const QLineEdit& box);

  struct THeld {
    QPointer<QLineEdit> box;
    TLook look;
  };
  std::vector<THeld> held_;
};

// Sets `text` unless the box shows it already. The toolkit lays the text out and repaints the
// box on every set, the same text included, while its change signal fires only on a real change;
// an identical set left out also leaves the cursor and any selection where they were.
void SetChangedText(QLineEdit& box, const QString& text);

// `handler` wrapped so that it runs under a TTextBoxRepaintHold of `boxes`.
template <typename THandler>
auto RepaintChangedTextBoxesOnly(std::vector<QLineEdit*> boxes, THandler handler) {
  return [boxes = std::move(boxes), handler = std::move(handler)]() {
    const TTextBoxRepaintHold hold(boxes);
    handler();
  };
}

}  // namespace vx
