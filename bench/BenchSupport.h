// Shared support of the Google Benchmark programs in bench/: the table of
// ratios that a program prints once all its benchmarks have run.
//
// The goals of the project are ratios measured in one run on one machine
// (our writer against a floor, against cairo, against memcpy), so each
// program declares its ratios between the benchmarks it runs, and its main
// (BenchMain.cpp) prints them after Google Benchmark's own report:
//
//   bench::CompareTimes("vector callbacks / private-buffer floor", "BM_VectorDriver",
//                       "BM_VectorFloor", bench::AtMost(1.2));
//
// A figure measured outside the timing loop (peak memory of a child process)
// is added as it is with bench::AddFigure.
//
// When the environment variable VEX_BENCH_RATIOS names a file, every row is
// also appended to it as "label<TAB>value<TAB>goal<TAB>verdict", so bench/run
// can print one table for all programs.
#pragma once

#include <filesystem>
#include <string>

namespace bench {

// A memory file system when there is one (/dev/shm), else the temporary
// folder: where plot files go, so that no disk decides a figure.
std::filesystem::path MemoryFolder();

struct Goal {
  enum class Kind { kNone, kAtMost, kAtLeast } kind = Kind::kNone;
  double bound = 0;
};
inline Goal AtMost(double bound) { return {Goal::Kind::kAtMost, bound}; }
inline Goal AtLeast(double bound) { return {Goal::Kind::kAtLeast, bound}; }
inline Goal Informative() { return {}; }

// Real time per iteration of `numerator` divided by that of `denominator`
// (both full benchmark names as Google Benchmark reports them).
void CompareTimes(const std::string& label, const std::string& numerator, const std::string& denominator,
                  Goal goal);

// A value measured by a benchmark itself (a user counter of the named
// benchmark's last run), times scale.
void ReportCounter(const std::string& label, const std::string& benchmark, const std::string& counter,
                   Goal goal, double scale = 1.0);

// A value measured outside Google Benchmark.
void AddFigure(const std::string& label, double value, Goal goal);

// One benchmark's counter divided by another's (growth from one size of a
// drawing to another).
void CompareCounters(const std::string& label, const std::string& numerator, const std::string& numeratorCounter,
                     const std::string& denominator, const std::string& denominatorCounter, Goal goal);

// Says that the program could not measure what it is there for (a missing
// corpus, a floor that does not write what it stands for): the message is
// printed at once and again after the table, and the program fails.
void Fail(const std::string& message);

}  // namespace bench
