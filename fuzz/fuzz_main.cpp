// The libFuzzer entry points of one target, named by FUZZ_TARGET when this
// file is compiled (targets.h).
#include <cstddef>
#include <cstdint>

#include "flip_harness.h"
#include "targets.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::install_error_handler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::FUZZ_TARGET(data, size);
    return 0;
}
