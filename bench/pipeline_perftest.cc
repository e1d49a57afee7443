// Micro-benchmarks of the per-line hot paths of a run. The whole-process
// figures come from compare.py; these show which step moved when they change.
//
//   cmake --build build --target orvelle_perftest && build/orvelle_perftest

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bytes/cp1252.h"
#include "encoder/base64_vlq.h"
#include "encoder/mapping_encoder.h"
#include "encoder/source_list.h"
#include "mapgen/marker.h"
#include "mapgen/marker_scan.h"
#include "text/line_list.h"
#include "text/log.h"

namespace orvelle {
namespace {

// A log that formats every line and throws the text away, as a console on
// the null device would.
class DiscardLog : public Log {
 public:
  DiscardLog() : Log("\r\n") {}

 protected:
  void LinesDone(std::size_t, int, bool) override {
    if (text().size() > (64 << 10)) TakeText();
  }
};

// Lines like those of the shared workload: 60 % marked, some non-ASCII text.
std::string MakeText(int lines, int sources) {
  std::string text;
  unsigned seed = 1;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < lines; ++i) {
    if (next() % 10 < 6) {
      const unsigned source = next() % static_cast<unsigned>(sources);
      text += "  mappit_1(\"src/mod" + std::to_string(source / 45) + "/file" +
              std::to_string(source) + ".src:" + std::to_string(i / 2 + 1) +
              "\"); var total = items.length + offset;\n";
    } else {
      text += "  var caf\xE9 = handler.call(ctx, value, \"na\xEFve\");\n";
    }
  }
  return text;
}

void BM_DecodeCp1252(benchmark::State& state) {
  const std::string text = MakeText(100000, 2000);
  for (auto _ : state) {
    ByteBuffer bytes;
    bytes.Append(text);
    DecodeCp1252(bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeCp1252);

void BM_Split(benchmark::State& state) {
  const std::string text = MakeText(100000, 2000);
  for (auto _ : state) {
    LineList list;
    list.SetText(text);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Split);

void BM_ReadMarker(benchmark::State& state) {
  LineList list;
  list.SetText(MakeText(10000, 2000));
  for (auto _ : state) {
    list.ForEachLine([](std::string_view line) { benchmark::DoNotOptimize(ReadMarker(line)); });
  }
  state.SetItemsProcessed(state.iterations() * list.Count());
}
BENCHMARK(BM_ReadMarker);

void BM_EncodeBase64VLQ(benchmark::State& state) {
  char out[7];
  std::int32_t v = -5000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(EncodeBase64VLQ(v, out));
    v = v < 5000 ? v + 1 : -5000;
  }
}
BENCHMARK(BM_EncodeBase64VLQ);

// Lookups of names that are all registered already, in the order of a run;
// the argument is the number of distinct sources.
void BM_SourceLookup(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  std::vector<std::string> names;
  for (int i = 0; i < sources; ++i)
    names.push_back("src/mod" + std::to_string(i / 45) + "/file" + std::to_string(i) + ".src");
  SourceList list;
  for (const auto& n : names) list.Add(n);
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.IndexOf(names[k]));
    k = (k + 7919) % names.size();
  }
}
BENCHMARK(BM_SourceLookup)->Arg(2000)->Arg(200000);

void BM_ScanMarkers(benchmark::State& state) {
  LineList list;
  list.SetText(MakeText(100000, 2000));
  for (auto _ : state) {
    DiscardLog log;
    Reporter reporter(log, Reporter::Kind::kNormal);
    MappingEncoder encoder(reporter);
    ByteBuffer mappings;
    ScanMarkers(list, encoder, reporter, mappings);
    benchmark::DoNotOptimize(mappings.size());
  }
  state.SetItemsProcessed(state.iterations() * list.Count());
}
BENCHMARK(BM_ScanMarkers);

void BM_SaveToFile(benchmark::State& state) {
  LineList list;
  list.SetText(MakeText(100000, 2000));
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/orvelle-perftest-save.js";
  for (auto _ : state) list.SaveToFile(path);
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * list.Count());
}
BENCHMARK(BM_SaveToFile);

}  // namespace
}  // namespace orvelle

BENCHMARK_MAIN();
