// The program at a terminal, through a pseudo-terminal: raw images are not
// poured into it, plain ones are, and a terminal on standard input is told
// where the image is read from before the program waits there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli_runner.h"

namespace {

// A pseudo-terminal whose far side (`device`) the program gets as a standard
// stream, and whose near side (`keyboard_and_screen`) the test types into and
// reads from.
class pseudo_terminal {
public:
    explicit pseudo_terminal(bool line_editing) {
        termios settings{};
        cfmakeraw(&settings);
        // Line editing as at a shell prompt, without the "\r\n" for "\n" that
        // would make the screen differ from the bytes written.
        if (line_editing) settings.c_lflag |= ICANON | ECHO;
        if (openpty(&near_, &far_, nullptr, &settings, nullptr) != 0) return;
        fcntl(near_, F_SETFD, FD_CLOEXEC);
        fcntl(far_, F_SETFD, FD_CLOEXEC);
        fcntl(near_, F_SETFL, O_NONBLOCK);
    }
    ~pseudo_terminal() {
        if (near_ >= 0) close(near_);
        if (far_ >= 0) close(far_);
    }
    pseudo_terminal(const pseudo_terminal &) = delete;
    pseudo_terminal &operator=(const pseudo_terminal &) = delete;

    bool open() const { return near_ >= 0; }
    int device() const { return far_; }
    void type(const std::string &text) const {
        if (write(near_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "cannot type";
    }
    // What the program has written, up to now; the device is still open, so
    // the end of it is "nothing more yet" rather than an error.
    std::string screen() const {
        std::string text;
        char chunk[4096];
        for (ssize_t count; (count = read(near_, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(count));
        return text;
    }

private:
    int near_ = -1;
    int far_ = -1;
};

struct screen_case {
    const char *name;
    std::string input;
    std::string screen;   // what the terminal shows
    std::string message;  // on standard error, without the program's name; empty: none
};

std::vector<screen_case> screen_cases() {
    const auto refusal = [](const char *format) {
        return std::string("a raw ") + format +
               " image is not written to a terminal: redirect standard output to a file or a pipe";
    };
    return {
        {"raw_pgm_is_refused", "P5\n2 1\n65535\n\x01\x02\x03\x04", "", refusal("PGM")},
        {"raw_ppm_is_refused", "P6\n1 1\n255\n\x0a\x0d\x1b", "", refusal("PPM")},
        {"raw_pbm_is_refused", "P4\n8 1\n\x1b", "", refusal("PBM")},
        {"pam_is_refused", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x07", "", refusal("PAM")},
        {"raw_with_no_rows_is_refused_before_its_header", "P5\n3 0\n255\n", "", refusal("PGM")},
        {"plain_pgm_is_written", "P2\n2 1\n65535\n1 258\n", "P2\n2 1\n65535\n256 513\n", ""},
        {"plain_pbm_is_written", "P1\n3 1\n1 0 1\n", "P1\n3 1\n101\n", ""},
    };
}

void PrintTo(const screen_case &c, std::ostream *os) { *os << c.name; }

class terminal_output : public testing::TestWithParam<screen_case> {};

TEST_P(terminal_output, gets_text_and_never_binary) {
    const pseudo_terminal terminal(false);
    ASSERT_TRUE(terminal.open()) << "no pseudo-terminal";
    cli::run_options options;
    options.output_fd = terminal.device();
    const auto result = cli::run(GetParam().input, options);
    EXPECT_EQ(terminal.screen(), GetParam().screen);
    if (GetParam().message.empty()) {
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
    } else {
        EXPECT_EQ(result.err, "sampflip: " + GetParam().message + "\n");
        EXPECT_EQ(result.exit_status, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(images, terminal_output, testing::ValuesIn(screen_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

// Waits for one line on `fd`, for at most `seconds`: a guard against the
// program waiting in silence, not a measure of its speed.
std::string first_line(int fd, int seconds) {
    std::string text;
    pollfd readable{fd, POLLIN, 0};
    while (text.find('\n') == std::string::npos && poll(&readable, 1, seconds * 1000) > 0) {
        char chunk[256];
        const ssize_t count = read(fd, chunk, sizeof chunk);
        if (count <= 0) break;
        text.append(chunk, static_cast<std::size_t>(count));
    }
    return text;
}

struct notice_case {
    const char *name;
    std::vector<std::string> command;  // empty: sampflip as the other tests run it
    std::vector<std::string> args;
    std::string notice;  // the line on standard error, the program's name included
};

std::vector<notice_case> notice_cases() {
    const std::vector<std::string> guess = {SAMPFLIP_GUESS_PATH};
    const std::string reading = ": reading the image from standard input, which is a terminal";
    return {
        {"alone", {}, {}, "sampflip" + reading + " (usage: sampflip < input > output)\n"},
        // Names that the program will not read are said to be ignored, with
        // the command that reads them.
        {"names_the_file_it_will_not_read",
         {},
         {"sky_001.pgm"},
         "sampflip" + reading +
             "; sky_001.pgm is not read, as sampflip reads standard input only: sampflip < sky_001.pgm > out.pgm\n"},
        {"names_a_few_of_many_and_quotes_those_that_need_it",
         {},
         {"--", "my sky.pgm", "", "b.pgm", "c.pgm", "d.pgm"},
         "sampflip" + reading +
             "; 'my sky.pgm', '', b.pgm and 2 more are not read, as sampflip reads standard input only: "
             "sampflip < 'my sky.pgm' > out.pgm\n"},
        // sampflip-guess reads the files named, and standard input for "-".
        {"guess_told_to_read_it", guess, {"-"}, "sampflip-guess" + reading + " (usage: sampflip-guess [FILE]...)\n"},
    };
}

void PrintTo(const notice_case &c, std::ostream *os) { *os << c.name; }

class terminal_input : public testing::TestWithParam<notice_case> {};

TEST_P(terminal_input, is_announced_before_the_program_waits_and_then_read) {
    const pseudo_terminal terminal(true);
    ASSERT_TRUE(terminal.open()) << "no pseudo-terminal";
    int messages[2];
    ASSERT_EQ(pipe2(messages, O_CLOEXEC), 0);
    std::string announced;
    cli::run_options options;
    options.command = GetParam().command;
    options.args = GetParam().args;
    options.input_fd = terminal.device();
    options.error_fd = messages[1];
    // The image is typed only once the line has appeared: a program that
    // read first would leave this waiting, then fail below.
    options.while_running = [&] {
        close(messages[1]);
        announced = first_line(messages[0], 30);
        terminal.type("P2\n2 1\n65535\n1 258\n");
    };
    const auto result = cli::run("", options);
    const std::string rest = first_line(messages[0], 1);
    close(messages[0]);
    EXPECT_EQ(announced, GetParam().notice);
    EXPECT_EQ(rest, "");
    EXPECT_EQ(result.exit_status, 0);
    if (GetParam().command.empty()) {
        EXPECT_EQ(result.out, "P2\n2 1\n65535\n256 513\n");
    }
}

INSTANTIATE_TEST_SUITE_P(notices, terminal_input, testing::ValuesIn(notice_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
