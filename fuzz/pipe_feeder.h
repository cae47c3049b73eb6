// A pipe whose far end is written by a thread of the harness, as a producer
// in a shell pipeline writes it, but with reads that split the input at the
// same places on every run.
#ifndef SAMPFLIP_FUZZ_PIPE_FEEDER_H
#define SAMPFLIP_FUZZ_PIPE_FEEDER_H

#include <cstddef>
#include <cstdint>
#include <thread>

namespace fuzz {

class pipe_feeder {
public:
    // Feeds `size` bytes `grain` at a time (0: all before the first read,
    // where the pipe can be made to hold them). The bytes must outlive the
    // feeder.
    pipe_feeder(const std::uint8_t *bytes, std::size_t size, std::size_t grain);
    // Waits for the thread, which ends once the reader has read everything
    // or closed its end.
    ~pipe_feeder();
    pipe_feeder(const pipe_feeder &) = delete;
    pipe_feeder &operator=(const pipe_feeder &) = delete;

    // The end to read, which the caller then owns and closes.
    int take_read_end();

    // Reads what is left through `read_end` to the end of the input, so that
    // the feeder finishes on every run the same way, and waits for it.
    void drain(int read_end);

private:
    void feed(const std::uint8_t *bytes, std::size_t size, std::size_t grain);

    int read_end_ = -1;
    int write_end_ = -1;
    std::thread thread_;
};

}  // namespace fuzz

#endif
