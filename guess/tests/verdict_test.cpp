// How the evidence is weighed: where the thresholds fall, which evidence wins
// when the two kinds disagree, and the line a user reads.
#include "verdict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using sampflip::guess::decisive_ratio;
using sampflip::guess::ground;
using sampflip::guess::judge;
using sampflip::guess::least_differing_pairs;
using sampflip::guess::order_evidence;
using sampflip::guess::verdict;

// Evidence over 10,000 pairs with the given sums of distances, from samples
// with both their bytes set in some.
order_evidence distances(std::uint64_t as_stored, std::uint64_t swapped, std::uint64_t differing = 10000) {
    // Each pair differs by default and the two sums are divided by 10,000 pairs, so
    // distances(1000, 200000) averages 0.1 as stored against 20.0 swapped, a ratio of 200 in
    // favour of keep.
    order_evidence e;
    // Both bytes set somewhere keeps the low_bytes_zero and high_bytes_zero grounds out of play
    // unless with_bits narrows it.
    e.sample_bits = 0xffff;
    // Fewer samples than pairs, as in an image where most samples are compared both left and
    // above. Left at 0, equal_byte_samples keeps the equal-bytes ground out.
    e.samples = 5000;
    e.pairs = 10000;
    e.differing_pairs = differing;
    e.distance_as_stored = as_stored;
    e.distance_swapped = swapped;
    return e;
}

// Overwrites both counts, so the cases can set excess in one reading, the other, or both, on top
// of any distances.
order_evidence with_excess(order_evidence e, std::uint64_t as_stored, std::uint64_t swapped) {
    e.above_maxval_as_stored = as_stored;
    e.above_maxval_swapped = swapped;
    return e;
}

// 5000 equals the samples set by distances, so that figure means every sample has two equal bytes
// and 4999 means all but one.
order_evidence equal_bytes(order_evidence e, std::uint64_t samples) {
    e.equal_byte_samples = samples;
    return e;
}

// Evidence whose samples have only the bits `bits` among them.
order_evidence with_bits(order_evidence e, std::uint32_t bits) {
    // 0xff00 says every low byte is 0, 0x00ff every high byte, and 0 that every sample is zero.
    e.sample_bits = bits;
    return e;
}

// The expected ground is checked as well as the verdict, so a case that lands on the right verdict
// through a different rule still fails.
struct judge_case {
    const char *name;
    order_evidence evidence;
    verdict expected;
    ground why;
};

// Lets googletest print a failing parameter by its name instead of dumping the raw bytes of the
// struct.
void PrintTo(const judge_case &c, std::ostream *os) { *os << c.name; }

class judging : public testing::TestWithParam<judge_case> {};

TEST_P(judging, gives_the_verdict_on_its_ground) {
    const auto j = judge(GetParam().evidence);
    EXPECT_EQ(j.verdict, GetParam().expected);
    EXPECT_EQ(j.ground, GetParam().why);
}

// The threshold cases put the ratio exactly on decisive_ratio and one unit of distance under it,
// and the pair cases exactly on least_differing_pairs and one under. The maxval cases show excess
// in one reading deciding even with 2 differing pairs. Excess that contradicts strong distances,
// or appears in both readings, gives unsure. In the equal-bytes cases, equal bytes in every sample
// beat both the ratio and excess in both readings.
INSTANTIATE_TEST_SUITE_P(
    evidence, judging,
    testing::Values(
        judge_case{"smooth_as_stored", distances(1000, 200000), verdict::keep, ground::distances},
        judge_case{"smooth_swapped", distances(200000, 1000), verdict::flip, ground::distances},
        judge_case{"ratio_at_the_threshold_decides", distances(decisive_ratio * 1000, 1000), verdict::flip,
                   ground::distances},
        judge_case{"ratio_just_below_does_not", distances(decisive_ratio * 1000 - 1, 1000), verdict::unsure,
                   ground::ratio_too_small},
        judge_case{"alike_as_noise_is", distances(218000, 219000), verdict::unsure, ground::ratio_too_small},
        judge_case{"enough_differing_pairs_decide", distances(1000, 200000, least_differing_pairs), verdict::keep,
                   ground::distances},
        judge_case{"one_pair_fewer_does_not", distances(1000, 200000, least_differing_pairs - 1), verdict::unsure,
                   ground::too_few_pairs},
        judge_case{"nothing_differs", distances(0, 0, 0), verdict::unsure, ground::too_few_pairs},
        // A sample above the maxval settles it however little else there is.
        judge_case{"above_maxval_as_stored", with_excess(distances(5, 5, 2), 1, 0), verdict::flip, ground::maxval},
        judge_case{"above_maxval_swapped", with_excess(distances(5, 5, 2), 0, 1), verdict::keep, ground::maxval},
        judge_case{"maxval_and_distances_agree", with_excess(distances(1000, 200000), 0, 30), verdict::keep,
                   ground::maxval},
        judge_case{"maxval_and_distances_disagree", with_excess(distances(1000, 200000), 30, 0), verdict::unsure,
                   ground::maxval_contradicted},
        judge_case{"above_maxval_both_ways", with_excess(distances(1000, 200000), 1, 400), verdict::unsure,
                   ground::maxval_both_ways},
        // Two equal bytes in every sample read the same either way, whatever
        // else the figures say; one sample with two different bytes leaves
        // the figures to decide.
        judge_case{"equal_bytes_in_every_sample", equal_bytes(distances(218000, 219000), 5000), verdict::keep,
                   ground::equal_bytes},
        judge_case{"equal_bytes_over_the_maxval", with_excess(equal_bytes(distances(5, 5, 2), 5000), 3, 3),
                   verdict::keep, ground::equal_bytes},
        judge_case{"equal_bytes_in_all_but_one", equal_bytes(distances(218000, 219000), 4999), verdict::unsure,
                   ground::ratio_too_small},
        // One byte 0 in every sample: 8-bit data in either reading, whatever
        // the distances say (256 times apart either way), unless the maxval
        // tells. Zeros alone have two equal bytes.
        judge_case{"low_bytes_zero", with_bits(distances(2560000, 10000), 0xff00), verdict::unsure,
                   ground::low_bytes_zero},
        judge_case{"high_bytes_zero", with_bits(distances(10000, 2560000), 0x00ff), verdict::unsure,
                   ground::high_bytes_zero},
        judge_case{"low_bytes_zero_above_maxval", with_excess(with_bits(distances(2560000, 10000), 0xff00), 40, 0),
                   verdict::flip, ground::maxval},
        judge_case{"high_bytes_zero_swapped_above_maxval",
                   with_excess(with_bits(distances(10000, 2560000), 0x00ff), 0, 40), verdict::keep, ground::maxval},
        judge_case{"zeros", with_bits(equal_bytes(distances(0, 0, 0), 5000), 0), verdict::keep, ground::equal_bytes}),
    [](const auto &test) { return std::string(test.param.name); });

// The maxval travels beside the evidence because order_evidence holds only counts, while the line
// names the maxval the counts were taken against.
struct line_case {
    const char *name;
    order_evidence evidence;
    sample maxval;
    const char *line;
};

// Same as for judge_case: only the name is printed for a failing line case.
void PrintTo(const line_case &c, std::ostream *os) { *os << c.name; }

// A 2001 x 1 image alternating 0 and 64831 (0xFD3F, 16381 swapped): a true
// ratio of 3.96.
order_evidence alternating() {
    // 0xFD3F read with its bytes swapped is 0x3FFD, 16381. The ratio 64831 / 16381 is about 3.958,
    // so the line must show 3.9 and the verdict stay unsure under the ratio of 4.
    order_evidence e;
    e.sample_bits = 64831;
    e.samples = 2001;
    e.pairs = 2000;
    e.differing_pairs = 2000;
    e.distance_as_stored = 2000 * 64831;
    e.distance_swapped = 2000 * 16381;
    return e;
}

// A 2 x 1 image (1 pair), or a 1 x 1 one (1 sample), one sample above the maxval.
order_evidence tiny(std::uint64_t samples) {
    // One sample above the maxval as stored, and nothing else, is what decides these as flip.
    // Pairs are samples - 1, giving 1 pair for tiny(2) and 0 for tiny(1), each with a distance of
    // 300 per pair.
    order_evidence e = with_excess({}, 1, 0);
    e.sample_bits = 0xffff;
    e.samples = samples;
    e.pairs = e.differing_pairs = samples - 1;
    e.distance_as_stored = e.distance_swapped = 300 * e.pairs;
    return e;
}

// Compares the whole line as a string, so wording, spacing, singular and plural forms, and the
// number of decimals are all fixed by these cases.
class describing : public testing::TestWithParam<line_case> {};

// The full string is compared, so one changed word or decimal in describe's output fails the case.
TEST_P(describing, gives_the_verdict_then_the_figures_on_one_line) {
    EXPECT_EQ(sampflip::guess::describe(GetParam().evidence, GetParam().maxval), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    evidence, describing,
    testing::Values(
        line_case{"flip", distances(2120000, 10000), 65535,
                  "flip: neighbouring samples differ by 212.0 on average as stored and by 1.0 with their bytes swapped "
                  "(ratio 212.0), over 10000 pairs of which 10000 differ; 0 of 5000 samples exceed maxval 65535 as "
                  "stored and 0 with their bytes swapped"},
        line_case{"too_few_pairs", distances(0, 0, 0), 4095,
                  "unsure: neighbouring samples differ by 0.0 on average as stored and by 0.0 with their bytes "
                  "swapped, over 10000 pairs of which 0 differ; 0 of 5000 samples exceed maxval 4095 as stored and 0 "
                  "with their bytes swapped; too few neighbours differ to tell (1000 needed)"},
        // Cut, not rounded up to the ratio it falls short of.
        line_case{"ratio_just_short", alternating(), 65535,
                  "unsure: neighbouring samples differ by 64831.0 on average as stored and by 16381.0 with their bytes "
                  "swapped (ratio 3.9), over 2000 pairs of which 2000 differ; 0 of 2001 samples exceed maxval 65535 "
                  "as stored and 0 with their bytes swapped; the two readings are too alike to tell (a ratio of 4 "
                  "needed)"},
        line_case{"ratio_reached", distances(decisive_ratio * 1000, 1000), 65535,
                  "flip: neighbouring samples differ by 0.4 on average as stored and by 0.1 with their bytes swapped "
                  "(ratio 4.0), over 10000 pairs of which 10000 differ; 0 of 5000 samples exceed maxval 65535 as "
                  "stored and 0 with their bytes swapped"},
        // A ratio of whole tenths shows them all.
        line_case{"ratio_of_whole_tenths", distances(41000000, 10000000), 65535,
                  "flip: neighbouring samples differ by 4100.0 on average as stored and by 1000.0 with their bytes "
                  "swapped (ratio 4.1), over 10000 pairs of which 10000 differ; 0 of 5000 samples exceed maxval 65535 "
                  "as stored and 0 with their bytes swapped"},
        line_case{"one_pair", tiny(2), 4095,
                  "flip: neighbouring samples differ by 300.0 on average as stored and by 300.0 with their bytes "
                  "swapped (ratio 1.0), over 1 pair of which 1 differs; 1 of 2 samples exceeds maxval 4095 as stored "
                  "and 0 with their bytes swapped"},
        // 8-bit data, widened by 256 in one reading: both readings named.
        line_case{"every_sample_a_multiple_of_256", with_bits(distances(2560000, 10000), 0xff00), 65535,
                  "unsure: neighbouring samples differ by 256.0 on average as stored and by 1.0 with their bytes "
                  "swapped (ratio 256.0), over 10000 pairs of which 10000 differ; 0 of 5000 samples exceed maxval "
                  "65535 as stored and 0 with their bytes swapped; every sample's low byte is 0, so it reads as 8-bit "
                  "data either way: widened by 256 as stored, or written in the wrong order; nothing in it tells "
                  "which"},
        line_case{"every_sample_below_256", with_bits(distances(10000, 2560000), 0x00ff), 65535,
                  "unsure: neighbouring samples differ by 1.0 on average as stored and by 256.0 with their bytes "
                  "swapped (ratio 256.0), over 10000 pairs of which 10000 differ; 0 of 5000 samples exceed maxval "
                  "65535 as stored and 0 with their bytes swapped; every sample's high byte is 0, so it reads as "
                  "8-bit data either way: as stored, or widened by 256 and written in the wrong order; nothing in it "
                  "tells which"},
        // Widened by 256, twelve-bit samples would exceed their maxval: the
        // maxval tells.
        line_case{"below_256_but_widened_above_maxval",
                  with_excess(with_bits(distances(10000, 2560000), 0x00ff), 0, 900), 4095,
                  "keep: neighbouring samples differ by 1.0 on average as stored and by 256.0 with their bytes swapped "
                  "(ratio 256.0), over 10000 pairs of which 10000 differ; 0 of 5000 samples exceed maxval 4095 as "
                  "stored and 900 with their bytes swapped"},
        line_case{"equal_bytes", with_bits(equal_bytes(distances(2570000, 2570000), 5000), 0xffff), 65535,
                  "keep: neighbouring samples differ by 257.0 on average as stored and by 257.0 with their bytes "
                  "swapped (ratio 1.0), over 10000 pairs of which 10000 differ; 0 of 5000 samples exceed maxval 65535 "
                  "as stored and 0 with their bytes swapped; its two bytes are equal in every sample, so either order "
                  "reads the same"},
        line_case{"one_sample", tiny(1), 4095,
                  "flip: neighbouring samples differ by 0.0 on average as stored and by 0.0 with their bytes swapped, "
                  "over 0 pairs of which 0 differ; 1 of 1 sample exceeds maxval 4095 as stored and 0 with their bytes "
                  "swapped"}),
    [](const auto &test) { return std::string(test.param.name); });

// One-byte images are described from the stream header alone, with no evidence gathered, and the
// wording depends on the format.
TEST(describe, one_byte_samples_are_kept_without_weighing) {
    // A raw PGM at maxval 255 holds one byte per sample, and the line quotes that maxval back.
    stream_desc gray{};
    gray.format = stream_format::pgm_raw;
    gray.maxval = 255;
    EXPECT_EQ(sampflip::guess::describe_one_byte(gray),
              "keep: samples take one byte each (maxval 255), so there is no byte order to fix");
    // A PBM gets its own sentence about bits per pixel, and the maxval does not appear in it.
    stream_desc bitmap{};
    bitmap.format = stream_format::pbm_plain;
    bitmap.maxval = 1;
    EXPECT_EQ(sampflip::guess::describe_one_byte(bitmap),
              "keep: a PBM image holds one bit per pixel, so there is no byte order to fix");
}

}  // namespace
