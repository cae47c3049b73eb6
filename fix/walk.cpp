#include "walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "batch.h"
#include "file_access.h"
#include "fix_failure.h"
#include "native_path.h"
#include "report.h"
#include "sentences.h"

namespace sampflip::fix {
namespace {

bool leads_to_a_folder(const std::string &link) {
    try {
        int error = 0;
        const auto state = look_at(link_target(link), error);
        return state && state->kind == file_kind::directory;
    } catch (const fix_failure &) {
        return false;  // leads nowhere
    }
}

bool fix_folder(run &the_run, const std::string &shown, const std::string &folder, const settings &how,
                const file_state &state);

using sentences::folder_moved;

// An entry that the listing calls a regular file is opened without an lstat
// first: the open never follows a link nor waits on a FIFO, and tells what
// it opened. Where it fails, the entry goes through lstat as any other.
std::unique_ptr<image_file> open_as_listed(const std::string &path) {
    try {
        return std::make_unique<image_file>(path);
    } catch (const fix_failure &) {
        return nullptr;
    }
}

// One entry of `folder`, whose state when the walk reached it is `in`: links
// are never followed, and only names of images are considered. The entry is
// reached by its path, which leads elsewhere once the folder, or one above
// it, is moved or swapped for a link: nothing is then written there, and
// what is not done is reported.
bool fix_entry(run &the_run, const std::string &shown, const std::string &path, const listed_name &listed,
               const settings &how, const std::string &folder, const file_state &in) {
    const std::string &name = listed.name;
    // Never joined into a path, which would lead to another file.
    if (const char *why = unreachable_name(name)) {
        if (!has_image_name(name) && !listed.folder) return true;
        the_run.report.failure(shown, why);
        return false;
    }
    if (listed.regular) {
        if (!has_image_name(name)) return true;
        if (auto file = open_as_listed(path)) return fix_file(the_run, shown, path, how, &in, std::move(file));
    }
    int error = 0;
    const auto state = look_at(path, error);
    if (!state) {
        if (error == ENOENT) {
            const auto still = look_at(folder, error);
            if (still && same_file(*still, in)) return true;  // removed since the folder was read
            the_run.report.failure(shown, folder_moved);
            return false;
        }
        the_run.report.failure(shown, std::string("cannot look at it: ") + std::strerror(error));
        return false;
    }
    switch (state->kind) {
        case file_kind::directory: {
            const auto within = folder_within(path, in);
            if (!within) {
                the_run.report.failure(shown, folder_moved);
                return false;
            }
            return fix_folder(the_run, shown, path, how, *within);
        }
        case file_kind::symbolic_link:
            if (has_image_name(name) || leads_to_a_folder(path))
                the_run.report.line("skipped", shown, "a symbolic link, not followed");
            return true;
        case file_kind::regular: return !has_image_name(name) || fix_file(the_run, shown, path, how, &in);
        case file_kind::other:
            if (has_image_name(name))
                the_run.report.line("skipped", shown, std::string(state->kind_name) + ", not opened");
            return true;
    }
    return true;
}

bool fix_folder(run &the_run, const std::string &shown, const std::string &folder, const settings &how,
                const file_state &state) {
    std::vector<listed_name> names;
    std::string error;
    if (!list_folder(folder, names, error)) {
        the_run.report.failure(shown, "cannot read the folder: " + error);
        return false;
    }
    std::sort(names.begin(), names.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    bool all_fixed = true;
    for (const listed_name &listed : names) {
        stop_if_asked();
        all_fixed &= fix_entry(the_run, shown_path(shown, listed.name), joined_path(folder, listed.name), listed, how,
                               folder, state);
    }
    return all_fixed;
}

}  // namespace

bool has_image_name(std::string_view name) {
    if (name.size() < 4 || name[name.size() - 4] != '.') return false;
    std::string ending(name.substr(name.size() - 3));
    for (char &c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ending == "pam" || ending == "pgm" || ending == "ppm" || ending == "pbm" || ending == "pnm";
}

bool fix_path(run &the_run, const std::string &operand, const settings &how) {
    try {
        int error = 0;
        std::string target = reachable_path(operand);
        auto state = look_at(target, error);
        if (!state && error == ENOENT) throw fix_failure("no such file or folder");
        if (!state) fail_with_errno("cannot look at it", error);
        if (state->kind == file_kind::symbolic_link) {
            target = link_target(target);
            state = look_at(target, error);
            if (!state) fail_with_errno("cannot look at where its link leads", error);
        }
        switch (state->kind) {
            case file_kind::directory:
                if (!how.recursive) throw fix_failure("is a folder; -r fixes the images in it");
                return fix_folder(the_run, operand, target, how, *state);
            case file_kind::regular: return fix_file(the_run, operand, target, how);
            case file_kind::symbolic_link:  // link_target follows every link
            case file_kind::other:
                the_run.report.line("skipped", operand, std::string(state->kind_name) + ", not opened");
                return true;
        }
        return true;
    } catch (const fix_failure &failure) {
        the_run.report.failure(operand, failure.what());
        return false;
    }
}

}  // namespace sampflip::fix
