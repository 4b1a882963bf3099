/*
 * Reads the counters and dates of a label file and makes their text for each label of a run.
 * read_changing_values checks the JSON up front and throws InputError with the place of the fault.
 * ValueRun then works from the result, keeping references to it and to the label source, so both
 * must outlive the run. The number of labels made so far is its only moving state: next() derives
 * each counter from it and then raises it. A date starts from the clock or the "as of" moment,
 * moves on the calendar, then by exact seconds, and is formatted in its zone.
 */
#include "values.h"

#include <sstream>

#include <date/date.h>
#include <date/tz.h>

#include "errors.h"
#include "fields.h"
#include "label.h"
#include "quote.h"

namespace pelu::label {
namespace {

using nlohmann::json;
using std::chrono::seconds;

constexpr int kMaxOffsetNumber = 1'000'000;
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;
// The conversions of a date's format, after "%" (and an E or O modifier):
// those that mean the same in every locale the library formats in.
constexpr std::string_view kConversions = "aAbBCdDeFgGhHIjmMnpRStTuUVwWyYzZ%";

// What one of a unit adds. Days and weeks are calendar parts and hours are seconds, so across a
// clock change "+1d" keeps the wall time while "+24h" does not.
struct OffsetUnit {
  const char *name;
  int years, months, days;
  long long seconds;
};
constexpr OffsetUnit kOffsetUnits[] = {
    {"y", 1, 0, 0, 0}, {"mo", 0, 1, 0, 0},   {"w", 0, 0, 7, 0},
    {"d", 0, 0, 1, 0}, {"h", 0, 0, 0, 3600}, {"min", 0, 0, 0, 60},
    {"s", 0, 0, 0, 1},
};

// Where in the label file a value is, for messages.
class Place {
 public:
  Place(const LabelSource &source, std::string pointer)
      : source_(source), pointer_(std::move(pointer)) {}

  // Gives a new Place one key deeper; it shares the reference to the source, which must outlive
  // it.
  Place at(const std::string &key) const {
    return {source_, pointer_ + "/" + pointer_token(key)};
  }
  // As this never returns, callers go on to use a value right after their check without an else.
  [[noreturn]] void fail(const std::string &problem) const {
    throw InputError(source_.name + ": " + pointer_ + ": " + problem);
  }

 private:
  const LabelSource &source_;
  std::string pointer_;
};

// A string is quoted as text; other JSON is shown in its serialized form, so a wrong type is
// recognizable in the message.
std::string shown(const json &value) {
  return value.is_string() ? in_quotes(value.get_ref<const std::string &>())
                           : escaped(value.dump(), kQuotedCharacters);
}

// Goes by the JSON type, not the value: 1.0 is a floating-point number and is refused although it
// is whole.
long long whole_number(const json &value, const Place &place, long long low,
                       long long high) {
  std::string wanted = "must be a whole number from " + std::to_string(low) +
                       " to " + std::to_string(high);
  if (!value.is_number_integer()) place.fail(wanted + ", not " + shown(value));
  long long number = value.get<long long>();
  if (number < low || number > high)
    place.fail(wanted + ", not " + std::to_string(number));
  return number;
}

// The result refers into `value`, so it lasts only as long as the JSON document does.
const std::string &text(const json &value, const Place &place) {
  if (!value.is_string()) place.fail("must be a text, not " + shown(value));
  return value.get_ref<const std::string &>();
}

// Each object of "counters" or "dates": `read` takes its name and checked
// entry.
template <typename Read>
void each_entry(const json &document, const char *key,
                const LabelSource &source, Read &&read) {
  auto found = document.find(key);
  // A missing section is no error; it just yields no entries.
  if (found == document.end()) return;
  Place place(source, std::string("/") + key);
  if (!found->is_object())
    place.fail("must be an object of names, such as {\"SERIAL\": {...}}");
  for (const auto &item : found->items()) {
    Place entry = place.at(item.key());
    if (!is_field_name(item.key()))
      entry.fail(
          "is no field name: a letter or \"_\", then letters, digits, \"_\", "
          "\".\" or \"-\", at most " +
          std::to_string(kMaxFieldName) + " characters");
    if (!item.value().is_object())
      entry.fail("must be an object of keys, such as {\"start\": 1}");
    // Name and type are checked by now, so `read` can rely on a valid field name and a JSON
    // object.
    read(item.key(), item.value(), entry);
  }
}

// Runs before the keys are read, as a misspelt optional key would otherwise go unnoticed and leave
// the default in force.
void reject_unknown(const json &object, const Place &place,
                    std::initializer_list<std::string_view> known) {
  for (const auto &item : object.items()) {
    if (std::find(known.begin(), known.end(), item.key()) == known.end())
      place.at(item.key()).fail("is not a known key here");
  }
}

Counter read_counter(const std::string &name, const json &object,
                     const Place &place) {
  reject_unknown(object, place, {"start", "step", "width", "padding"});
  Counter counter;
  counter.name = name;
  // The object is const, and operator[] on a const object needs the key to exist, so each read is
  // guarded by contains(). An absent key keeps the default of Counter.
  if (object.contains("start"))
    counter.start =
        whole_number(object["start"], place.at("start"), 0, kMaxCounterValue);
  if (object.contains("step")) {
    // A negative step counts down; counter_text() stops the run once the value would fall below 0.
    counter.step = whole_number(object["step"], place.at("step"),
                                -kMaxCounterStep, kMaxCounterStep);
    if (counter.step == 0)
      place.at("step").fail("must not be 0; a value that stays is a field");
  }
  // The limit of 15 digits makes the cast to int harmless and is just enough for kMaxCounterValue,
  // which is fifteen nines.
  if (object.contains("width"))
    counter.width = static_cast<int>(
        whole_number(object["width"], place.at("width"), 0, kMaxCounterWidth));
  if (object.contains("padding")) {
    const std::string &padding = text(object["padding"], place.at("padding"));
    // The size is in bytes, so a single "é", two bytes in UTF-8, is refused by the first test.
    if (padding.size() != 1 || padding[0] < ' ' || padding[0] > '~')
      place.at("padding").fail(
          "must be one printable ASCII character, such as \"0\" or "
          "\" \", not " +
          in_quotes(padding));
    counter.padding = padding[0];
  }
  return counter;
}

// Checks the format while the file is read, so that a bad conversion is reported with its place
// and not met in the middle of a run.
void check_format(const std::string &format, const Place &place) {
  if (format.empty()) place.fail("must not be empty");
  if (format.size() > kMaxDateFormatBytes)
    place.fail("is longer than " + std::to_string(kMaxDateFormatBytes) +
               " bytes");
  // The search goes on behind the conversion character, so the second "%" of "%%" does not start
  // another one: in "%%d" the "d" is plain text.
  for (std::size_t at = format.find('%'); at != std::string::npos;
       at = format.find('%', at + 1)) {
    ++at;
    if (at < format.size() && (format[at] == 'E' || format[at] == 'O')) ++at;
    // A "%" at the very end leaves `at` equal to the size, which must be tested before indexing;
    // substr accepts that position and gives an empty string for the message.
    if (at == format.size() ||
        kConversions.find(format[at]) == kConversions.npos)
      place.fail(in_quotes(format) + ": \"%" + format.substr(at, 1) +
                 "\" is no conversion; use %Y %m %d %H %M %S and the others "
                 "of docs/label-format.md, %% for a \"%\"");
  }
}

// locate_zone throws for an unknown name; null lets read_date report it with its place. date_text
// looks the name up again without a catch and relies on this check.
const date::time_zone *zone_named(const std::string &name) {
  try {
    return date::locate_zone(name);
  } catch (const std::runtime_error &) {
    return nullptr;
  }
}

std::string unit_names() {
  std::string names;
  for (const OffsetUnit &unit : kOffsetUnits)
    names += std::string(names.empty() ? "" : ", ") + unit.name;
  return names;
}

// "+30d", "-2h", "+1mo-1d": terms of a sign, a number and a unit.
DateOffset parse_offset(const std::string &text, const Place &place) {
  DateOffset offset;
  std::string wanted = in_quotes(text) +
                       " is no offset; give signed terms such as \"+30d\", "
                       "\"-2h\" or \"+1mo-1d\", units " +
                       unit_names();
  if (text.empty()) place.fail(wanted);
  std::size_t at = 0;
  // One term per round, each added to the sums: "+1mo-1d" gives months 1 and days -1, and "+1w-1d"
  // gives 7 - 1 = 6 days.
  while (at < text.size()) {
    if (text[at] != '+' && text[at] != '-') place.fail(wanted);
    int sign = text[at++] == '-' ? -1 : 1;
    std::size_t digits = at;
    long long number = 0;
    // Stops as soon as the number passes the limit, so a long run of digits cannot overflow; the
    // largest value reached is 10000009.
    while (at < text.size() &&
           std::isdigit(static_cast<unsigned char>(text[at])) &&
           number <= kMaxOffsetNumber)
      number = number * 10 + (text[at++] - '0');
    if (at == digits) place.fail(wanted);
    // Must come before the unit is read: the loop above may have stopped among the digits, and
    // what follows would then look like a missing unit.
    if (number > kMaxOffsetNumber)
      place.fail(in_quotes(text) + ": a term beyond " +
                 std::to_string(kMaxOffsetNumber));
    std::size_t unit_start = at;
    while (at < text.size() &&
           std::isalpha(static_cast<unsigned char>(text[at])))
      ++at;
    std::string unit = text.substr(unit_start, at - unit_start);
    const OffsetUnit *found = nullptr;
    // Compares the whole run of letters, so "mo" and "min" are told apart and "m" alone matches
    // neither.
    for (const OffsetUnit &candidate : kOffsetUnits) {
      if (unit == candidate.name) found = &candidate;
    }
    if (found == nullptr) place.fail(wanted);
    // Fits an int, being at most 1000000 either way. The seconds are multiplied as long long,
    // since 1000000 hours are 3600000000 seconds.
    int term = static_cast<int>(sign * number);
    offset.years += term * found->years;
    offset.months += term * found->months;
    offset.days += term * found->days;
    offset.seconds += term * found->seconds;
  }
  return offset;
}

DateValue read_date(const std::string &name, const json &object,
                    const Place &place) {
  // Keys that are absent keep the defaults of DateValue: "%Y-%m-%d", UTC, no offset, and one clock
  // reading for the batch.
  reject_unknown(object, place, {"format", "zone", "offset", "per"});
  DateValue date;
  date.name = name;
  if (object.contains("format")) {
    date.format = text(object["format"], place.at("format"));
    check_format(date.format, place.at("format"));
  }
  if (object.contains("zone")) {
    date.zone = text(object["zone"], place.at("zone"));
    if (zone_named(date.zone) == nullptr)
      place.at("zone").fail(
          in_quotes(date.zone) +
          " is no time zone; give an IANA name such as \"Europe/Berlin\", "
          "\"America/New_York\" or \"UTC\"");
  }
  if (object.contains("offset"))
    date.offset = parse_offset(text(object["offset"], place.at("offset")),
                               place.at("offset"));
  if (object.contains("per")) {
    const std::string &per = text(object["per"], place.at("per"));
    if (per != "batch" && per != "label")
      place.at("per").fail("must be \"batch\" or \"label\", not " +
                           in_quotes(per));
    date.per_label = per == "label";
  }
  return date;
}

// Calendar parts keep the wall time; a wall time a clock change skips
// becomes the first moment after the change, one it repeats the first of
// the two. Without them the moment stays as it is, on either side of a
// repeated hour.
std::chrono::sys_seconds moved_on_calendar(const date::time_zone *zone,
                                           std::chrono::sys_seconds now,
                                           const DateOffset &offset) {
  // The early return matters: going to wall time and back would turn the second pass of a repeated
  // hour into the first.
  if (offset.years == 0 && offset.months == 0 && offset.days == 0) return now;
  date::local_seconds wall = zone->to_local(now);
  date::local_days day = date::floor<date::days>(wall);
  // Set aside because year and month arithmetic works on whole days; it is added back once the day
  // is settled.
  auto time_of_day = wall - day;
  date::year_month_day moved = date::year_month_day(day) +
                               date::years(offset.years) +
                               date::months(offset.months);
  // A day the month lacks becomes its last one: 31 January plus a month is 28 or 29 February. This
  // comes before the days are added, so "+1mo+1d" from 2027-01-31 gives 2027-03-01.
  if (!moved.ok()) moved = moved.year() / moved.month() / date::last;
  wall = date::local_days(moved) + date::days(offset.days) + time_of_day;
  return zone->to_sys(wall, date::choose::earliest);
}

// Tries one format and gives nothing unless it takes up the whole text; `instant` picks which
// alternative of AsOf comes back.
std::optional<AsOf> parsed_as(const std::string &text, const char *format,
                              bool instant) {
  std::istringstream stream(text);
  if (instant) {
    date::sys_seconds moment;
    date::from_stream(stream, format, moment);
    // fail() has to be asked first, as peek() on a stream already at its end sets the fail bit
    // itself. The peek refuses leftovers, such as "T10:00" after "%Y-%m-%d".
    if (stream.fail() || stream.peek() != std::char_traits<char>::eof())
      return std::nullopt;
    return moment;
  }
  date::local_seconds wall;
  date::from_stream(stream, format, wall);
  if (stream.fail() || stream.peek() != std::char_traits<char>::eof())
    return std::nullopt;
  // Kept without a zone; date_text reads it later in the zone of each date.
  return wall;
}

}  // namespace

// Any counter is enough, as read_counter refuses a step of 0; a date counts only when it is read
// per label.
bool ChangingValues::differ_per_copy() const {
  if (!counters.empty()) return true;
  for (const DateValue &date : dates) {
    if (date.per_label) return true;
  }
  return false;
}

// Null when there is none. The pointer goes into the vector, so adding counters may invalidate it.
const Counter *ChangingValues::counter(const std::string &name) const {
  for (const Counter &counter : counters) {
    if (counter.name == name) return &counter;
  }
  return nullptr;
}

bool ChangingValues::has(const std::string &name) const {
  if (counter(name) != nullptr) return true;
  for (const DateValue &date : dates) {
    if (date.name == name) return true;
  }
  return false;
}

ChangingValues read_changing_values(const json &document,
                                    const LabelSource &source) {
  ChangingValues values;
  // Counters come first because the check on date names below looks them up.
  each_entry(
      document, "counters", source,
      [&](const std::string &name, const json &object, const Place &place) {
        values.counters.push_back(read_counter(name, object, place));
      });
  each_entry(
      document, "dates", source,
      [&](const std::string &name, const json &object, const Place &place) {
        // next() puts both kinds into one map by name, so a date of the same name would overwrite
        // the counter's text.
        if (values.counter(name) != nullptr)
          place.fail("is a counter's name too; give the date another");
        values.dates.push_back(read_date(name, object, place));
      });
  return values;
}

AsOf parse_as_of(const std::string &text) {
  std::string instant = text;
  // %Ez reads a numeric offset, not the letter, so "2027-01-31T10:00Z" is parsed as
  // "2027-01-31T10:00+00:00".
  if (!instant.empty() && (instant.back() == 'Z' || instant.back() == 'z'))
    instant.replace(instant.size() - 1, 1, "+00:00");
  // The offset is taken into account in parsing: 10:00+01:00 becomes the instant 09:00 UTC. Text
  // without an offset fails both formats and goes on to the wall time ones.
  for (const char *format : {"%Y-%m-%dT%H:%M:%S%Ez", "%Y-%m-%dT%H:%M%Ez"}) {
    if (auto moment = parsed_as(instant, format, true)) return *moment;
  }
  for (const char *format :
       {"%Y-%m-%dT%H:%M:%S", "%Y-%m-%dT%H:%M", "%Y-%m-%d"}) {
    if (auto wall = parsed_as(text, format, false)) return *wall;
  }
  throw InputError(in_quotes(text) +
                   " is no date; give 2027-01-31, 2027-01-31T10:00 or "
                   "2027-01-31T10:00:00, with Z or +01:00 for an instant "
                   "rather than each date's own wall time");
}

// `starts` and `as_of` are copied, `values` and `source` only referred to. The clock is read here
// once for dates that are per batch.
ValueRun::ValueRun(const ChangingValues &values,
                   const std::map<std::string, long long> &starts,
                   const std::optional<AsOf> &as_of, const LabelSource &source)
    : values_(values),
      source_(source),
      starts_(starts),
      as_of_(as_of),
      batch_now_(
          std::chrono::floor<seconds>(std::chrono::system_clock::now())) {
  // try_emplace leaves an existing entry alone, so a start given by the caller wins over the one
  // in the label file.
  for (const Counter &counter : values_.counters)
    starts_.try_emplace(counter.name, counter.start);
}

std::map<std::string, std::string> ValueRun::next() {
  std::map<std::string, std::string> filled;
  // Worked out from the count of labels, not from the previous value: start 1 and step 5 give 1 +
  // 2 * 5 = 11 on the third label.
  for (const Counter &counter : values_.counters)
    filled[counter.name] = counter_text(
        counter, starts_.at(counter.name) + labels_made_ * counter.step);
  for (const DateValue &date : values_.dates) {
    std::chrono::sys_seconds now =
        date.per_label
            ? std::chrono::floor<seconds>(std::chrono::system_clock::now())
            : batch_now_;
    filled[date.name] = date_text(date, now);
  }
  // Raised only when all the values were made. If one throws, the count stays, and during the call
  // the current label is `labels_made_ + 1`, as counter_text's messages have it.
  ++labels_made_;
  return filled;
}

std::vector<CounterEnd> ValueRun::ends() const {
  std::vector<CounterEnd> ends;
  for (const Counter &counter : values_.counters) {
    // After three labels from 1 by 5 this is 1 + 2 * 5 = 11, and the next is 16. Before the first
    // label it would be the start less a step, hence the need for a next().
    long long last =
        starts_.at(counter.name) + (labels_made_ - 1) * counter.step;
    // `last` went through counter_text's checks when its label was made. The next value is the
    // bare sum and may lie outside the bounds.
    ends.push_back(
        {counter.name, last, counter_text(counter, last), last + counter.step});
  }
  return ends;
}

// Checks each value as it is used, which covers starts from the caller as well as those from the
// file.
std::string ValueRun::counter_text(const Counter &counter,
                                   long long value) const {
  Place place(source_, "/counters/" + pointer_token(counter.name));
  std::string label = " at label " + std::to_string(labels_made_ + 1);
  if (value < 0)
    place.at("step").fail(counter.name + " falls below 0" + label +
                          "; give a higher start or fewer labels");
  if (value > kMaxCounterValue)
    place.fail(counter.name + " passes " + std::to_string(kMaxCounterValue) +
               label + "; give a lower start or fewer labels");
  std::string digits = std::to_string(value);
  if (counter.width == 0) return digits;
  if (digits.size() > static_cast<std::size_t>(counter.width))
    place.at("width").fail(counter.name + " reaches " + digits + label +
                           ", more digits than its width of " +
                           std::to_string(counter.width) +
                           "; give a larger width or a lower start");
  // The check above keeps this unsigned subtraction from wrapping. With width 6 and padding "0",
  // 42 becomes "000042".
  return std::string(counter.width - digits.size(), counter.padding) + digits;
}

std::string ValueRun::date_text(const DateValue &date,
                                std::chrono::sys_seconds now) const {
  const date::time_zone *zone = date::locate_zone(date.zone);
  // An "as of" moment replaces the clock for dates per label too, so they come out the same on
  // each label.
  if (as_of_) {
    // A wall time is taken in this date's own zone: 10:00 is 10:00 in Berlin for one date and in
    // New York for another, two different instants.
    if (const auto *wall = std::get_if<date::local_seconds>(&*as_of_))
      now = zone->to_sys(*wall, date::choose::earliest);
    else
      now = std::get<date::sys_seconds>(*as_of_);
  }
  const DateOffset &offset = date.offset;
  // Calendar parts go first, on the wall clock; the seconds are then added to the instant, so they
  // are real elapsed time even across a clock change.
  std::chrono::sys_seconds shown_at =
      moved_on_calendar(zone, now, offset) + seconds(offset.seconds);
  int year = static_cast<int>(
      date::year_month_day(date::floor<date::days>(shown_at)).year());
  if (year < kFirstYear || year > kLastYear)
    Place(source_, "/dates/" + pointer_token(date.name))
        .at("offset")
        .fail(date.name + " falls in the year " + std::to_string(year) +
              ", outside " + std::to_string(kFirstYear) + " to " +
              std::to_string(kLastYear));
  // make_zoned turns the instant back into the zone's wall time, so %H, %z and %Z show what holds
  // there at that moment.
  return date::format(date.format, date::make_zoned(zone, shown_at));
}

}  // namespace pelu::label
