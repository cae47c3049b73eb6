/*
 * Locates ImageMagick's commands on the PATH and runs shell commands through popen, returning
 * their whole standard output.
 */
#include "imagemagick.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

#include "cli_runner.h"

namespace imagemagick {

std::optional<commands> find() {
    if (cli::on_path("magick")) return commands{"magick", "magick identify"};
    // Without `magick`, both older commands must be found, since the result names both.
    if (cli::on_path("convert") && cli::on_path("identify")) return commands{"convert", "identify"};
    return std::nullopt;
}

std::string capture(const std::string &shell_command) {
    FILE *pipe = popen(shell_command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot start: " + shell_command);
    std::string out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    const int status = pclose(pipe);
    // Output is read to its end first; a failed pclose, an abnormal end or any nonzero exit status
    // throws, and that output is lost.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + shell_command);
    return out;
}

}  // namespace imagemagick
