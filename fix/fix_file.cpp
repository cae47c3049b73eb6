#include "fix_file.h"

#include <string>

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

void report_plan(const file_plan &plan, const std::string &shown, bool dry_run) {
    report(word_for(plan.overall(), dry_run), shown, plan.detail());
}

// Writes the fixed bytes beside the file and puts them in its place.
void replace(image_file &file, file_window &window, const file_state &as_read, const file_plan &plan,
             const std::string &path) {
    if (as_read.links > 1)
        throw fix_failure("has " + std::to_string(as_read.links) +
                          " names (hard links), which a new copy in its place would part; it is left as it stands");
    new_copy copy(path);
    const std::uint64_t written = write_fixed(window, plan, copy.stream());
    const std::uint64_t size = copy.finish(file);
    // Swapping raw samples keeps every byte where it was.
    if (size != written || (!plan.flips_plain && size != as_read.size))
        throw fix_failure("the file changed while it was being read; it is left as it stands");
    copy.put_in_place(file, as_read);
}

}  // namespace

bool fix_file(const std::string &shown, const std::string &path, const settings &how) {
    try {
        for (int round = 0; round < most_rounds; ++round) {
            image_file file(path);
            if (!how.dry_run) (void)file.lock();  // without locks, the checks before the rename remain
            const file_state as_read = file.state();
            if (!how.dry_run) {
                int error = 0;
                const auto named = look_at(path, error);
                if (!named || !same_file(*named, as_read)) continue;
            }
            file_window window(file.stream());
            const file_plan plan = plan_of(window, as_read.size);
            if (!how.dry_run && plan.flips_any()) replace(file, window, as_read, plan, path);
            report_plan(plan, shown, how.dry_run);
            return true;
        }
        throw fix_failure("was replaced again and again while it was being fixed; it is left as it stands");
    } catch (const fix_failure &failure) {
        report_failure(shown, failure.what());
        return false;
    }
}

}  // namespace sampflip::fix
