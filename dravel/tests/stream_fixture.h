// In-memory streams and a throwing error handler, so that the library's
// operations and failures can be checked inside the test process.
#ifndef DRAVEL_TESTS_STREAM_FIXTURE_H
#define DRAVEL_TESTS_STREAM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "dravel.h"

struct dravel_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class library_test : public testing::Test {
protected:
    void SetUp() override {
        previous_ = pm_set_error_handler([](const char *sentence) { throw dravel_failure(sentence); });
    }
    void TearDown() override {
        // The library follows the streams of an image a test left unfinished
        // until a failure lets go of them; closing them under it would leave
        // it flushing freed streams in the next test of the same process.
        stream_desc finished{};
        (void)failure_of([&] { pnm_readpamrow(&finished, nullptr); });
        pm_set_error_handler(previous_);
        for (std::FILE *file : open_) std::fclose(file);
        close_output();
    }

    // A stream that reads `bytes`.
    std::FILE *input(const std::string &bytes) {
        inputs_.push_back(bytes);
        std::string &kept = inputs_.back();
        std::FILE *file = kept.empty() ? std::fopen("/dev/null", "rb") : fmemopen(kept.data(), kept.size(), "rb");
        open_.push_back(file);
        return file;
    }

    // A stream whose bytes written() returns. It replaces the previous one:
    // each memory stream writes its buffer's address into written_, so two
    // open at once would leak the first buffer.
    std::FILE *output() {
        close_output();
        output_ = open_memstream(&written_, &written_size_);
        return output_;
    }

    std::string written() {
        std::fflush(output_);
        return {written_, written_size_};
    }

    // The sentence the library fails with while running `operation`.
    template <typename Operation>
    static std::string failure_of(Operation operation) {
        try {
            operation();
        } catch (const dravel_failure &failure) {
            return failure.what();
        }
        return "(no failure)";
    }

private:
    void close_output() {
        if (output_ != nullptr) std::fclose(output_);
        output_ = nullptr;
        std::free(written_);
        written_ = nullptr;
        written_size_ = 0;
    }

    pm_error_handler previous_ = nullptr;
    std::vector<std::FILE *> open_;
    std::deque<std::string> inputs_;  // fmemopen streams point into them
    std::FILE *output_ = nullptr;
    char *written_ = nullptr;
    std::size_t written_size_ = 0;
};

#endif
