// The probe writes its numbers with a point in every country, and the read-outs can only show
// a point: replies decoded through the reply box's change handler under the separators of three
// locales, built as the program builds them at start.

#include <QImage>
#include <QLocale>
#include <array>

#include "app/Velmorix232cUnit.h"
#include "render/ValuePanel.h"
#include "tests/app/FormFixture.h"

namespace vx::test {
namespace {

struct TReplyCase {
  const char* name;
  std::array<const char*, 3> fields;  // humidity, temperature, dew point as the probe sent them
  std::array<double, 3> stored;       // RH, Temp, DP
  std::array<const char*, 3> shown;   // the three read-outs
};

constexpr TReplyCase kReplies[] = {
    {"Room", {"45.25", "23.17", "10.54"}, {45.25, 23.17, 10.54}, {"45.3", "23.2", "10.5"}},
    {"ColdRoom", {"85.5", "-18.25", "-20.04"}, {85.5, -18.25, -20.04}, {"85.5", "--.-", "--.-"}},
    {"Exponent", {"4.5e1", "2E1", "0.95e+1"}, {45.0, 20.0, 9.5}, {"45.0", "20.0", "9.5"}},
    {"DecimalCommas",
     {"45,25", "23,17", "10.5"},
     {NoValue, NoValue, 10.5},
     {"--.-", "--.-", "10.5"}},
};

struct TLocaleCase {
  const char* name;
  QChar decimal;  // what the user's settings say, to show the case is the one meant
  const char* clock;
};

constexpr TLocaleCase kLocales[] = {
    {"C", u'.', "26/12/15 10:00:00"},
    {"de_DE", u',', "26.12.15 10:00:00"},
    {"fr_FR", u',', "26/12/15 10:00:00"},
};

class ReplyLocales : public FormFixture {
 protected:
  TForm2& MakeLocaleForm(const char* locale) {
    TFormEnvironment env;
    env.Clock = [this] { return QDateTimeFromDateTime(now); };
    env.Settings = TFormatSettings::FromLocale(QLocale(QString::fromLatin1(locale)));
    env.OutputFolder = folder.path();
    form = std::make_unique<TForm2>(std::move(env));
    return *form;
  }
};

TEST_F(ReplyLocales, TheSameValuesAndReadOutsInEveryLocale) {
  for (const TLocaleCase& locale : kLocales) {
    SCOPED_TRACE(locale.name);
    ASSERT_EQ(
        TFormatSettings::FromLocale(QLocale(QString::fromLatin1(locale.name))).DecimalSeparator,
        locale.decimal);
    for (const TReplyCase& reply : kReplies) {
      SCOPED_TRACE(reply.name);
      now = kMorning;
      TForm2& f = MakeLocaleForm(locale.name);
      Tick();
      f.Edit1->setText(Reply(reply.fields[0], reply.fields[1], reply.fields[2]));

      const TRecData& slot = RecDataAry[static_cast<size_t>(RecIndex)];
      EXPECT_EQ(slot.RH, reply.stored[0]);
      EXPECT_EQ(slot.Temp, reply.stored[1]);
      EXPECT_EQ(slot.DP, reply.stored[2]);
      EXPECT_EQ(f.Image1->Bitmap(),
                PanelPicture(QString::fromLatin1(reply.shown[0]), kHumidityPanelColor));
      EXPECT_EQ(f.Image2->Bitmap(),
                PanelPicture(QString::fromLatin1(reply.shown[1]), kTemperaturePanelColor));
      EXPECT_EQ(f.Image3->Bitmap(),
                PanelPicture(QString::fromLatin1(reply.shown[2]), kDewPointPanelColor));
      // The clock box is text a person reads: it keeps the user's separators.
      EXPECT_EQ(f.Edit2->text(), QString::fromLatin1(locale.clock));
    }
  }
}

}  // namespace
}  // namespace vx::test
