// sampflip-guess: reads one image from standard input and says whether its
// samples read as if their bytes were in the wrong order.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "dravel.h"
#include "order_evidence.h"
#include "verdict.h"

namespace {

const char *const description =
    "Tells whether the samples of one PAM, PGM, PPM or PBM image read as if their\n"
    "bytes were in the wrong order: reads the image on standard input and prints\n"
    "one line on standard output, a verdict and its evidence in figures:\n"
    "  flip    the bytes read as swapped: run sampflip on the image\n"
    "  keep    they read right as stored, or samples take one byte\n"
    "  unsure  the image does not tell (noise, flat, too small)\n"
    "Arguments are ignored, except:\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status: 0 after a verdict, whichever it is; 1 otherwise, after one line\n"
    "on standard error.\n"
    "Manual: man sampflip-guess\n";

}  // namespace

int main(int argc, char **argv) {
    pm_set_usage("sampflip-guess", "< input", description);
    pnm_init(&argc, argv);
    stream_desc in;
    pnm_readpaminit(stdin, &in, sizeof(stream_desc));

    const std::size_t count = std::size_t{in.cols} * in.planes;
    tuple *row = pnm_allocpamrow(&in);
    if (in.sample_bytes == 1 || count == 0) {
        // Nothing to weigh, but the whole image is read: a broken file fails.
        for (std::uint32_t r = 0; r < in.rows; ++r) pnm_readpamrow(&in, row);
        pm_freerow(row);
        const auto line = in.sample_bytes == 1
                              ? sampflip::guess::describe_one_byte(in)
                              : sampflip::guess::describe(sampflip::guess::order_evidence{}, in.maxval);
        std::printf("%s\n", line.c_str());
        std::exit(0);
    }

    // Rows from pnm_allocpamrow hold their samples one after another from
    // row[0]; two of them take turns as the current row and the one above.
    tuple *above = pnm_allocpamrow(&in);
    sampflip::guess::order_evidence evidence;
    for (std::uint32_t r = 0; r < in.rows; ++r) {
        pnm_readpamrow(&in, row);
        sampflip::guess::add_row(evidence, row[0], r == 0 ? nullptr : above[0], count, in.planes, in.maxval);
        std::swap(row, above);
    }
    pm_freerow(above);
    pm_freerow(row);
    std::printf("%s\n", sampflip::guess::describe(evidence, in.maxval).c_str());
    std::exit(0);
}
