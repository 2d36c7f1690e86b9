/*
 * Cuts a reply into fields in one pass, with a single index that only moves forward. A field ends
 * at a separator, a blank or its closing quote, and blanks around it are dropped.
 */
#include "probe/decode/ReplySplit.h"

namespace vx {

namespace {

constexpr char16_t kSeparator = u';';
constexpr char16_t kQuote = u'"';

}  // namespace

QStringList SplitReply(QStringView text) {
  QStringList fields;
  const qsizetype n = text.size();
  qsizetype i = 0;
  const auto skipBlanks = [&] {
    while (i < n && IsReplyBlank(text[i].unicode())) ++i;
  };

  skipBlanks();
  while (i < n) {
    QString field;
    if (text[i] == kQuote) {
      ++i;
      while (i < n) {
        if (text[i] == kQuote) {
          if (i + 1 < n && text[i + 1] == kQuote) {
            field += kQuote;
            i += 2;
            continue;
          }
          ++i;  // the closing quote
          break;
        }
        field += text[i];
        ++i;
      }
    } else {
      const qsizetype start = i;
      while (i < n && text[i] != kSeparator && !IsReplyBlank(text[i].unicode())) ++i;
      field = text.sliced(start, i - start).toString();
    }
    fields.append(std::move(field));

    skipBlanks();
    if (i < n && text[i] == kSeparator) {
      // The loop ends with the text, so the field after a final separator is added here: "a;"
      // gives "a" and an empty field.
      if (i == n - 1) fields.append(QString());
      ++i;
      skipBlanks();
    }
  }
  return fields;
}

}  // namespace vx
