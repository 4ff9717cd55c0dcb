// The host line protocol's hot paths, each beside a floor that does the least
// the same bytes need: a plain JSON validation for the decoders, a plain
// concatenation of the same pieces for the reply encoder. Each run times a
// figure and then its floor, so that their ratio shares the moment's load.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "harness/figures.h"
#include "host_protocol.h"

namespace {

// Lines as the reference host writes them (JSON.stringify, one line feed).
constexpr std::string_view kReadyLine =
    R"({"version":1,"instance":"dev07e-48213-1717171717123456789","origin":"http://127.0.0.1:43817"})"
    "\n";
constexpr std::string_view kRequestLine = R"({"type":"pick-directory","id":"3b241101-e2bb-4255-8caf-4136c566a962"})"
                                          "\n";
constexpr std::string_view kReplyId = "3b241101-e2bb-4255-8caf-4136c566a962";
// Has spaces and non-ASCII characters but no quote, backslash or control character, so
// concatenate_reply can put it between quotes unescaped and still make valid JSON.
constexpr std::string_view kReplyPath = "/home/utilizadora/Documentos/Mesa de trabalho — 2024";

template <class Work>
void run_lines(benchmark::State& state, std::string_view line, Work work) {
  for (auto _ : state) {
    auto result = work(line);
    // Keeps the compiler from dropping work whose result is not used.
    benchmark::DoNotOptimize(result);
  }
  // Makes the library report items_per_second, the counter Collector looks up. With one line per
  // iteration this is lines per second.
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

void decode_ready(benchmark::State& state) { run_lines(state, kReadyLine, ready_deserialize); }
void decode_request(benchmark::State& state) { run_lines(state, kRequestLine, picker_request_deserialize); }
void validate_json(benchmark::State& state, std::string_view line) {
  // accept checks the syntax without building a value, and returns false instead of throwing.
  run_lines(state, line, [](std::string_view text) { return nlohmann::json::accept(text); });
}

void encode_selected_reply(benchmark::State& state) {
  // Built before the loop, so that only the encoding is timed.
  const PickerReply reply = PickerReply::selected(std::string(kReplyPath));
  for (auto _ : state) {
    std::string line = encode_reply(kReplyId, reply);
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
}

void concatenate_reply(benchmark::State& state) {
  const std::string path(kReplyPath);
  for (auto _ : state) {
    // A new string in each round, so the cost of growing it is part of the floor.
    std::string line = R"({"id":")";
    line += kReplyId;
    line += R"(","path":")";
    line += path;
    line += R"(","status":"selected","type":"directory-picked"})"
            "\n";
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
}

// Keeps the lines per second of each benchmark run.
class Collector final : public benchmark::BenchmarkReporter {
 public:
  // True lets the runs go ahead. Nothing is printed here, since print_row gives the results.
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Passes over aggregates, such as means, and runs that ended in an error.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        // function_name is the registered name without the "/min_time" suffix, so take finds the
        // value under the names in pairs. A later run replaces it.
        last_[run.run_name.function_name] = run.counters.at("items_per_second");
      }
    }
  }
  // Throws std::out_of_range for a name with no successful run so far, and leaves the value in
  // place.
  double take(const std::string& name) { return last_.at(name); }

 private:
  std::map<std::string, double> last_;
};

// Both names must match those registered in main: they serve as filters for the runs and as keys
// for take.
struct Pair {
  const char* figure_name;
  const char* floor_name;
  Figure figure;
};

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0: no rounds, and rows with dashes for values.
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  constexpr double kMinTime = 0.2;
  benchmark::RegisterBenchmark("decode_ready", decode_ready)->MinTime(kMinTime);
  benchmark::RegisterBenchmark("validate_ready", validate_json, kReadyLine)->MinTime(kMinTime);
  benchmark::RegisterBenchmark("decode_request", decode_request)->MinTime(kMinTime);
  benchmark::RegisterBenchmark("validate_request", validate_json, kRequestLine)->MinTime(kMinTime);
  benchmark::RegisterBenchmark("encode_reply", encode_selected_reply)->MinTime(kMinTime);
  benchmark::RegisterBenchmark("concatenate_reply", concatenate_reply)->MinTime(kMinTime);
  // Only the program name is passed on, so the library does not see the run count as an argument
  // of its own.
  int no_arguments = 1;
  benchmark::Initialize(&no_arguments, argv);

  const std::string unit = "M lines/s";
  Pair pairs[] = {
      {"decode_ready", "validate_ready", {"Protocol: decode a readiness line", unit, "—", {}, {}, true}},
      {"decode_request", "validate_request", {"Protocol: decode a request line", unit, "—", {}, {}, true}},
      {"encode_reply", "concatenate_reply", {"Protocol: encode a \"selected\" reply", unit, "—", {}, {}, true}},
  };
  Collector collector;
  for (int run = 0; run < runs; ++run) {
    for (Pair& pair : pairs) {
      // The filter is a regular expression. MinTime adds "/min_time:" and the time to the
      // benchmark's name, and the closing slash matches the start of that suffix.
      benchmark::RunSpecifiedBenchmarks(&collector, std::string("^") + pair.figure_name + "/");
      benchmark::RunSpecifiedBenchmarks(&collector, std::string("^") + pair.floor_name + "/");
      // 2,500,000 lines a second are stored as 2.5.
      pair.figure.add(collector.take(pair.figure_name) / 1e6, collector.take(pair.floor_name) / 1e6);
    }
  }
  for (const Pair& pair : pairs) print_row(pair.figure);
  benchmark::Shutdown();
}
