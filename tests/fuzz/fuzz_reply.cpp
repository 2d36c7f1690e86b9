// Reply decoding on arbitrary bytes (read as Latin-1, as the probe link hands them over):
// besides the sanitizers, every field list must agree with the text it was split from.
//
// Invariants checked on every input, text T with field list F = SplitReply(T):
//  1. Re-quoting: joining F with ";", each field quoted and its quotes doubled, splits back to F.
//  2. Nothing lost or invented: T and the concatenation of F are equal once every blank
//     (codes 1 to 32), ";" and '"' is removed from both.
//  3. Without a '"' in T, F is exactly: the maximal runs of characters other than blanks and
//     ";", in order; an empty field for every ";" that no run precedes (blanks ignored); and a
//     final empty field when the last character of T is ";".
//  4. A field that reads as a number is the correctly rounded long double of the same digits
//     read by std::from_chars (one ulp of slack in the subnormal range, which we round twice);
//     narrowing fails exactly beyond the range of double.
//  5. DecodeReply: with fewer than 11 fields the slot is untouched; every read-out text is
//     "--.-" or the "%.1f" text of the stored value; info texts hold no "_"; the result does
//     not depend on whether there is a slot.

#include <QString>
#include <QStringList>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/format/DisplayFormat.h"
#include "probe/decode/NumberRule.h"
#include "probe/decode/ReplyDecoding.h"
#include "probe/decode/ReplySplit.h"

namespace {

using namespace vx;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
  }
}

QString QuoteJoin(const QStringList& fields) {
  QString out;
  for (qsizetype i = 0; i < fields.size(); ++i) {
    if (i > 0) out += u';';
    out += u'"';
    out += QString(fields[i]).replace(QStringLiteral("\""), QStringLiteral("\"\""));
    out += u'"';
  }
  return out;
}

QString WithoutSeparators(QStringView text) {
  QString out;
  for (QChar c : text) {
    if (!IsReplyBlank(c.unicode()) && c != u';' && c != u'"') out += c;
  }
  return out;
}

QStringList ExpectedWithoutQuotes(QStringView text) {
  QStringList out;
  const qsizetype n = text.size();
  bool afterRun = false;
  for (qsizetype i = 0; i < n;) {
    if (IsReplyBlank(text[i].unicode())) {
      ++i;
    } else if (text[i] == u';') {
      if (!afterRun) out.append(QString());
      afterRun = false;
      ++i;
    } else {
      const qsizetype start = i;
      while (i < n && text[i] != u';' && !IsReplyBlank(text[i].unicode())) ++i;
      out.append(text.sliced(start, i - start).toString());
      afterRun = true;
    }
  }
  if (n > 0 && text[n - 1] == u';') out.append(QString());
  return out;
}

void CheckSplit(QStringView text, const QStringList& fields) {
  Check(SplitReply(QuoteJoin(fields)) == fields, "re-quoted fields split differently");
  Check(WithoutSeparators(text) == WithoutSeparators(fields.join(QString())),
        "fields lost or invented characters");
  if (!text.contains(u'"')) {
    Check(fields == ExpectedWithoutQuotes(text), "quote-free text split wrongly");
  }
}

// The digits of a field that ParseNumber accepted, in the form std::from_chars reads:
// spaces and "+" dropped, an exponent without digits dropped.
// Empty when the mantissa has no digit (a lone point reads as 0).
std::string CanonicalDigits(QStringView field) {
  std::string out;
  bool mantissaDigit = false;
  bool inExponent = false;
  for (QChar c : field) {
    if (c == u' ' || c == u'+') continue;
    if (c == u'e' || c == u'E') {
      out += 'e';
      inExponent = true;
    } else {
      out += static_cast<char>(c.unicode());
      if (!inExponent && c != u'-') mantissaDigit = mantissaDigit || (c >= u'0' && c <= u'9');
    }
  }
  while (!out.empty() && (out.back() == 'e' || out.back() == '-')) {
    const bool marker = out.back() == 'e';
    out.pop_back();
    if (marker) break;
  }
  return mantissaDigit ? out : std::string();
}

void CheckNumber(QStringView field) {
  const std::optional<long double> got = ParseNumber(field);
  if (!got) return;
  Check(std::isfinite(*got), "number not finite");

  const std::string digits = CanonicalDigits(field);
  if (digits.empty()) {
    Check(*got == 0, "digitless number not zero");
  } else {
    long double expected = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), expected);
    Check(res.ptr == digits.data() + digits.size(), "reference read stopped early");
    constexpr long double kMinNormal = std::numeric_limits<long double>::min();
    if (res.ec == std::errc::result_out_of_range) {
      Check(std::fabs(*got) < kMinNormal, "reference out of range, ours not tiny");
    } else if (std::fabs(expected) < kMinNormal) {
      Check(*got == expected || std::nextafter(*got, expected) == expected,
            "subnormal more than one ulp off");
    } else {
      Check(*got == expected, "number not correctly rounded");
    }
  }

  constexpr long double kDoubleMax = std::numeric_limits<double>::max();
  try {
    const double narrowed = NarrowToDouble(*got);
    Check(std::isfinite(narrowed), "narrowing gave infinity");
  } catch (const std::overflow_error&) {
    Check(std::fabs(*got) > kDoubleMax, "narrowing failed within range");
  }
}

void CheckValueText(const QString& text, double stored) {
  if (text == QStringLiteral("--.-")) return;
  Check(IsPresent(stored) && text == FormatFloat1(stored, u'.'),
        "read-out text does not show the stored value");
}

void CheckDecode(const QString& reply) {
  constexpr TRecData kBefore{-1.5, -2.5, -3.5, 10.0};
  constexpr TDateTime kNow = 20.0;
  TRecData slot = kBefore;
  const TDecodedReply out = DecodeReply(reply, &slot, kNow);
  const TDecodedReply unstored = DecodeReply(reply, kNoSlotYet, kNow);
  Check(out.RHText == unstored.RHText && out.TempText == unstored.TempText &&
            out.DPText == unstored.DPText && out.HasInfo == unstored.HasInfo &&
            out.InfoField23 == unstored.InfoField23 && out.InfoField16 == unstored.InfoField16,
        "result depends on the slot");

  const qsizetype count = SplitReply(QString(reply).replace(u' ', u'_')).size();
  if (count < kValueFieldCount) {
    Check(std::memcmp(&slot, &kBefore, sizeof slot) == 0, "short reply touched the slot");
  }
  Check(slot.Stamp == kBefore.Stamp || slot.Stamp == kNow, "stamp neither kept nor renewed");
  Check(out.Stamped == (slot.Stamp == kNow), "stamping not reported as it happened");
  CheckValueText(out.RHText, slot.RH);
  CheckValueText(out.TempText, slot.Temp);
  CheckValueText(out.DPText, slot.DP);
  Check(out.HasInfo == (count >= kInfoFieldCount), "descriptive texts read at the wrong count");
  for (const QString* info :
       {&out.InfoField23, &out.InfoField22, &out.InfoField17, &out.InfoField16}) {
    Check(!info->contains(u'_'), "info text keeps an underscore");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text =
      QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  const QStringList fields = SplitReply(text);
  CheckSplit(text, fields);

  CheckNumber(text);
  for (const QString& field : fields) CheckNumber(field);
  CheckDecode(text);
  return 0;
}
