// The main of the Google Benchmark programs of bench/: Google Benchmark's
// report, then the table of ratios that the program declared (BenchSupport.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace bench {
namespace {

struct Measured {
  double secondsPerIteration = 0;
  std::map<std::string, double> counters;
};

struct RatioRow {
  std::string label;
  enum class Kind { kTimes, kCounter, kFigure, kCounters } kind;
  std::string a;
  std::string b;
  std::string aCounter;  // kCounters
  std::string bCounter;
  double value = 0;
  Goal goal;
  double scale = 1.0;
};

std::vector<RatioRow>& Rows() {
  static std::vector<RatioRow> rows;
  return rows;
}

std::vector<std::string>& Failures() {
  static std::vector<std::string> failures;
  return failures;
}

// Keeps every run's time and counters by name, and lets the console show them.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions the median stands for the benchmark; otherwise its one run.
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      std::string name = run.run_name.str();
      Measured m;
      m.secondsPerIteration = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [key, counter] : run.counters) m.counters[key] = counter.value;
      if (aggregate || m_results.find(name) == m_results.end() || !m_fromMedian[name]) {
        m_results[name] = m;
        m_fromMedian[name] = aggregate;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const Measured* Find(const std::string& name) const {
    auto it = m_results.find(name);
    return it == m_results.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Measured> m_results;
  std::map<std::string, bool> m_fromMedian;
};

std::string GoalText(const Goal& goal) {
  char text[64];
  switch (goal.kind) {
    case Goal::Kind::kAtMost:
      std::snprintf(text, sizeof text, "<= %.2f", goal.bound);
      return text;
    case Goal::Kind::kAtLeast:
      std::snprintf(text, sizeof text, ">= %.2f", goal.bound);
      return text;
    default:
      return "-";
  }
}

std::string Verdict(const Goal& goal, double value) {
  switch (goal.kind) {
    case Goal::Kind::kAtMost:
      return value <= goal.bound ? "met" : "MISSED";
    case Goal::Kind::kAtLeast:
      return value >= goal.bound ? "met" : "MISSED";
    default:
      return "";
  }
}

void PrintTable(const RecordingReporter& reporter) {
  FILE* tsv = nullptr;
  if (const char* path = std::getenv("VEX_BENCH_RATIOS"); path != nullptr && *path != '\0') {
    tsv = std::fopen(path, "a");
  }
  std::printf("\n%-72s %12s %10s  %s\n", "ratio", "measured", "goal", "");
  for (const RatioRow& row : Rows()) {
    double value = row.value;
    bool known = true;
    if (row.kind == RatioRow::Kind::kTimes) {
      const Measured* a = reporter.Find(row.a);
      const Measured* b = reporter.Find(row.b);
      known = a != nullptr && b != nullptr && b->secondsPerIteration > 0;
      if (known) value = a->secondsPerIteration / b->secondsPerIteration;
    } else if (row.kind == RatioRow::Kind::kCounter) {
      const Measured* a = reporter.Find(row.a);
      known = a != nullptr && a->counters.count(row.b) != 0;
      if (known) value = a->counters.at(row.b) * row.scale;
    } else if (row.kind == RatioRow::Kind::kCounters) {
      const Measured* a = reporter.Find(row.a);
      const Measured* b = reporter.Find(row.b);
      known = a != nullptr && b != nullptr && a->counters.count(row.aCounter) != 0 &&
              b->counters.count(row.bCounter) != 0 && b->counters.at(row.bCounter) != 0;
      if (known) value = a->counters.at(row.aCounter) / b->counters.at(row.bCounter);
    }
    if (!known) {
      std::printf("%-72s %12s %10s\n", row.label.c_str(), "not run", GoalText(row.goal).c_str());
      continue;
    }
    std::printf("%-72s %12.3f %10s  %s\n", row.label.c_str(), value, GoalText(row.goal).c_str(),
                Verdict(row.goal, value).c_str());
    if (tsv != nullptr) {
      std::fprintf(tsv, "%s\t%.3f\t%s\t%s\n", row.label.c_str(), value, GoalText(row.goal).c_str(),
                   Verdict(row.goal, value).c_str());
    }
  }
  if (tsv != nullptr) std::fclose(tsv);
}

}  // namespace

std::filesystem::path MemoryFolder() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

void CompareTimes(const std::string& label, const std::string& numerator, const std::string& denominator,
                  Goal goal) {
  Rows().push_back({label, RatioRow::Kind::kTimes, numerator, denominator, {}, {}, 0, goal});
}

void ReportCounter(const std::string& label, const std::string& benchmark, const std::string& counter, Goal goal,
                   double scale) {
  Rows().push_back({label, RatioRow::Kind::kCounter, benchmark, counter, {}, {}, 0, goal, scale});
}

void AddFigure(const std::string& label, double value, Goal goal) {
  Rows().push_back({label, RatioRow::Kind::kFigure, {}, {}, {}, {}, value, goal});
}

void CompareCounters(const std::string& label, const std::string& numerator, const std::string& numeratorCounter,
                     const std::string& denominator, const std::string& denominatorCounter, Goal goal) {
  Rows().push_back({label, RatioRow::Kind::kCounters, numerator, denominator, numeratorCounter, denominatorCounter, 0,
                    goal});
}

void Fail(const std::string& message) {
  std::fprintf(stderr, "FAILED: %s\n", message.c_str());
  Failures().push_back(message);
}

}  // namespace bench

// Programs with work of their own before the benchmarks (child processes for
// memory figures) define this; the default does nothing and lets them run.
// A result other than -1 ends the program with that status instead.
__attribute__((weak)) int VexBenchPrelude(int argc, char** argv);

int main(int argc, char** argv) {
  if (VexBenchPrelude != nullptr) {
    int status = VexBenchPrelude(argc, argv);
    if (status != -1) return status;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  bench::PrintTable(reporter);
  for (const std::string& failure : bench::Failures()) std::fprintf(stderr, "FAILED: %s\n", failure.c_str());
  return bench::Failures().empty() ? 0 : 1;
}
