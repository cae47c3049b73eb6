#include "fix_file.h"

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "batch.h"
#include "file_access.h"
#include "file_window.h"
#include "fix_failure.h"
#include "image_plan.h"
#include "report.h"
#include "rewrite.h"

namespace sampflip::fix {
namespace {

// Another fixer that held the file may have put a new copy in its place
// while this one waited for it; that copy is then judged in turn. Each wait
// follows a finished fix, so a few rounds are plenty.
constexpr int most_rounds = 100;

// "flipped", "kept" or "unsure"; in a dry run, the verdict itself.
const char *word_for(guess::verdict verdict, bool dry_run) {
    if (dry_run || verdict == guess::verdict::unsure) return guess::verdict_word(verdict);
    return verdict == guess::verdict::flip ? "flipped" : "kept";
}

// The fields after the name: the guess's doubt first, then the images.
std::string fields_of(const file_plan &plan) {
    std::string fields = plan.widened_note();
    const std::string images = plan.detail();
    if (!fields.empty() && !images.empty()) fields += '\t';
    return fields + images;
}

void report_plan(run_report &report, const file_plan &plan, const std::string &shown, bool dry_run) {
    if (dry_run && plan.flips_any() && plan.widened != 0) report.count_widened_file();
    report.line(word_for(plan.overall(), dry_run), shown, fields_of(plan));
}

// A backup is never overwritten: a file whose backup name is taken is left
// as it stands, before a copy is written where the name tells so already.
// The rename that makes the backup checks again. A name that cannot be
// looked at (one too long for its file system) cannot be made either.
void refuse_taken_backup(const std::string &path, const settings &how) {
    if (how.backup_suffix.empty()) return;
    int error = 0;
    const std::string backup = path + how.backup_suffix;
    if (look_at(backup, error)) throw fix_failure(backup_taken(backup));
    if (error != ENOENT) throw fix_failure(backup_not_made(backup, error));
}

// A failure that a replacement would meet before it writes anything.
void refuse_hard_links(const file_state &as_read) {
    if (as_read.links > 1)
        throw fix_failure("has " + std::to_string(as_read.links) +
                          " names (hard links), which a new copy in its place would part; it is left as it stands: "
                          "to fix it under this name alone, break the link (copy the file and rename the copy over "
                          "it) and run the fix again; to fix it under every name, write sampflip's output from a "
                          "copy over it, which drops its header comments and any image after the first");
}

// The library and the rewrite call what they write "the output" or "the new
// copy"; a failed write names the copy itself.
std::string naming_the_copy(std::string sentence, const new_copy &copy) {
    for (const std::string_view said : {"the output", "the new copy"}) {
        const std::size_t at = sentence.find(said);
        if (at != std::string::npos) return sentence.replace(at, said.size(), copy.described());
    }
    return sentence;
}

// Writes the fixed bytes beside the file, to wait in the batch for their
// flush and their rename.
written_fix write_copy(std::unique_ptr<image_file> file, file_window &window, const file_state &as_read,
                       const file_plan &plan, const std::string &path, const std::string &shown,
                       const file_state *folder, const std::string &backup_suffix) {
    refuse_hard_links(as_read);
    auto copy = std::make_unique<new_copy>(path, folder, backup_suffix);
    std::uint64_t written = 0;
    try {
        written = write_fixed(window, plan, copy->stream());
    } catch (const fix_failure &failure) {
        throw fix_failure(naming_the_copy(failure.what(), *copy));
    }
    const std::uint64_t size = copy->finish(*file);
    // Swapping raw samples keeps every byte where it was.
    if (size != written || (!plan.flips_plain && size != as_read.size))
        throw fix_failure("the file changed while it was being read; it is left as it stands");
    return {std::move(file), as_read, std::move(copy), size, shown, fields_of(plan), plan.widened != 0};
}

}  // namespace

bool fix_file(run &the_run, const std::string &shown, const std::string &path, const settings &how,
              const file_state *folder, std::unique_ptr<image_file> opened) {
    bool batch_done = true;  // a batch completed before this file
    try {
        for (int round = 0; round < most_rounds; ++round) {
            auto file = opened != nullptr ? std::exchange(opened, nullptr) : std::make_unique<image_file>(path);
            // A write after the open makes the checks before the rename fail.
            const file_state as_read = file->as_opened();
            file_window window(file->descriptor(), [read = file.get()] { return read->stream(); });
            const file_plan plan = plan_of(window, as_read.size);
            if (!plan.flips_any() || how.dry_run) {
                // What a replacement would fail on before writing, a dry run
                // foretells.
                if (plan.flips_any()) {
                    refuse_hard_links(as_read);
                    refuse_taken_backup(path, how);
                    new_copy::check_possible(path);
                }
                report_plan(the_run.report, plan, shown, how.dry_run);
                return the_run.batch.complete_if_full() && batch_done;
            }
            // Held against other fixers only once a copy is to be written:
            // a verdict to keep writes nothing. A fixer that holds it now may
            // be putting its own copy in place, which is then judged afresh.
            if (!file->lock_if_free()) {
                // The fixer that holds it may wait for a file of the batch.
                if (the_run.batch.waiting()) batch_done &= the_run.batch.complete();
                (void)file->lock();
                continue;
            }
            // Another fixer puts its copy in place before it lets go.
            int error = 0;
            const auto named = look_at(path, error);
            if (!named || !same_file(*named, as_read)) continue;
            refuse_taken_backup(path, how);
            the_run.batch.add(
                write_copy(std::move(file), window, as_read, plan, path, shown, folder, how.backup_suffix));
            return the_run.batch.complete_if_full() && batch_done;
        }
        throw fix_failure("was replaced again and again while it was being fixed; it is left as it stands");
    } catch (const fix_failure &failure) {
        the_run.report.failure(shown, failure.what());
        (void)the_run.batch.complete_if_full();
        return false;
    }
}

}  // namespace sampflip::fix
