// sampflip: copies one image from standard input to standard output with the
// bytes of every sample in reverse order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dravel.h"
#include "swap_row.h"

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
    const sampflip::row_swapper swap_row = sampflip::swapper_for(in, in_row, out_row);
    for (std::uint32_t row = 0; row < in.rows; ++row) {
        pnm_readpamrow(&in, in_row);
        swap_row(in, in_row, out_row);
        pnm_writepamrow(&out, out_row);
    }
    pm_freerow(out_row);
    pm_freerow(in_row);
    std::exit(0);
}
