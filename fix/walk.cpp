#include "walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "file_access.h"
#include "fix_failure.h"
#include "report.h"

namespace sampflip::fix {
namespace {

std::string joined(const std::string &folder, const std::string &name) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
    return folder + "/" + name;
}

bool fix_folder(const std::string &shown, const std::string &folder, const settings &how);

// One entry of a folder: links are never followed, and only names of images
// are considered.
bool fix_entry(const std::string &shown, const std::string &path, const std::string &name, const settings &how) {
    int error = 0;
    const auto state = look_at(path, error);
    if (!state) {
        if (error == ENOENT) return true;  // removed since the folder was read
        report_failure(shown, std::string("cannot look at it: ") + std::strerror(error));
        return false;
    }
    switch (state->kind) {
        case file_kind::directory: return fix_folder(shown, path, how);
        case file_kind::symbolic_link: {
            std::error_code ignored;
            if (has_image_name(name) || std::filesystem::is_directory(path, ignored))
                report("skipped", shown, "a symbolic link, not followed");
            return true;
        }
        case file_kind::regular: return !has_image_name(name) || fix_file(shown, path, how);
        case file_kind::other:
            if (has_image_name(name)) report("skipped", shown, std::string(state->kind_name) + ", not opened");
            return true;
    }
    return true;
}

bool fix_folder(const std::string &shown, const std::string &folder, const settings &how) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename().string());
    if (error) {
        report_failure(shown, "cannot read the folder: " + error.message());
        return false;
    }
    std::sort(names.begin(), names.end());
    bool all_fixed = true;
    for (const std::string &name : names) all_fixed &= fix_entry(joined(shown, name), joined(folder, name), name, how);
    return all_fixed;
}

}  // namespace

bool has_image_name(std::string_view name) {
    if (name.size() < 4 || name[name.size() - 4] != '.') return false;
    std::string ending(name.substr(name.size() - 3));
    for (char &c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ending == "pam" || ending == "pgm" || ending == "ppm" || ending == "pbm" || ending == "pnm";
}

bool fix_path(const std::string &operand, const settings &how) {
    try {
        int error = 0;
        auto state = look_at(operand, error);
        if (!state && error == ENOENT) throw fix_failure("no such file or folder");
        if (!state) fail_with_errno("cannot look at it", error);
        std::string target = operand;
        if (state->kind == file_kind::symbolic_link) {
            target = link_target(operand);
            state = look_at(target, error);
            if (!state) fail_with_errno("cannot look at where its link leads", error);
        }
        switch (state->kind) {
            case file_kind::directory:
                if (!how.recursive) throw fix_failure("is a folder; -r fixes the images in it");
                return fix_folder(operand, target, how);
            case file_kind::regular: return fix_file(operand, target, how);
            case file_kind::symbolic_link:  // link_target follows every link
            case file_kind::other:
                report("skipped", operand, std::string(state->kind_name) + ", not opened");
                return true;
        }
        return true;
    } catch (const fix_failure &failure) {
        report_failure(operand, failure.what());
        return false;
    }
}

}  // namespace sampflip::fix
