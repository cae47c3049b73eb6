// sampflip-guess: reads one image from standard input and says whether its
// samples read as if their bytes were in the wrong order.
#include <cstdio>
#include <cstdlib>

#include "dravel.h"
#include "image_evidence.h"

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

    const sampflip::guess::order_evidence evidence = sampflip::guess::read_evidence(in);
    const auto line =
        in.sample_bytes == 1 ? sampflip::guess::describe_one_byte(in) : sampflip::guess::describe(evidence, in.maxval);
    std::printf("%s\n", line.c_str());
    std::exit(0);
}
