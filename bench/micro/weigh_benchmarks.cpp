// The weighing of a raw raster's samples, which sampflip-guess and
// sampflip-fix run over every sample of an image, against a plain copy of
// the same bytes, which is as fast as a pass that reads each byte once and
// writes it can be: over the fix's block, which stays in the cache, and over
// a block far larger than the cache, which streams from memory. Rows of 8192
// samples, one plane and three; the bytes_per_second column counts the
// bytes weighed.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

#include "order_evidence.h"

namespace {

constexpr std::size_t row_samples = 8192;
constexpr std::size_t row_bytes = 2 * row_samples;

// A smooth raster with a sensor's grain, so that the loop meets the mix of
// differences that a photograph gives.
std::vector<unsigned char> raster(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::mt19937 generator(7);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto value = static_cast<unsigned>((i / 2 % row_samples) * 5 + generator() % 300);
        bytes[i] = static_cast<unsigned char>(value >> 8);
        bytes[i + 1] = static_cast<unsigned char>(value);
    }
    return bytes;
}

void weigh_raw_rows(benchmark::State &state) {
    const auto bytes = raster(static_cast<std::size_t>(state.range(0)));
    const auto planes = static_cast<std::uint32_t>(state.range(1));
    for (auto _ : state) {
        sampflip::guess::order_evidence evidence;
        for (std::size_t at = 0; at + row_bytes <= bytes.size(); at += row_bytes)
            sampflip::guess::add_raw_row(evidence, bytes.data() + at, at == 0 ? nullptr : bytes.data() + at - row_bytes,
                                         row_samples, planes, 65535);
        benchmark::DoNotOptimize(evidence);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void plain_copy(benchmark::State &state) {
    const auto from = raster(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> into(from.size(), 1);
    for (auto _ : state) {
        std::memcpy(into.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(weigh_raw_rows)->ArgNames({"bytes", "planes"})->ArgsProduct({{256 << 10, 64 << 20}, {1, 3}});
BENCHMARK(plain_copy)->ArgName("bytes")->Arg(256 << 10)->Arg(64 << 20);

}  // namespace

BENCHMARK_MAIN();
