// sampflip: copies one image from standard input to standard output with the
// bytes of every sample in reverse order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dravel.h"
#include "swap_sample_bytes.h"

int main(int argc, char **argv) {
    stream_desc in;
    stream_desc out;

    pnm_init(&argc, argv);
    pnm_readpaminit(stdin, &in, sizeof(stream_desc));
    out = in;
    out.stream = stdout;
    pnm_writepaminit(&out);

    tuple *in_row = pnm_allocpamrow(&in);
    tuple *out_row = pnm_allocpamrow(&out);
    for (std::uint32_t row = 0; row < in.rows; ++row) {
        pnm_readpamrow(&in, in_row);
        for (std::uint32_t col = 0; col < in.cols; ++col)
            for (std::uint32_t plane = 0; plane < in.planes; ++plane)
                out_row[col][plane] = swap_sample_bytes(in_row[col][plane], in.sample_bytes);
        pnm_writepamrow(&out, out_row);
    }
    pm_freerow(out_row);
    pm_freerow(in_row);
    std::exit(0);
}
