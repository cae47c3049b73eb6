#include "imagemagick.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace imagemagick {
namespace {

bool on_path(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace

std::optional<commands> find() {
    if (on_path("magick")) return commands{"magick", "magick identify"};
    if (on_path("convert") && on_path("identify")) return commands{"convert", "identify"};
    return std::nullopt;
}

std::string capture(const std::string &shell_command) {
    FILE *pipe = popen(shell_command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot start: " + shell_command);
    std::string out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    const int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + shell_command);
    return out;
}

}  // namespace imagemagick
