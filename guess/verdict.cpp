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

}  // namespace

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
    // Such an image is 8-bit data in either reading, the one widened by 256
    // (the ratio of the distances is exactly 256 either way), and only its
    // maker knows which was meant. A maxval below 65535 may tell, above.
    if (e.samples != 0 && (e.sample_bits & 0xffu) == 0) return {verdict::unsure, ground::low_bytes_zero};
    if (e.samples != 0 && (e.sample_bits & 0xff00u) == 0) return {verdict::unsure, ground::high_bytes_zero};
    if (distances != leaning::none) return {as_verdict(distances), ground::distances};
    if (e.differing_pairs < least_differing_pairs) return {verdict::unsure, ground::too_few_pairs};
    return {verdict::unsure, ground::ratio_too_small};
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
        case ground::low_bytes_zero:
            line +=
                "; every sample's low byte is 0, so it reads as 8-bit data either way: widened by 256 as stored, "
                "or written in the wrong order; nothing in it tells which";
            break;
        case ground::high_bytes_zero:
            line +=
                "; every sample's high byte is 0, so it reads as 8-bit data either way: as stored, or widened by "
                "256 and written in the wrong order; nothing in it tells which";
            break;
    }
    return line;
}

std::string describe_one_byte(const stream_desc &desc) {
    if (desc.format == stream_format::pbm_raw || desc.format == stream_format::pbm_plain)
        return "keep: a PBM image holds one bit per pixel, so there is no byte order to fix";
    return printed("keep: samples take one byte each (maxval %" PRIu32 "), so there is no byte order to fix",
                   desc.maxval);
}

}  // namespace sampflip::guess
