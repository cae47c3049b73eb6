// The three steps every row takes through sampflip, each over one 8192-tuple
// row: decoding the raw bytes into samples, reversing the bytes of every
// sample, and encoding the samples back; and the step sampflip-guess takes
// after decoding, weighing a row of two-byte samples against the row above.
// The per_sample column is the time per sample, with an SI prefix: "p" is
// picoseconds, "n" nanoseconds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dravel.h"
#include "order_evidence.h"
#include "raw_codec.h"
#include "swap_row.h"

namespace {

constexpr std::uint32_t row_tuples = 8192;

// A row of the given shape, from the library's own allocator, with samples
// that fit the sample width.
class bench_row {
public:
    bench_row(std::uint32_t sample_bytes, std::uint32_t planes) {
        desc_.format = stream_format::pam;
        desc_.rows = 1;
        desc_.cols = row_tuples;
        desc_.planes = planes;
        desc_.sample_bytes = sample_bytes;
        desc_.maxval = sample_bytes == 1 ? 255 : 65535;
        row_ = pnm_allocpamrow(&desc_);
        const sample mask = sample_bytes == 1 ? 0xFFu : 0xFFFFu;
        for (std::size_t i = 0; i < samples(); ++i) row_[0][i] = static_cast<sample>(i * 2654435761u) & mask;
        raster_.resize(samples() * sample_bytes);
    }
    ~bench_row() { pm_freerow(row_); }
    bench_row(const bench_row &) = delete;
    bench_row &operator=(const bench_row &) = delete;

    std::size_t samples() const { return std::size_t{desc_.cols} * desc_.planes; }
    const stream_desc &desc() const { return desc_; }
    tuple *row() { return row_; }
    unsigned char *raster() { return raster_.data(); }

private:
    stream_desc desc_{};
    tuple *row_ = nullptr;
    std::vector<unsigned char> raster_;
};

std::uint32_t sample_bytes_of(const benchmark::State &state) { return static_cast<std::uint32_t>(state.range(0)); }
std::uint32_t planes_of(const benchmark::State &state) { return static_cast<std::uint32_t>(state.range(1)); }

void count_samples(benchmark::State &state, std::size_t samples) {
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void row_decode(benchmark::State &state) {
    bench_row row(sample_bytes_of(state), planes_of(state));
    dravel::encode_samples(row.row()[0], row.samples(), row.desc().sample_bytes, row.raster());
    for (auto _ : state) {
        dravel::decode_samples(row.raster(), row.samples(), row.desc().sample_bytes, row.row()[0]);
        benchmark::ClobberMemory();
    }
    count_samples(state, row.samples());
}

void sample_swap(benchmark::State &state) {
    bench_row in(sample_bytes_of(state), planes_of(state));
    bench_row out(sample_bytes_of(state), planes_of(state));
    const auto swap_row = sampflip::swapper_for(in.desc(), in.row(), out.row());
    for (auto _ : state) {
        swap_row(in.desc(), in.row(), out.row());
        benchmark::ClobberMemory();
    }
    count_samples(state, in.samples());
}

void row_encode(benchmark::State &state) {
    bench_row row(sample_bytes_of(state), planes_of(state));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            dravel::encode_samples(row.row()[0], row.samples(), row.desc().sample_bytes, row.raster()));
        benchmark::ClobberMemory();
    }
    count_samples(state, row.samples());
}

// Below 65535 the maxval adds a pass that counts the samples above it.
void guess_evidence(benchmark::State &state) {
    bench_row above(2, planes_of(state));
    bench_row row(2, planes_of(state));
    const auto maxval = static_cast<sample>(state.range(2));
    for (auto _ : state) {
        sampflip::guess::order_evidence evidence;
        sampflip::guess::add_row(evidence, row.row()[0], above.row()[0], row.samples(), row.desc().planes, maxval);
        benchmark::DoNotOptimize(evidence);
    }
    count_samples(state, row.samples());
}

void shapes(benchmark::internal::Benchmark *bench) {
    bench->ArgNames({"bytes", "planes"});
    for (const int sample_bytes : {1, 2})
        for (const int planes : {1, 3, 4}) bench->Args({sample_bytes, planes});
}

BENCHMARK(row_decode)->Apply(shapes);
BENCHMARK(sample_swap)->Apply(shapes);
BENCHMARK(row_encode)->Apply(shapes);
BENCHMARK(guess_evidence)->ArgNames({"bytes", "planes", "maxval"})->ArgsProduct({{2}, {1, 3, 4}, {65535, 4095}});

}  // namespace

BENCHMARK_MAIN();
