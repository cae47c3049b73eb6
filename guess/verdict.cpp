#include "verdict.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace sampflip::guess {
namespace {

enum class leaning { flip, keep, none };

// Both sums are zero or neither: swapping keeps equal samples equal and
// different ones different.
leaning from_distances(const order_evidence &e) {
    if (e.differing_pairs < least_differing_pairs) return leaning::none;
    if (e.distance_as_stored >= decisive_ratio * e.distance_swapped) return leaning::flip;
    if (e.distance_swapped >= decisive_ratio * e.distance_as_stored) return leaning::keep;
    return leaning::none;
}

// A reading with a sample above the maxval is one no correct writer made.
leaning from_maxval(const order_evidence &e) {
    if (e.above_maxval_as_stored > 0 && e.above_maxval_swapped == 0) return leaning::flip;
    if (e.above_maxval_swapped > 0 && e.above_maxval_as_stored == 0) return leaning::keep;
    return leaning::none;
}

verdict as_verdict(leaning l) { return l == leaning::flip ? verdict::flip : verdict::keep; }

double average(std::uint64_t sum, std::uint64_t count) {
    return count == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(count);
}

// Measured first, so that no figure of the evidence is ever cut off.
std::string printed(const char *format, auto... values) {
    const int length = std::snprintf(nullptr, 0, format, values...);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    (void)std::snprintf(text.data(), text.size() + 1, format, values...);  // the length is known to fit
    return text;
}

// "1 pair", "2 pairs".
std::string counted(std::uint64_t count, const char *noun) {
    return printed("%" PRIu64 " %s%s", count, noun, count == 1 ? "" : "s");
}

// The larger sum over the smaller (which is not 0), to one decimal, cut
// rather than rounded: a ratio that falls short of the decisive one never
// shows as reaching it (3.96 shows as 3.9, not 4.0), and one that reaches it
// never shows as less. Worked in integers, so that no rounding of large sums
// decides either: the tenths are 10 * remainder / smaller, found by adding
// the remainder ten times modulo `smaller`, which cannot overflow.
std::string cut_ratio(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t larger = std::max(a, b);
    const std::uint64_t smaller = std::min(a, b);
    const std::uint64_t remainder = larger % smaller;
    unsigned tenths = 0;
    std::uint64_t sum = 0;  // below `smaller`
    for (int step = 0; step < 10; ++step) {
        if (sum >= smaller - remainder) {
            sum -= smaller - remainder;
            ++tenths;
        } else {
            sum += remainder;
        }
    }
    return printed("%" PRIu64 ".%u", larger / smaller, tenths);
}

// 8-bit data widened by 256 has a low byte of 0 throughout. Such an image
// reads like a dark one in the wrong order, and flipped it becomes that dark
// image, which reads right: a fix run again keeps it rather than undoing the
// flip. Said only where the widened reading keeps within the maxval, and not
// of an image of zeros, which is the same both ways.
std::string widened_note(const order_evidence &e) {
    if (e.sample_bits == 0) return {};
    if (every_sample_a_multiple_of_256(e))
        return "; every sample is a multiple of 256, which fits 8-bit data widened by 256: flipped, such data reads "
               "as a dark image, which a fix run again keeps";
    if ((e.sample_bits & 0xff00u) == 0 && e.above_maxval_swapped == 0)
        return "; every sample is below 256, which fits 8-bit data widened by 256 and written in the wrong order";
    return {};
}

}  // namespace

bool every_sample_a_multiple_of_256(const order_evidence &e) {
    return e.sample_bits != 0 && (e.sample_bits & 0xffu) == 0 && e.above_maxval_as_stored == 0;
}

judgement judge(const order_evidence &e) {
    // Flipping such an image changes no byte: there is nothing to decide,
    // whatever else the samples say. (8-bit data widened by 257 is so.)
    if (e.samples != 0 && e.equal_byte_samples == e.samples) return {verdict::keep, ground::equal_bytes};
    const leaning distances = from_distances(e);
    if (e.above_maxval_as_stored > 0 && e.above_maxval_swapped > 0) return {verdict::unsure, ground::maxval_both_ways};
    const leaning maxval = from_maxval(e);
    if (maxval != leaning::none) {
        if (distances != leaning::none && distances != maxval) return {verdict::unsure, ground::maxval_contradicted};
        return {as_verdict(maxval), ground::maxval};
    }
    if (distances != leaning::none) return {as_verdict(distances), ground::distances};
    if (e.differing_pairs < least_differing_pairs) return {verdict::unsure, ground::too_few_pairs};
    return {verdict::unsure, ground::ratio_too_small};
}

bool pairs_settled(const order_evidence &e) {
    if (e.differing_pairs < settling_differing_pairs) return false;
    return e.distance_as_stored >= settling_ratio * e.distance_swapped ||
           e.distance_swapped >= settling_ratio * e.distance_as_stored;
}

std::uint32_t band_start(std::uint32_t band, std::uint32_t settled_rows, std::uint32_t rows) {
    const std::uint64_t span = rows - settled_rows - band_rows;
    return settled_rows + static_cast<std::uint32_t>(span * (band + 1) / check_bands);
}

bool band_agrees(const order_evidence &band, const order_evidence &lead) {
    if (band.differing_pairs < least_differing_pairs) return true;
    if (lead.distance_as_stored > lead.distance_swapped)
        return band.distance_as_stored >= decisive_ratio * band.distance_swapped;
    return band.distance_swapped >= decisive_ratio * band.distance_as_stored;
}

bool samples_settled(const order_evidence &e, sample maxval) {
    return maxval == 65535 && (e.sample_bits & 0xffu) != 0 && (e.sample_bits & 0xff00u) != 0;
}

const char *verdict_word(verdict v) {
    switch (v) {
        case verdict::flip: return "flip";
        case verdict::keep: return "keep";
        case verdict::unsure: return "unsure";
    }
    return "unsure";
}

std::string describe(const order_evidence &e, sample maxval) {
    const judgement j = judge(e);
    const double stored = average(e.distance_as_stored, e.pairs);
    const double swapped = average(e.distance_swapped, e.pairs);
    std::string line = verdict_word(j.verdict);
    line += printed(": neighbouring samples differ by %.1f on average as stored and by %.1f with their bytes swapped",
                    stored, swapped);
    // Pairs that differ differ both ways, so neither sum is 0.
    if (e.differing_pairs > 0) line += " (ratio " + cut_ratio(e.distance_as_stored, e.distance_swapped) + ")";
    line += ", over " + counted(e.pairs, "pair");
    line += printed(" of which %" PRIu64 " %s", e.differing_pairs, e.differing_pairs == 1 ? "differs" : "differ");
    if (e.rows_weighed < e.rows)
        line += printed(", in its first %" PRIu32 " of %" PRIu32 " rows, which tell it plainly, as %" PRIu32
                        " bands of %" PRIu32 " rows spread over the rest agree",
                        e.rows_weighed, e.rows, check_bands, band_rows);
    line += printed("; %" PRIu64 " of ", e.above_maxval_as_stored) + counted(e.samples, "sample");
    line += printed(" %s maxval %" PRIu32 " as stored and %" PRIu64 " with their bytes swapped",
                    e.above_maxval_as_stored == 1 ? "exceeds" : "exceed", maxval, e.above_maxval_swapped);
    switch (j.ground) {
        case ground::equal_bytes:
            line += "; its two bytes are equal in every sample, so either order reads the same";
            break;
        case ground::distances:
        case ground::maxval: break;
        case ground::too_few_pairs:
            line += printed("; too few neighbours differ to tell (%" PRIu64 " needed)", least_differing_pairs);
            break;
        case ground::ratio_too_small:
            line += printed("; the two readings are too alike to tell (a ratio of %" PRIu64 " needed)", decisive_ratio);
            break;
        case ground::maxval_both_ways: line += "; neither reading keeps within the maxval"; break;
        case ground::maxval_contradicted: line += "; the maxval and the differences disagree"; break;
    }
    return line + widened_note(e);
}

std::string describe_one_byte(const stream_desc &desc) {
    if (desc.format == stream_format::pbm_raw || desc.format == stream_format::pbm_plain)
        return "keep: a PBM image holds one bit per pixel, so there is no byte order to fix";
    return printed("keep: samples take one byte each (maxval %" PRIu32 "), so there is no byte order to fix",
                   desc.maxval);
}

}  // namespace sampflip::guess
