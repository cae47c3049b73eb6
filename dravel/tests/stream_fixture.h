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
        pm_set_error_handler(previous_);
        for (std::FILE *file : open_) std::fclose(file);
        std::free(written_);
    }

    // A stream that reads `bytes`.
    std::FILE *input(const std::string &bytes) {
        inputs_.push_back(bytes);
        std::string &kept = inputs_.back();
        std::FILE *file = kept.empty() ? std::fopen("/dev/null", "rb") : fmemopen(kept.data(), kept.size(), "rb");
        open_.push_back(file);
        return file;
    }

    // A stream whose bytes written() returns.
    std::FILE *output() {
        output_ = open_memstream(&written_, &written_size_);
        open_.push_back(output_);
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
    pm_error_handler previous_ = nullptr;
    std::vector<std::FILE *> open_;
    std::deque<std::string> inputs_;  // fmemopen streams point into them
    std::FILE *output_ = nullptr;
    char *written_ = nullptr;
    std::size_t written_size_ = 0;
};

#endif
