// Runs the registered benchmarks and, after the usual console table, prints
// the ratios between variants of one case measured in the same run.
//
// A benchmark is named "<case>/<variant>"; a Ratio names two variants and,
// optionally, the largest ratio that meets the goal. For every case that
// has both variants the summary prints median(numerator) /
// median(denominator) of the real time.
//
//   int main(int argc, char **argv) {
//     return pelu::bench::run_with_ratios(
//         argc, argv, {{"ours", "reference", 1.2}});
//   }
#ifndef PELU_BENCH_RATIO_SUMMARY_H
#define PELU_BENCH_RATIO_SUMMARY_H

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelu::bench {

struct Ratio {
  std::string numerator;
  std::string denominator;
  // Met when the ratio is at most this; none: reported only.
  std::optional<double> at_most;
};

// Collects the median of every benchmark while the console reporter prints
// the runs as usual. Without repetitions the single run stands in for it.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that files and pipes get plain text.
  MedianCollector()
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.error_occurred) continue;
      const bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single =
          run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      const std::string &name = run.run_name.function_name;
      if (!seconds_.count(name)) order_.push_back(name);
      seconds_[name] = run.GetAdjustedRealTime() /
                       benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }

  void print_ratios(const std::vector<Ratio> &ratios) const {
    std::printf("\n%-52s %-26s %12s %12s %8s  %s\n", "case", "ratio",
                "numerator", "denominator", "value", "goal");
    for (const std::string &case_name : cases()) {
      for (const Ratio &ratio : ratios) print_ratio(case_name, ratio);
    }
  }

 private:
  // Case names in the order their first variant ran.
  std::vector<std::string> cases() const {
    std::vector<std::string> names;
    for (const std::string &name : order_) {
      const std::string case_name = name.substr(0, name.rfind('/'));
      bool seen = false;
      for (const std::string &known : names) seen = seen || known == case_name;
      if (!seen) names.push_back(case_name);
    }
    return names;
  }

  void print_ratio(const std::string &case_name, const Ratio &ratio) const {
    const auto top = seconds_.find(case_name + "/" + ratio.numerator);
    const auto bottom = seconds_.find(case_name + "/" + ratio.denominator);
    if (top == seconds_.end() || bottom == seconds_.end()) return;
    const double value = top->second / bottom->second;
    std::string goal = "-";
    if (ratio.at_most) {
      char text[64];
      std::snprintf(text, sizeof text, "<= %.2f %s", *ratio.at_most,
                    value <= *ratio.at_most ? "met" : "MISSED");
      goal = text;
    }
    const std::string label = ratio.numerator + "/" + ratio.denominator;
    std::printf("%-52s %-26s %10.1fus %10.1fus %8.3f  %s\n", case_name.c_str(),
                label.c_str(), top->second * 1e6, bottom->second * 1e6, value,
                goal.c_str());
  }

  std::vector<std::string> order_;
  std::map<std::string, double> seconds_;
};

// Five repetitions with aggregates only, unless the command line says
// otherwise (later flags win).
inline int run_with_ratios(int argc, char **argv,
                           const std::vector<Ratio> &ratios) {
  std::vector<char *> arguments{argv[0]};
  static char repetitions[] = "--benchmark_repetitions=5";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  arguments.push_back(repetitions);
  arguments.push_back(aggregates);
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  MedianCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  collector.print_ratios(ratios);
  benchmark::Shutdown();
  return 0;
}

}  // namespace pelu::bench

#endif  // PELU_BENCH_RATIO_SUMMARY_H
