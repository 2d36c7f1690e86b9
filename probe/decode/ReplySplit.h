#pragma once
// Splitting a probe reply into its ";"-separated fields.

#include <QStringList>
#include <QStringView>

namespace vx {

// Blanks are the codes 1 to 32: the control characters and the space.
constexpr bool IsReplyBlank(char16_t c) {
  return c >= 1 && c <= 32;
}

// Fields are separated by ";" and may be quoted with '"' (a doubled quote stands for one).
// Blanks at the start, around a ";" and at the end are skipped; a blank inside an unquoted
// run ends the field, and so does a closing quote: what follows starts a new field without a
// ";". An unclosed quote runs to the end of the text. A text ending in ";" gets a final
// empty field; one ending in ";" and a blank (a CR, say) does not.
QStringList SplitReply(QStringView text);

}  // namespace vx
