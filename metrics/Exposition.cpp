/*
 * Turns the current poll figures into Prometheus text. The families are registered once, at
 * construction, in a registry this object owns. Each call of Text then takes one sample, sets the
 * gauges, advances the counters by what is new, asks which alarms fire and serializes the
 * registry. A figure without a value is taken out of its family, so a scraper sees it missing and
 * not stale. One mutex covers that whole sequence.
 */
#include "metrics/Exposition.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>

#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>
#include "preservation/AbsoluteHumidity.h"
#include "preservation/PreservationIndex.h"
#include "preservation/WoodMoisture.h"

#include <mutex>

namespace vx {
namespace {

// A gauge that is there only while it has a value.
class TOptionalGauge {
 public:
  explicit TOptionalGauge(prometheus::Family<prometheus::Gauge>& family) : family_(family) {}

  // gauge_ is non-null exactly while the family holds the gauge, so adding and removing happen
  // only when a value appears or disappears; in between, the same gauge is just set.
  void Show(const std::optional<double>& value) {
    if (value) {
      if (gauge_ == nullptr) gauge_ = &family_.Add({});
      gauge_->Set(*value);
    } else if (gauge_ != nullptr) {
      // Remove destroys the gauge, so the pointer has to be cleared with it: the next value would
      // otherwise be written to freed memory.
      family_.Remove(gauge_);
      gauge_ = nullptr;
    }
  }

 private:
  prometheus::Family<prometheus::Gauge>& family_;
  prometheus::Gauge* gauge_ = nullptr;
};

// The registry owns the family; the reference is good for as long as the registry lives.
prometheus::Family<prometheus::Gauge>& GaugeFamily(prometheus::Registry& registry, const char* name,
                                                   const char* help) {
  return prometheus::BuildGauge().Name(name).Help(help).Register(registry);
}

// Adds the one unlabelled gauge at once, so its series is there for good, unlike one behind
// TOptionalGauge.
prometheus::Gauge& SingleGauge(prometheus::Registry& registry, const char* name, const char* help) {
  return GaugeFamily(registry, name, help).Add({});
}

prometheus::Counter& SingleCounter(prometheus::Registry& registry, const char* name,
                                   const char* help) {
  return prometheus::BuildCounter().Name(name).Help(help).Register(registry).Add({});
}

// A counter can only be incremented, so the running total becomes a step from the value already
// shown: at 40, a total of 43 adds 3. An equal or smaller total changes nothing.
void AdvanceTo(prometheus::Counter& counter, std::uint64_t total) {
  const double step = static_cast<double>(total) - counter.Value();
  if (step > 0) counter.Increment(step);
}

}  // namespace

// The registry and its metrics, brought up to date from the figures at each scrape, one scrape
// at a time.
class TExposition::TFamilies {
 public:
  TFamilies(const TPollMetrics& polls, const TMetricsInfo& info)
      : polls_(polls),
        humidity_(GaugeFamily(registry_, "velmorixhc2_humidity_percent",
                              "Relative humidity of the latest completed poll, in percent")),
        temperature_(GaugeFamily(registry_, "velmorixhc2_temperature_celsius",
                                 "Temperature of the latest completed poll, in degrees Celsius")),
        dewPoint_(GaugeFamily(registry_, "velmorixhc2_dew_point_celsius",
                              "Dew point of the latest completed poll, in degrees Celsius")),
        preservationIndex_(GaugeFamily(
            registry_, "velmorixhc2_preservation_index_years",
            "Preservation index of the latest poll: the expected life of cellulose-based "
            "material at its temperature and humidity, in years")),
        woodEmc_(GaugeFamily(registry_, "velmorixhc2_wood_emc_percent",
                             "Equilibrium moisture content of wood at the latest poll's "
                             "temperature and humidity, in percent of its dry mass")),
        absoluteHumidity_(GaugeFamily(registry_,
                                      "velmorixhc2_absolute_humidity_grams_per_cubic_meter",
                                      "Water vapour in the air at the latest poll, in grams per "
                                      "cubic metre")),
        lastReply_(GaugeFamily(registry_, "velmorixhc2_last_reply_timestamp_seconds",
                               "When the last reply with a value was decoded, in Unix seconds")),
        probeUp_(SingleGauge(registry_, "velmorixhc2_probe_up",
                             "1 while the latest poll brought a reply, 0 otherwise")),
        pollsTotal_(SingleCounter(registry_, "velmorixhc2_polls_total", "Polls of the probe")),
        pollsWithoutReply_(SingleCounter(registry_, "velmorixhc2_polls_without_reply_total",
                                         "Polls that brought no reply")),
        repliesWithoutValues_(SingleCounter(registry_, "velmorixhc2_replies_without_values_total",
                                            "Replies from which no value could be read")) {
    // A constant 1 whose labels carry the text, since a sample's value can only be a number.
    GaugeFamily(registry_, "velmorixhc2_info",
                "The program's version and the serial device it polls")
        .Add({{"version", info.Version}, {"device", info.Device}})
        .Set(1);
    // Without rules the family is not registered and alarmFiring_ stays empty, so Text skips the
    // alarms even when a callback was given.
    if (!info.AlarmNames.empty()) {
      auto& family = GaugeFamily(registry_, "velmorixhc2_alarm_firing",
                                 "1 while the alarm rule named by the label fires, 0 otherwise");
      for (const std::string& name : info.AlarmNames) {
        alarms_.push_back(&family.Add({{"alarm", name}}));
      }
      alarmFiring_ = info.AlarmFiring;
    }
  }

  std::string Text() {
    // Held until the text is built: two scrapes at once could both add or remove a gauge, or both
    // add the same step to a counter.
    const std::scoped_lock scrape(scrapeMutex_);
    // One copy serves the whole scrape, so the values and the figures derived from them belong to
    // the same poll.
    const TPollMetricsSample sample = polls_.Sample();
    humidity_.Show(sample.Humidity);
    temperature_.Show(sample.Temperature);
    dewPoint_.Show(sample.DewPoint);
    // Derived from both values, absent when either is, or outside the formula's range.
    const auto both = [&](auto figure) -> std::optional<double> {
      if (!sample.Temperature || !sample.Humidity) return std::nullopt;
      return figure(*sample.Temperature, *sample.Humidity);
    };
    preservationIndex_.Show(both(preservation::PreservationIndexYears));
    woodEmc_.Show(both(preservation::WoodEmcPercent));
    absoluteHumidity_.Show(both(preservation::AbsoluteHumidityGramsPerCubicMetre));
    // Unlike the gauges above, this one stays through polls without values, because the sample
    // keeps the time of the last reply that had one.
    lastReply_.Show(sample.LastReplyUnixSeconds);
    probeUp_.Set(sample.ProbeUp ? 1 : 0);
    AdvanceTo(pollsTotal_, sample.Polls);
    AdvanceTo(pollsWithoutReply_, sample.PollsWithoutReply);
    AdvanceTo(repliesWithoutValues_, sample.RepliesWithoutValues);
    if (alarmFiring_) {
      // Runs with scrapeMutex_ held, so the callback must not call Text on this object.
      const std::vector<bool> firing = alarmFiring_();
      for (size_t i = 0; i < alarms_.size(); ++i) {
        // Matched by position; a rule beyond the end of a shorter answer shows 0.
        alarms_[i]->Set(i < firing.size() && firing[i] ? 1 : 0);
      }
    }
    return prometheus::TextSerializer().Serialize(registry_.Collect());
  }

 private:
  const TPollMetrics& polls_;
  std::mutex scrapeMutex_;
  // Declared before the gauges and counters below, because their initializers register families in
  // it.
  prometheus::Registry registry_;
  TOptionalGauge humidity_;
  TOptionalGauge temperature_;
  TOptionalGauge dewPoint_;
  TOptionalGauge preservationIndex_;
  TOptionalGauge woodEmc_;
  TOptionalGauge absoluteHumidity_;
  TOptionalGauge lastReply_;
  prometheus::Gauge& probeUp_;
  prometheus::Counter& pollsTotal_;
  prometheus::Counter& pollsWithoutReply_;
  prometheus::Counter& repliesWithoutValues_;
  std::vector<prometheus::Gauge*> alarms_;  // one per rule, in the rules' order
  std::function<std::vector<bool>()> alarmFiring_;
};

TExposition::TExposition(const TPollMetrics& polls, const TMetricsInfo& info)
    : families_(std::make_unique<TFamilies>(polls, info)) {}

// Defined here, where TFamilies is complete, as deleting it through the unique_ptr requires.
TExposition::~TExposition() = default;

// Can be const although a scrape changes the metrics: the constness of the pointer does not extend
// to what it points to.
std::string TExposition::Text() const {
  return families_->Text();
}

}  // namespace vx
