// Counters and dates through the C interface: the values each copy and
// each CSV row prints, where a run stops, dates in zones across clock
// changes and with offsets, and every refusal naming the key at fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine_handles.h"
#include "pelu_label.h"

namespace {

// A label of one printer-font text `text`, with `extra` top-level keys.
std::string label_json(const std::string &extra, const std::string &text,
                       int copies = 1) {
  // The extra keys land directly before "elements", so a non-empty `extra` has to end with its own
  // comma, while an empty one still leaves valid JSON. Both strings go in unescaped: a quote or
  // backslash in `text` must already be written as JSON.
  return R"({"dpi": 203, "width_dots": 800, "length_dots": 400, "copies": )" +
         std::to_string(copies) + ", " + extra +
         R"( "elements": [{"type": "text", "x": 10, "y": 10, "text": ")" +
         text + R"("}]})";
}

Label from_json(const std::string &text) {
  // The name "serial.json" comes back at the front of refusals, which is why expected messages
  // below can begin with it. The handle is null when reading is refused, so callers test it before
  // use.
  return Label(
      pelu_label_read_string(text.data(), text.size(), "serial.json", "."));
}

// What each printed label shows between the brackets of "[{{NAME}}]".
std::vector<std::string> shown(const std::string &stream) {
  // The group takes everything up to the first closing bracket, so "[A-010] [2027-01-31]" gives
  // two values, "A-010" and "2027-01-31". A printed value must therefore hold no closing bracket
  // itself.
  static const std::regex kBracketed(R"(\[([^\]]*)\])");
  std::vector<std::string> values;
  // Matches are collected in stream order, so three copies of a one-field label give three values,
  // first copy first. A stream without brackets gives an empty list.
  for (std::sregex_iterator at(stream.begin(), stream.end(), kBracketed), end;
       at != end; ++at)
    values.push_back((*at)[1]);
  return values;
}

// The values, or the reason the label was refused when read or built.
std::vector<std::string> values_or_refusal(pelu_label *label) {
  // A null label means that reading failed; the reason is taken here, before another engine call
  // can replace it.
  if (label == nullptr)
    return {"refused: " + std::string(pelu_label_error_message())};
  std::string stream = bytes_of(label);
  // A label can also be read and then refused when its stream is built. That text is handed back
  // whole, because searching it for brackets would lose the reason. Both kinds of refusal thus
  // come out as one string with the same prefix.
  if (stream.starts_with("refused: ")) return {stream};
  return shown(stream);
}

// One counter run. `values` holds one entry per copy, and its last entry also serves as the
// expected end of the run. `next` is the number one step beyond it: start 20, step -5 and 3 copies
// print 20, 15, 10 and leave 5.
struct CounterCase {
  const char *what;
  const char *counter;  // the object of "SERIAL"
  int copies;
  // Since 0 is a valid start, a negative number marks the rows in which the caller sets none.
  long long start;  // -1: the file's
  std::vector<std::string> values;
  long long next;
};

// The last row keeps the width check to what is printed: 98 and 99 fit a width of 2, and the run
// is accepted although its next value, 100, would not fit. The refusals below hold the
// counterpart, where a third copy reaches 100.
const CounterCase kCounterCases[] = {
    {"defaults", "{}", 3, -1, {"1", "2", "3"}, 4},
    {"padded to a width",
     R"({"start": 41, "width": 6})",
     2,
     -1,
     {"000041", "000042"},
     43},
    {"padded with spaces",
     R"({"start": 7, "width": 4, "padding": " "})",
     2,
     -1,
     {"   7", "   8"},
     9},
    {"counting down",
     R"({"start": 20, "step": -5})",
     3,
     -1,
     {"20", "15", "10"},
     5},
    {"a step of ten from 0",
     R"({"start": 0, "step": 10})",
     3,
     -1,
     {"0", "10", "20"},
     30},
    {"the caller's start wins",
     R"({"start": 1, "width": 3})",
     2,
     100,
     {"100", "101"},
     102},
    {"a width the values just fill",
     R"({"start": 98, "width": 2})",
     2,
     -1,
     {"98", "99"},
     100},
};

// Instantiated tests run under the suite name "Values/Counters". That keeps them apart from the
// plain TEST(Counters, ...) cases further down, which do not use this fixture.
class Counters : public testing::TestWithParam<CounterCase> {};

TEST_P(Counters, EachCopyTakesTheNextValue) {
  const CounterCase &test = GetParam();
  // The row's object is pasted in as the value of "SERIAL", so "{}" becomes {"SERIAL": {}} and
  // leaves each setting at its default.
  Label label = from_json(label_json(
      std::string(R"("counters": {"SERIAL": )") + test.counter + "},",
      "[{{SERIAL}}]", test.copies));
  ASSERT_NE(label, nullptr) << pelu_label_error_message();
  // A null name is enough here because the label has exactly one counter; with several counters
  // the same call is refused, as a later test shows. The start has to be set before the stream is
  // built to have an effect on it.
  if (test.start >= 0) {
    ASSERT_EQ(pelu_label_set_counter_start(label.get(), nullptr, test.start),
              PELU_LABEL_OK)
        << pelu_label_error_message();
  }
  // Comparing whole lists checks the number of printed labels as well as their values.
  EXPECT_EQ(values_or_refusal(label.get()), test.values);
  EXPECT_EQ(pelu_label_copies(label.get()), test.copies);
  ASSERT_EQ(pelu_label_counter_count(label.get()), 1);
  // The name and the text come back as pointers that this test does not free; the two numbers are
  // written into its own variables.
  const char *name = nullptr, *text = nullptr;
  long long last = 0, next = 0;
  ASSERT_EQ(pelu_label_counter_end(label.get(), 0, &name, &last, &text, &next),
            PELU_LABEL_OK);
  EXPECT_STREQ(name, "SERIAL");
  // The right side is a std::string, so this compares characters and not pointers. `text` is the
  // padded form, such as "000042", while `last` is the bare number 42.
  EXPECT_EQ(text, test.values.back());
  // std::stoll skips leading blanks and reads leading zeros as decimal, so "   8" gives 8 and
  // "000042" gives 42, whatever the padding.
  EXPECT_EQ(last, std::stoll(test.values.back()));
  EXPECT_EQ(next, test.next);
}

INSTANTIATE_TEST_SUITE_P(Values, Counters, testing::ValuesIn(kCounterCases),
                         [](const testing::TestParamInfo<CounterCase> &info) {
                           // GoogleTest wants letters, digits and underscores in a test name, and
                           // no name twice. "the caller's start wins" becomes
                           // "the_caller_s_start_wins", so two rows must not differ in punctuation
                           // alone.
                           std::string name;
                           // std::isalnum is undefined for negative values other than EOF, hence
                           // the cast to unsigned char below for platforms where char is signed.
                           for (char c : std::string(info.param.what))
                             name += std::isalnum(static_cast<unsigned char>(c))
                                         ? c
                                         : '_';
                           return name;
                         });

// A refusal: the label's keys and what is wrong, when read or when built.
struct Refusal {
  // Pasted into the label before "elements", so each row ends with a comma.
  const char *extra;
  // Matters where only a later label of the run breaks a rule; a single copy of the same counter
  // would pass.
  int copies;
  // A part of the message is enough, so some rows leave out the file name or the end of the
  // sentence.
  const char *message;
};

// Rows with several copies name the first label that fails. Start 98 with width 2 gives 98, 99,
// then 100 at label 3; start 1 with step -1 gives 1, 0, then -1 at label 3; 999999999999999 is
// itself allowed and is passed at label 2. The offset of 9000 years is added to the 2027 that the
// test sets, which gives the year 11027.
const Refusal kRefusals[] = {
    {R"("counters": [],)", 1,
     "serial.json: /counters: must be an object of names"},
    {R"("counters": {"1X": {}},)", 1,
     "serial.json: /counters/1X: is no field name"},
    {R"("counters": {"SERIAL": 3},)", 1,
     "/counters/SERIAL: must be an object of keys"},
    {R"("counters": {"SERIAL": {"begin": 1}},)", 1,
     "/counters/SERIAL/begin: is not a known key here"},
    {R"("counters": {"SERIAL": {"start": -1}},)", 1,
     "/counters/SERIAL/start: must be a whole number from 0 to "
     "999999999999999, not -1"},
    {R"("counters": {"SERIAL": {"start": "7"}},)", 1,
     "/counters/SERIAL/start: must be a whole number from 0 to "
     "999999999999999, not \"7\""},
    {R"("counters": {"SERIAL": {"start": 1e20}},)", 1,
     "/counters/SERIAL/start: must be a whole number"},
    {R"("counters": {"SERIAL": {"step": 0}},)", 1,
     "/counters/SERIAL/step: must not be 0"},
    {R"("counters": {"SERIAL": {"step": 1000001}},)", 1,
     "/counters/SERIAL/step: must be a whole number from -1000000 to 1000000"},
    {R"("counters": {"SERIAL": {"width": 16}},)", 1,
     "/counters/SERIAL/width: must be a whole number from 0 to 15, not 16"},
    {R"("counters": {"SERIAL": {"padding": "ab"}},)", 1,
     "/counters/SERIAL/padding: must be one printable ASCII character"},
    {R"("counters": {"SERIAL": {"padding": 0}},)", 1,
     "/counters/SERIAL/padding: must be a text, not 0"},
    {R"("counters": {"SERIAL": {"start": 98, "width": 2}},)", 3,
     "serial.json: /counters/SERIAL/width: SERIAL reaches 100 at label 3, "
     "more digits than its width of 2; give a larger width or a lower start"},
    {R"("counters": {"SERIAL": {"start": 1, "step": -1}},)", 3,
     "/counters/SERIAL/step: SERIAL falls below 0 at label 3"},
    {R"("counters": {"SERIAL": {"start": 999999999999999}},)", 2,
     "/counters/SERIAL: SERIAL passes 999999999999999 at label 2"},
    {R"("counters": {"SERIAL": {}}, "dates": {"SERIAL": {}},)", 1,
     "/dates/SERIAL: is a counter's name too"},
    {R"("dates": {"SERIAL": {"zone": "Europe/Berln"}},)", 1,
     "/dates/SERIAL/zone: \"Europe/Berln\" is no time zone; give an IANA "
     "name"},
    {R"("dates": {"SERIAL": {"zone": 1}},)", 1,
     "/dates/SERIAL/zone: must be a text, not 1"},
    {R"("dates": {"SERIAL": {"format": "%Q"}},)", 1,
     "/dates/SERIAL/format: \"%Q\": \"%Q\" is no conversion"},
    {R"("dates": {"SERIAL": {"format": "100%"}},)", 1,
     "/dates/SERIAL/format: \"100%\": \"%\" is no conversion"},
    {R"("dates": {"SERIAL": {"format": ""}},)", 1,
     "/dates/SERIAL/format: must not be empty"},
    {R"("dates": {"SERIAL": {"offset": "30d"}},)", 1,
     "/dates/SERIAL/offset: \"30d\" is no offset; give signed terms"},
    {R"("dates": {"SERIAL": {"offset": "+1m"}},)", 1,
     "/dates/SERIAL/offset: \"+1m\" is no offset; give signed terms such as "
     "\"+30d\", \"-2h\" or \"+1mo-1d\", units y, mo, w, d, h, min, s"},
    {R"("dates": {"SERIAL": {"offset": "+d"}},)", 1, "\"+d\" is no offset"},
    {R"("dates": {"SERIAL": {"offset": "+99999999d"}},)", 1,
     "\"+99999999d\": a term beyond 1000000"},
    {R"("dates": {"SERIAL": {"offset": "+9000y"}},)", 1,
     "/dates/SERIAL/offset: SERIAL falls in the year 11027, outside 1 to "
     "9999"},
    {R"("dates": {"SERIAL": {"per": "row"}},)", 1,
     "/dates/SERIAL/per: must be \"batch\" or \"label\", not \"row\""},
    {R"("dates": {"SERIAL": {"when": "now"}},)", 1,
     "/dates/SERIAL/when: is not a known key here"},
};

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, NameTheKeyAndWhatToChange) {
  const Refusal &test = GetParam();
  // The text asks for SERIAL in each row, whether the row declares it as a counter, as a date or
  // not at all.
  Label label = from_json(label_json(test.extra, "[{{SERIAL}}]", test.copies));
  // Rows refused while reading have no label to set a date on. For the others the fixed moment
  // makes messages that depend on the date repeatable, and setting it must succeed, since the
  // refusal is expected only from building the stream.
  if (label != nullptr) {
    ASSERT_EQ(pelu_label_set_date(label.get(), "2027-01-31T10:00Z"),
              PELU_LABEL_OK);
  }
  // A null label is allowed here; the helper then reports the reading error in the same form as a
  // building error.
  std::vector<std::string> result = values_or_refusal(label.get());
  // This has to stop the test before result[0] is used. A refusal is one string, whereas an
  // accepted run of three copies would give three.
  ASSERT_EQ(result.size(), 1u);
  EXPECT_NE(result[0].find(test.message), std::string::npos) << result[0];
  // The prefix must stand at position 0, which tells a refusal from a printed value.
  EXPECT_EQ(result[0].find("refused: "), 0u) << result[0];
}

// Without a naming function the tests are numbered from 0 in table order, so inserting a row
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Keys, Refusals, testing::ValuesIn(kRefusals));

struct DateCase {
  const char *date;  // the object of "D"
  // With "Z" or an offset this is a fixed moment, which the date's zone only displays. Without one
  // it is a wall time in the date's own zone: 10:00 in Berlin in July is shown as 10:00:00+0200. A
  // date alone means midnight.
  const char *as_of;
  const char *shown;
};

// Terms are applied in order: 1 February plus a month is 1 March, and minus a day 28 February.
// Days keep the wall time while hours count elapsed time, so across Berlin's spring change 12:00
// becomes 12:00 with "+1d" but 13:00 with "+24h". A wall time skipped by the change moves to
// 03:00. One that occurs twice takes the first, CEST, unless the moment is given in UTC: 01:30Z on
// 31 October is the second 02:30, CET.
const DateCase kDateCases[] = {
    // The defaults: the day in UTC.
    {"{}", "2027-01-31T23:30Z", "2027-01-31"},
    {R"({"format": "%d.%m.%Y", "zone": "Europe/Berlin"})", "2027-01-31T23:30Z",
     "01.02.2027"},
    {R"({"format": "%F %H:%M %Z", "zone": "America/New_York"})",
     "2027-01-31T03:00Z", "2027-01-30 22:00 EST"},
    {R"({"format": "%F %R %z", "zone": "Asia/Kolkata"})", "2027-01-31T20:00Z",
     "2027-02-01 01:30 +0530"},
    // A wall time is read in the date's own zone.
    {R"({"format": "%FT%T%z", "zone": "Europe/Berlin"})", "2027-07-01T10:00",
     "2027-07-01T10:00:00+0200"},
    {R"({"format": "%FT%T", "zone": "UTC"})", "2027-07-01",
     "2027-07-01T00:00:00"},
    {R"({"format": "%H:%M", "zone": "UTC"})", "2027-01-31T10:00+01:00",
     "09:00"},
    {R"({"format": "%a %d %b %Y, %A %B, day %j, week %V", "zone": "UTC"})",
     "2027-01-31T10:00Z", "Sun 31 Jan 2027, Sunday January, day 031, week 04"},
    {R"({"format": "100%% at %I %p", "zone": "UTC"})", "2027-01-31T15:00Z",
     "100% at 03 PM"},
    // Offsets: calendar months keep the day where it exists.
    {R"({"offset": "+30d"})", "2027-01-31T10:00Z", "2027-03-02"},
    {R"({"offset": "+1mo"})", "2027-01-31T10:00Z", "2027-02-28"},
    {R"({"offset": "+1mo"})", "2028-01-31T10:00Z", "2028-02-29"},
    {R"({"offset": "+1y"})", "2028-02-29T10:00Z", "2029-02-28"},
    {R"({"offset": "+1mo-1d"})", "2027-02-01T10:00Z", "2027-02-28"},
    {R"({"offset": "+2w"})", "2027-01-31T10:00Z", "2027-02-14"},
    {R"({"offset": "-2h", "format": "%F %R"})", "2027-01-01T01:00Z",
     "2026-12-31 23:00"},
    {R"({"offset": "+15min+30s", "format": "%T"})", "2027-01-31T10:00:00Z",
     "10:15:30"},
    // Clock changes in Berlin: spring forward on 28 March 2027 at 02:00,
    // fall back on 31 October at 03:00.
    {R"({"offset": "+1d", "format": "%F %R %Z", "zone": "Europe/Berlin"})",
     "2027-03-27T12:00", "2027-03-28 12:00 CEST"},
    {R"({"offset": "+24h", "format": "%F %R %Z", "zone": "Europe/Berlin"})",
     "2027-03-27T12:00", "2027-03-28 13:00 CEST"},
    {R"({"offset": "+1d", "format": "%F %R %Z", "zone": "Europe/Berlin"})",
     "2027-03-27T02:30", "2027-03-28 03:00 CEST"},
    {R"({"format": "%R %Z", "zone": "Europe/Berlin"})", "2027-03-28T02:30",
     "03:00 CEST"},
    {R"({"format": "%R %Z", "zone": "Europe/Berlin"})", "2027-10-31T02:30",
     "02:30 CEST"},
    {R"({"format": "%R %Z", "zone": "Europe/Berlin"})", "2027-10-31T01:30Z",
     "02:30 CET"},
    {R"({"offset": "+2h", "format": "%R %Z", "zone": "Europe/Berlin"})",
     "2027-10-31T01:30", "02:30 CET"},
    {R"({"format": "%R %Z", "zone": "Europe/Berlin"})", "2027-10-31T01:00Z",
     "02:00 CET"},
    {R"({"offset": "+1d", "format": "%F %R %Z", "zone": "Europe/Berlin"})",
     "2027-10-30T02:30", "2027-10-31 02:30 CEST"},
    {R"({"offset": "+1d", "format": "%F %R %Z", "zone": "America/New_York"})",
     "2027-11-06T12:00", "2027-11-07 12:00 EST"},
};

class Dates : public testing::TestWithParam<DateCase> {};

TEST_P(Dates, ShowTheMomentInTheZoneAndFormat) {
  const DateCase &test = GetParam();
  Label label = from_json(label_json(
      std::string(R"("dates": {"D": )") + test.date + "},", "[{{D}}]"));
  ASSERT_NE(label, nullptr) << pelu_label_error_message();
  // Set before the stream is built, since otherwise the label would take its date from the clock
  // and the expected text could not be fixed.
  ASSERT_EQ(pelu_label_set_date(label.get(), test.as_of), PELU_LABEL_OK)
      << pelu_label_error_message();
  // One copy with one bracketed field gives exactly one string, so a refusal fails here too and
  // prints its reason.
  EXPECT_EQ(values_or_refusal(label.get()),
            std::vector<std::string>{test.shown});
}

INSTANTIATE_TEST_SUITE_P(Moments, Dates, testing::ValuesIn(kDateCases));

TEST(Dates, AMomentThatIsNoDateIsRefused) {
  Label label = from_json(label_json(R"("dates": {"D": {}},)", "[{{D}}]"));
  // "2027-02-30" has the right shape but names no real day, "2027-01-31T10" lacks the minutes, and
  // the fourth has seconds in its offset. The empty string is refused as well, unlike the null
  // pointer below.
  for (const char *bad : {"31.01.2027", "2027-01-31T10", "2027-02-30",
                          "2027-01-31T10:00+01:00:00", "tomorrow", ""}) {
    EXPECT_EQ(pelu_label_set_date(label.get(), bad), PELU_LABEL_ERR_INPUT)
        << bad;
    EXPECT_NE(std::string(pelu_label_error_message()).find("is no date"),
              std::string::npos)
        << pelu_label_error_message();
  }
  // NULL is the clock again.
  EXPECT_EQ(pelu_label_set_date(label.get(), nullptr), PELU_LABEL_OK);
  // The clock's day is not known in advance, so only the number of strings is compared.
  EXPECT_EQ(values_or_refusal(label.get()).size(), 1u);
}

// Without counters or dates read per label the copies stay one label
// with a count, as a label whose texts were written out; with them each
// copy is a label of its own, sent as the copies of the count are.
TEST(Copies, SendWhatLabelsWithTheTextsWrittenOutSend) {
  // The reference has the day typed into its text and declares neither counters nor dates. Its
  // brackets match those of the dated labels, so the whole streams can be compared byte for byte.
  Label plain = from_json(label_json("", "[2027-01-31]", 3));
  // With the moment fixed by the caller, a date read per label shows the same day on each copy, so
  // both settings have to end in the same bytes.
  for (const char *per : {"batch", "label"}) {
    Label dated = from_json(
        label_json(std::string(R"("dates": {"D": {"per": ")") + per + R"("}},)",
                   "[{{D}}]", 3));
    ASSERT_EQ(pelu_label_set_date(dated.get(), "2027-01-31T10:00Z"),
              PELU_LABEL_OK);
    EXPECT_EQ(bytes_of(dated.get()), bytes_of(plain.get())) << per;
  }
  // Starting at 7, the three copies carry 7, 8 and 9.
  Label counted = from_json(
      label_json(R"("counters": {"N": {"start": 7}},)", "[{{N}}]", 3));
  // Three separate single labels, joined in order, are the expected stream. Each temporary label
  // lives until its full expression ends, so its pointer is still valid while the bytes are built.
  std::string written_out;
  for (const char *value : {"[7]", "[8]", "[9]"})
    written_out += bytes_of(from_json(label_json("", value)).get());
  EXPECT_EQ(bytes_of(counted.get()), written_out);
}

TEST(Copies, OfABatchRowWithCountersAreSetOnItsTemplate) {
  char path[] = "/tmp/pelu-counters-XXXXXX";
  // mkstemp writes the chosen name into `path`, which is why that is an array and not a pointer to
  // a literal. It also opens the file; only the name is needed, so the descriptor is closed at
  // once.
  int descriptor = mkstemp(path);
  ASSERT_GE(descriptor, 0);
  close(descriptor);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the engine opens it.
  std::ofstream(path) << "LOT\nA\nB\nC\n";
  Label label = from_json(label_json(
      R"("counters": {"N": {"start": 1, "width": 3}}, "dates": {"D": {}},)",
      "[{{LOT}}-{{N}}] [{{D}}]", 2));
  // Start and date go onto the template before the batch is made from it. The caller's 10 replaces
  // the 1 in the JSON, while the width of 3 stays, so the first value is "010".
  ASSERT_EQ(pelu_label_set_counter_start(label.get(), "N", 10), PELU_LABEL_OK);
  ASSERT_EQ(pelu_label_set_date(label.get(), "2027-01-31"), PELU_LABEL_OK);
  std::unique_ptr<pelu_label_csv, CsvFree> csv(pelu_label_csv_open(path));
  std::unique_ptr<pelu_label_batch, BatchFree> batch(
      pelu_label_batch_new(label.get(), csv.get()));
  // The file is removed once the batch exists and before the assertion, so a failed batch leaves
  // nothing behind in /tmp.
  std::remove(path);
  ASSERT_NE(batch, nullptr) << pelu_label_error_message();
  std::vector<std::string> printed;
  // The counter runs on through the rows instead of starting again at each one. Three rows of two
  // copies take 010 and 011 for A, 012 and 013 for B, 014 and 015 for C. Each copy prints two
  // brackets, which makes twelve strings.
  for (size_t row = 0; row < pelu_label_batch_count(batch.get()); ++row) {
    for (const std::string &value :
         values_or_refusal(pelu_label_batch_label(batch.get(), row)))
      printed.push_back(value);
  }
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "A-010", "2027-01-31", "A-011", "2027-01-31", "B-012",
                         "2027-01-31", "B-013", "2027-01-31", "C-014",
                         "2027-01-31", "C-015", "2027-01-31"}));
  // The batch keeps ownership of its labels, so this pointer is not freed and must not outlive
  // `batch`. Index 2 is row C.
  pelu_label *last = pelu_label_batch_label(batch.get(), 2);
  long long next = 0;
  const char *text = nullptr;
  // Null is accepted for outputs the caller does not want, here the name and the last number. Row
  // C ends at 015, so the next run would start at 16.
  ASSERT_EQ(pelu_label_counter_end(last, 0, nullptr, nullptr, &text, &next),
            PELU_LABEL_OK);
  EXPECT_STREQ(text, "015");
  EXPECT_EQ(next, 16);
  // A row's label takes no new copies, start or date of its own. They belong on the template
  // before the batch is made, as done above.
  EXPECT_EQ(pelu_label_set_copies(last, 3), PELU_LABEL_ERR_INPUT);
  EXPECT_NE(std::string(pelu_label_error_message())
                .find("are set on the label the batch is made from"),
            std::string::npos);
  EXPECT_EQ(pelu_label_set_counter_start(last, "N", 1), PELU_LABEL_ERR_INPUT);
  EXPECT_EQ(pelu_label_set_date(last, nullptr), PELU_LABEL_ERR_INPUT);
}

TEST(Counters, StartsAreSetOnACounterTheLabelHas) {
  // A takes the default start of 1 and B starts at 5; both advance with each copy.
  Label two = from_json(label_json(
      R"("counters": {"A": {}, "B": {"start": 5}},)", "[{{A}}/{{B}}]", 2));
  struct Case {
    const char *name;
    long long start;
    const char *message;
  };
  // A null name is only clear when there is one counter, so with two it is refused, and the
  // message lists the names to choose from. The start is held to the same range as the "start" key
  // in a file.
  for (const Case &test : {
           Case{nullptr, 1, "the label has several counters; name one of A, B"},
           Case{"C", 1, "no counter \"C\"; name one of A, B"},
           Case{"A", -1,
                "the start of A must be a whole number from 0 to "
                "999999999999999, not -1"},
       }) {
    EXPECT_EQ(pelu_label_set_counter_start(two.get(), test.name, test.start),
              PELU_LABEL_ERR_INPUT);
    EXPECT_NE(std::string(pelu_label_error_message()).find(test.message),
              std::string::npos)
        << pelu_label_error_message();
  }
  // The refused calls must have left the label as it was: A still starts at 1, only B moves to 50,
  // and the copies print 1/50 and 2/51.
  ASSERT_EQ(pelu_label_set_counter_start(two.get(), "B", 50), PELU_LABEL_OK);
  EXPECT_EQ(values_or_refusal(two.get()),
            (std::vector<std::string>{"1/50", "2/51"}));
  // Without any counter even the null name finds nothing to set, and the call is refused instead
  // of being ignored.
  Label none = from_json(label_json("", "[x]"));
  EXPECT_EQ(pelu_label_set_counter_start(none.get(), nullptr, 1),
            PELU_LABEL_ERR_INPUT);
  EXPECT_NE(std::string(pelu_label_error_message()).find("has no counters"),
            std::string::npos);
  EXPECT_EQ(pelu_label_counter_count(none.get()), 0);
  // A label built by calls, with no JSON behind it, also answers the count with 0.
  Label built(pelu_label_new(203, 400, 200));
  EXPECT_EQ(pelu_label_counter_count(built.get()), 0);
}

TEST(Counters, AValueGivenForThemIsRefusedAndSamplesGiveWay) {
  Label label = from_json(label_json(
      R"("counters": {"N": {}}, "samples": {"N": "x"},)", "[{{N}}]"));
  // The sample "x" for N would be printed if samples came first; the counter's 1 shows that the
  // label's own value wins.
  ASSERT_EQ(pelu_label_use_samples(label.get(), 1), PELU_LABEL_OK);
  EXPECT_EQ(values_or_refusal(label.get()), std::vector<std::string>{"1"});
  // Setting the field succeeds and the conflict is reported only when the stream is built. This
  // step comes last because the label is refused from here on.
  ASSERT_EQ(pelu_label_set_field(label.get(), "N", "7"), PELU_LABEL_OK);
  EXPECT_EQ(values_or_refusal(label.get()),
            std::vector<std::string>{
                "refused: serial.json: field {{N}} is the label's own counter "
                "or date; leave N out of --set and the CSV columns"});
}

TEST(Preview, ShowsTheFirstLabelsValues) {
  Label label = from_json(
      label_json(R"("counters": {"N": {"start": 41}}, "dates": {"D": {}},)",
                 "[{{N}} {{D}}]", 3));
  ASSERT_EQ(pelu_label_set_date(label.get(), "2027-01-31"), PELU_LABEL_OK);
  // Three copies would count 41, 42 and 43; the preview stands for the first label alone.
  pelu_label_preview *preview = pelu_label_render(label.get());
  ASSERT_NE(preview, nullptr) << pelu_label_error_message();
  // The report is copied into a string before the preview is freed, so the check below, and its
  // output on failure, do not depend on the freed object.
  std::string report = pelu_label_preview_report(preview);
  pelu_label_preview_free(preview);
  EXPECT_NE(report.find("[41 2027-01-31]"), std::string::npos) << report;
}

}  // namespace
