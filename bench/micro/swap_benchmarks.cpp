// sampflip-fix's swap of a raw raster's byte pairs against a plain copy of
// the same bytes, which is as fast as a pass that reads and writes each byte
// once can be: over the rewrite's block, which stays in the cache, and over a
// block far larger than the cache, which streams from memory. The
// bytes_per_second column counts the bytes read.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

#include "swap_pairs.h"

namespace {

// Random bytes to read and a destination already written once, so that no
// run pays for the first touch of its pages.
struct blocks {
    explicit blocks(std::size_t size) : from(size), into(size, 1) {
        std::mt19937 generator(7);
        for (unsigned char &byte : from) byte = static_cast<unsigned char>(generator());
    }
    std::vector<unsigned char> from;
    std::vector<unsigned char> into;
};

void swap_pairs(benchmark::State &state) {
    blocks bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        sampflip::fix::swap_pairs_into(bytes.from.data(), bytes.from.size(), bytes.into.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// As the rewrite swaps a long run, read straight into the chunk it writes.
void swap_pairs_in_place(benchmark::State &state) {
    blocks bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        sampflip::fix::swap_pairs_in_place(bytes.from.data(), bytes.from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void plain_copy(benchmark::State &state) {
    blocks bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::memcpy(bytes.into.data(), bytes.from.data(), bytes.from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The rewrite's block (file_window's default), and 64 MiB.
void sizes(benchmark::internal::Benchmark *bench) { bench->ArgName("bytes")->Arg(256 << 10)->Arg(64 << 20); }

BENCHMARK(swap_pairs)->Apply(sizes);
BENCHMARK(swap_pairs_in_place)->Apply(sizes);
BENCHMARK(plain_copy)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
