#include "fix_file.h"

#include <cerrno>
#include <memory>
#include <optional>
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
#include "sentences.h"
#include "undo_file.h"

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
    std::string fields = plan.one_byte_zero_note();
    const std::string images = plan.detail();
    if (!fields.empty() && !images.empty()) fields += '\t';
    return fields + images;
}

void report_plan(run_report &report, const file_plan &plan, const std::string &shown, bool dry_run) {
    if (plan.overall() == guess::verdict::unsure && plan.one_byte_zero()) report.count_one_byte_zero_file();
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

// What a copy takes from its file beyond what it always takes.
copy_terms terms_of(const settings &how) { return {.keep_times = how.keep_times, .allow_chown = how.allow_chown}; }

// With --flip, every image of two-byte samples is flipped, whatever the
// guess says of it; the rest are kept, as a fix keeps them.
guess::verdict flip_every_two_byte_image(const image_span &span, guess::verdict /*judged*/) {
    return span.two_byte ? guess::verdict::flip : guess::verdict::keep;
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

// The copy written, given what it must be like: every byte as the file
// held it, but for the samples flipped.
written_fix finished(std::unique_ptr<image_file> file, const file_state &as_read, std::unique_ptr<new_copy> copy,
                     std::uint64_t written, const file_plan &plan, const std::string &shown) {
    const std::uint64_t size = copy->finish(*file);
    // Swapping raw samples keeps every byte where it was.
    if (size != written || (!plan.flips_plain && size != as_read.size)) file_changed_underneath();
    return {std::move(file), as_read, std::move(copy), size, shown, fields_of(plan)};
}

// Writes the fixed bytes beside the file, after the judging pass, to wait in
// the batch for their flush and their rename.
written_fix write_copy(std::unique_ptr<image_file> file, file_window &window, const file_state &as_read,
                       const file_plan &plan, const std::string &path, const std::string &shown,
                       const file_state *folder, const settings &how) {
    auto copy = std::make_unique<new_copy>(path, folder, how.backup_suffix, terms_of(how));
    std::uint64_t written = 0;
    try {
        written = write_fixed(window, plan, copy->stream());
    } catch (const fix_failure &failure) {
        throw fix_failure(naming_the_copy(failure.what(), *copy));
    }
    return finished(std::move(file), as_read, std::move(copy), written, plan, shown);
}

// A copy that the judging pass writes as it reads, begun at the first image
// to flip, or to lean so, where a fix after the pass would begin one: the
// file held against other fixers, its name still leading to it, and none of
// the refusals before a write in the way. Where any of that fails, nothing
// is begun, and the fix after the pass meets it as it would have.
class copy_during_judging {
public:
    copy_during_judging(image_file &file, file_window &window, const file_state &as_read, const std::string &path,
                        const file_state *folder, const settings &how)
        : file_(file), window_(window), as_read_(as_read), path_(path), folder_(folder), how_(how) {}

    copy_writer *begin() {
        try {
            if (how_.dry_run || !file_.lock_if_free()) return nullptr;
            int error = 0;
            const auto named = look_at(path_, error);
            if (!named || !same_file(*named, as_read_)) return nullptr;
            // A file of several names fails once the pass is over.
            if (as_read_.links > 1) return nullptr;
            refuse_taken_backup(path_, how_);
            copy_ = std::make_unique<new_copy>(path_, folder_, how_.backup_suffix, terms_of(how_));
            writer_.emplace(window_, copy_->stream());
        } catch (const fix_failure &) {
            drop();
            return nullptr;
        }
        return &*writer_;
    }

    // A write of it failed: it goes, and with it the room it took.
    void drop() {
        writer_.reset();
        copy_.reset();
    }

    [[nodiscard]] bool begun() const { return writer_.has_value(); }

    // The judging pass over, with images to flip: the bytes after the last
    // one go to the copy too.
    written_fix finish(std::unique_ptr<image_file> file, const file_plan &plan, const std::string &shown) {
        std::uint64_t written = 0;
        try {
            written = writer_->finish();
        } catch (const copy_failure &failure) {
            fail(failure);
        }
        return finished(std::move(file), as_read_, std::move(copy_), written, plan, shown);
    }

    // A failed write of the copy names it.
    [[noreturn]] void fail(const copy_failure &failure) const {
        throw fix_failure(naming_the_copy(failure.what(), *copy_));
    }

private:
    image_file &file_;
    file_window &window_;
    const file_state &as_read_;
    const std::string &path_;
    const file_state *folder_;
    const settings &how_;
    std::unique_ptr<new_copy> copy_;  // removed unless it is put in place
    std::optional<copy_writer> writer_;
};

}  // namespace

bool fix_file(run &the_run, const std::string &shown, const std::string &path, const settings &how,
              const file_state *folder, std::unique_ptr<image_file> opened) {
    if (how.undo) return undo_file(the_run.report, shown, path, how, folder, std::move(opened));
    bool batch_done = true;  // a batch completed before this file
    try {
        for (int round = 0; round < most_rounds; ++round) {
            auto file = opened != nullptr ? std::exchange(opened, nullptr) : std::make_unique<image_file>(path);
            // A write after the open makes the checks before the rename fail.
            const file_state as_read = file->as_opened();
            // Judged once, and reported once, whichever of its names the run
            // meets first.
            if (as_read.links > 1 && the_run.linked.failed_under_another_name(as_read, shown)) {
                (void)the_run.batch.complete_if_full();
                return false;
            }
            const std::string whole_path = how.flip_all ? link_target(path) : std::string();
            if (how.flip_all && the_run.flipped.contains(whole_path)) {
                the_run.report.line("skipped", shown, sentences::flipped_already);
                return the_run.batch.complete_if_full() && batch_done;
            }
            file_window window(file->descriptor(), [read = file.get()] { return read->stream(); });
            copy_during_judging during(*file, window, as_read, path, folder, how);
            file_plan plan;
            const verdict_choice choose = how.flip_all ? verdict_choice(flip_every_two_byte_image) : nullptr;
            plan = plan_of(window, as_read.size, choose, kept_spans,
                           {[&during] { return during.begin(); }, [&during] { during.drop(); }});
            // A replacement would part the names: before anything is written,
            // in a dry run too.
            if (plan.flips_any() && as_read.links > 1) {
                the_run.linked.fail(as_read, shown);
                (void)the_run.batch.complete_if_full();
                return false;
            }
            if (!plan.flips_any() || how.dry_run) {
                // What a replacement would fail on before writing, a dry run
                // foretells.
                if (plan.flips_any()) {
                    refuse_taken_backup(path, how);
                    new_copy::check_possible(path, terms_of(how));
                }
                report_plan(the_run.report, plan, shown, how.dry_run);
                if (how.flip_all && plan.flips_any()) the_run.flipped.insert(whole_path);
                return the_run.batch.complete_if_full() && batch_done;
            }
            if (during.begun()) {
                the_run.batch.add(during.finish(std::move(file), plan, shown));
                if (how.flip_all) the_run.flipped.insert(whole_path);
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
            the_run.batch.add(write_copy(std::move(file), window, as_read, plan, path, shown, folder, how));
            if (how.flip_all) the_run.flipped.insert(whole_path);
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
