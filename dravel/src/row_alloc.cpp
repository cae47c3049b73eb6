/*
 * Builds a row as one malloc block in the order layout_of sets out: the tuple pointers, then the
 * samples they point into, then the raster bytes, so pm_freerow frees it all with one free. A size
 * that overflows, a row that check_row_is_backed rejects, or a failed allocation each end in
 * fail().
 */
#include <cstdlib>

#include "dravel.h"
#include "failure.h"
#include "input_bounds.h"
#include "row_layout.h"

using namespace dravel;

tuple *pnm_allocpamrow(const stream_desc *desc) {
    const auto layout = layout_of(*desc);
    if (!layout)
        fail("a row of %u x %u samples is too large for this machine's address space", desc->cols, desc->planes);
    check_row_is_backed(*desc, *layout);
    // A width of 0 in a plain format gives a block of 0 bytes; asking for 1 keeps a null return
    // meaning out of memory only.
    void *block = std::malloc(layout->block_bytes == 0 ? 1 : layout->block_bytes);
    if (block == nullptr)
        fail("cannot allocate a row of %u x %u samples (%zu bytes): out of memory", desc->cols, desc->planes,
             layout->block_bytes);
    auto *row = static_cast<tuple *>(block);
    auto *samples = reinterpret_cast<sample *>(row + desc->cols);
    // Each tuple gets `planes` consecutive samples: with 3 planes, column 2 starts at samples + 6.
    for (std::uint32_t col = 0; col < desc->cols; ++col) row[col] = samples + std::size_t{col} * desc->planes;
    return row;
}

void pm_freerow(tuple *row) { std::free(row); }
