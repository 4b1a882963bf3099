// Values that change from label to label: counters, advancing per copy and
// per CSV row, and dates, the time of printing in a zone and a format.
// Both fill {{NAME}} fields as given values do.
#ifndef PELU_LABEL_VALUES_H
#define PELU_LABEL_VALUES_H

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <date/date.h>
#include <nlohmann/json.hpp>

namespace pelu::label {

struct LabelSource;

inline constexpr int kMaxCounterWidth = 15;
inline constexpr long long kMaxCounterValue = 999'999'999'999'999;
inline constexpr long long kMaxCounterStep = 1'000'000;
inline constexpr std::size_t kMaxDateFormatBytes = 64;

// "counters": {"SERIAL": {"start": 1, "step": 1, "width": 6, "padding": "0"}}
struct Counter {
  std::string name;
  long long start = 1;
  long long step = 1;
  int width = 0;  // 0: as many digits as the value has
  char padding = '0';
};

// How far a date lies from the moment of printing: calendar parts moved on
// the zone's wall clock, then exact hours, minutes and seconds.
struct DateOffset {
  int years = 0, months = 0, days = 0;
  long long seconds = 0;
};

// "dates": {"BEST_BEFORE": {"format": "%d.%m.%Y", "zone": "Europe/Berlin",
//                           "offset": "+30d", "per": "batch"}}
struct DateValue {
  std::string name;
  std::string format = "%Y-%m-%d";
  std::string zone = "UTC";
  DateOffset offset;
  bool per_label = false;  // the clock read for each label, not once
};

struct ChangingValues {
  std::vector<Counter> counters;
  std::vector<DateValue> dates;

  bool empty() const { return counters.empty() && dates.empty(); }
  // Whether the copies of one label may differ, so that each copy is a
  // label of its own.
  bool differ_per_copy() const;
  const Counter *counter(const std::string &name) const;
  bool has(const std::string &name) const;
};

// The label file's "counters" and "dates", checked; InputError naming the
// key at fault otherwise.
ChangingValues read_changing_values(const nlohmann::json &document,
                                    const LabelSource &source);

// The moment labels are printed "as of": an instant, or a wall time read
// in each date's own zone.
using AsOf = std::variant<date::sys_seconds, date::local_seconds>;

// "2027-01-31", "2027-01-31T10:00", "2027-01-31T10:00:00", each with "Z"
// or "+01:00" for an instant; InputError otherwise.
AsOf parse_as_of(const std::string &text);

// The last value a counter gave and the one it would give next.
struct CounterEnd {
  std::string name;
  long long last = 0;
  std::string last_text;  // as printed
  long long next = 0;
};

// One run of labels: a single label, a label's copies or a CSV batch. The
// counters start at their start (or the caller's) and advance by one step
// per label; dates read "per batch" are fixed when the run starts.
class ValueRun {
 public:
  ValueRun(const ChangingValues &values,
           const std::map<std::string, long long> &starts,
           const std::optional<AsOf> &as_of, const LabelSource &source);

  // The values of the next label; InputError when a counter would leave
  // its bounds.
  std::map<std::string, std::string> next();
  // After at least one next(): where each counter stopped.
  std::vector<CounterEnd> ends() const;

 private:
  std::string date_text(const DateValue &date,
                        std::chrono::sys_seconds now) const;
  std::string counter_text(const Counter &counter, long long value) const;

  const ChangingValues &values_;
  const LabelSource &source_;
  std::map<std::string, long long> starts_;
  std::optional<AsOf> as_of_;
  std::chrono::sys_seconds batch_now_;
  long long labels_made_ = 0;
};

}  // namespace pelu::label

#endif
