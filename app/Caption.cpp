/*
 * Rebuilds the whole title from the link note and the firing alarms at each Show, so a note that
 * ended drops out by itself.
 */
#include "app/Caption.h"

#include <QStringList>

namespace vx {

void TCaption::SetLinkNote(const QString& note) {
  link_ = note;
  Show();
}

void TCaption::Show() {
  QStringList notes;
  if (!link_.isEmpty()) notes << link_;
  if (alarms_ != nullptr) {
    for (const QString& name : alarms_->FiringNames()) notes << name + QStringLiteral(" firing");
  }
  window_.setWindowTitle(
      notes.isEmpty() ? base_ : base_ + QStringLiteral(" — ") + notes.join(QStringLiteral(", ")));
}

}  // namespace vx
