/*
 * Runs convert from an input stream over the fuzz bytes into an open_memstream output held by
 * memory_output. It checks that any failure is described, and that a successful result reads back.
 */
#include <cstdlib>
#include <string>

#include "flip_harness.h"
#include "targets.h"

namespace fuzz {
namespace {

// An output stream whose bytes land in memory, read once it is closed.
class memory_output {
public:
    // A null stream is left for flip_in_memory to report.
    memory_output() : file_(open_memstream(&buffer_, &length_)) {}
    ~memory_output() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(buffer_);
    }
    memory_output(const memory_output &) = delete;
    memory_output &operator=(const memory_output &) = delete;

    std::FILE *file() const { return file_; }
    // open_memstream updates buffer_ and length_ only on flush or close, so the stream is closed
    // first; file() is null afterward.
    std::string bytes() {
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
        return {buffer_ == nullptr ? "" : buffer_, length_};
    }

private:
    char *buffer_ = nullptr;
    std::size_t length_ = 0;
    std::FILE *file_;
};

}  // namespace

void flip_in_memory(const std::uint8_t *data, std::size_t size) {
    set_streams_description("memory streams");
    const file_ptr in = open_memory_input(data, size);
    memory_output out;
    if (!in || out.file() == nullptr) wrong("no memory stream");
    const conversion result = convert(in.get(), out.file());
    check_failure_described(result);
    if (!result.failed) check_reads_back(out.bytes(), result);
}

}  // namespace fuzz
