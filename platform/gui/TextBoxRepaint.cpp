#include "platform/gui/TextBoxRepaint.h"

namespace vx {

TTextBoxRepaintHold::TTextBoxRepaintHold(std::span<QLineEdit* const> boxes) {
  for (QLineEdit* box : boxes) {
    // Left alone: a box already held by someone else, and one the user is typing in.
    if (box == nullptr || !box->updatesEnabled() || box->hasFocus()) continue;
    held_.push_back(THeld{box, LookOf(*box)});
    // Set directly: setUpdatesEnabled(true) would repaint the box whether it changed or not.
    box->setAttribute(Qt::WA_UpdatesDisabled, true);
  }
}

TTextBoxRepaintHold::~TTextBoxRepaintHold() {
  for (const THeld& held : held_) {
    if (held.box.isNull()) continue;
    held.box->setAttribute(Qt::WA_UpdatesDisabled, false);
    if (LookOf(*held.box) != held.look) held.box->update();
  }
}

void SetChangedText(QLineEdit& box, const QString& text) {
  if (box.text() != text) box.setText(text);
}

TTextBoxRepaintHold::TLook TTextBoxRepaintHold::LookOf(const QLineEdit& box) {
  return TLook{box.text(), box.cursorPosition(), box.selectionStart(),
               static_cast<int>(box.selectedText().size())};
}

}  // namespace vx
