// Throughput of the body encoders. TARVELSEND_BENCH_FILE names a file to encode whole
// (save_bench.sh uses it to compare with coreutils on the same bytes).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "mime/encodings.h"

namespace {

std::string RandomBytes(size_t n) {
    std::mt19937_64 rng(42);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Mostly ASCII prose with some accented letters and line ends, like a mail body.
std::string ProseText(size_t n) {
    const std::string words[] = {"the ", "quick ", "br\xC3\xB6wn ", "fox ", "jumps ",
                                 "over ", "lazy ", "d\xC3\xB8g, ", "caf\xC3\xA9 ", "\r\n"};
    std::mt19937 rng(7);
    std::string s;
    s.reserve(n + 16);
    while (s.size() < n) s += words[rng() % 10];
    s.resize(n);
    return s;
}

void BM_Base64Lines(benchmark::State& state) {
    const std::string data = RandomBytes(static_cast<size_t>(state.range(0)));
    std::string out(Base64EncodedLength(data.size(), false), '\0');
    for (auto _ : state) {
        Base64EncodeTo(data.data(), data.size(), false, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Lines)->Arg(64 << 10)->Arg(20 << 20);

void BM_Base64String(benchmark::State& state) {
    const std::string data = RandomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Base64Encode(data.data(), data.size(), false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64String)->Arg(20 << 20);

void BM_QuotedPrintableProse(benchmark::State& state) {
    const std::string text = ProseText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(QuotedPrintableEncode(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_QuotedPrintableProse)->Arg(64 << 10)->Arg(8 << 20);

void BM_QuotedPrintableBinary(benchmark::State& state) {
    const std::string data = RandomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(QuotedPrintableEncode(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_QuotedPrintableBinary)->Arg(8 << 20);

void BM_Base64File(benchmark::State& state) {
    const char* path = std::getenv("TARVELSEND_BENCH_FILE");
    if (!path) {
        state.SkipWithError("TARVELSEND_BENCH_FILE not set");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out(Base64EncodedLength(data.size(), false), '\0');
    for (auto _ : state) {
        Base64EncodeTo(data.data(), data.size(), false, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Base64File)->Unit(benchmark::kMillisecond);

}  // namespace
