#include "probe/decode/ReplyDecoding.h"

#include <QStringList>

#include "platform/format/DisplayFormat.h"
#include "probe/decode/NumberRule.h"
#include "probe/decode/ReplySplit.h"

namespace vx {

namespace {

QString NoValueText() {
  return QStringLiteral("--.-");
}

struct TValueField {
  int Field;
  double TRecData::*Value;
  QString TDecodedReply::*Text;
};

// The order matters: a failure stops at the value at hand and skips those after it.
constexpr TValueField kValueFields[] = {
    {kHumidityField, &TRecData::RH, &TDecodedReply::RHText},
    {kTemperatureField, &TRecData::Temp, &TDecodedReply::TempText},
    {kDewPointField, &TRecData::DP, &TDecodedReply::DPText},
};

struct TInfoField {
  int Field;
  QString TDecodedReply::*Text;
};

constexpr TInfoField kInfoFields[] = {
    {23, &TDecodedReply::InfoField23},
    {22, &TDecodedReply::InfoField22},
    {17, &TDecodedReply::InfoField17},
    {16, &TDecodedReply::InfoField16},
};

QString InfoText(QString field) {
  return field.replace(u'_', u' ');
}

}  // namespace

TDecodedReply DecodeReply(const QString& replyText, TRecData* currentSlot, TDateTime now) {
  TDecodedReply out;
  out.RHText = out.TempText = out.DPText = NoValueText();

  // A space of the reply becomes "_", so a value written with a space in it is no number and
  // the descriptive texts stay in one field each.
  QString text = replyText;
  text.replace(u' ', u'_');
  const QStringList fields = SplitReply(text);
  if (fields.size() < kValueFieldCount) return out;

  // Before the first tick there is no slot: decode into a record nobody reads.
  TRecData scratch{};
  TRecData& slot = currentSlot != kNoSlotYet ? *currentSlot : scratch;
  try {
    for (const TValueField& value : kValueFields) {
      const std::optional<long double> number = ParseNumber(fields[value.Field]);
      const double stored = number ? NarrowToDouble(*number) : NoValue;
      QString shown = IsPresent(stored) ? FormatFloat1(stored, u'.') : NoValueText();
      slot.*value.Value = stored;
      out.*value.Text = std::move(shown);
    }
    slot.Stamp = now;
    out.Stamped = currentSlot != kNoSlotYet;
  } catch (...) {
    // Decoding reports nothing: the values stored so far stay and Stamp keeps its time.
  }

  if (fields.size() >= kInfoFieldCount) {
    out.HasInfo = true;
    for (const TInfoField& info : kInfoFields) out.*info.Text = InfoText(fields[info.Field]);
  }
  return out;
}

}  // namespace vx
