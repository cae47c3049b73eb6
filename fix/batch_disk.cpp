// The batch's calls as new_copy and the signal layer make them.
#include <vector>

#include "batch.h"

namespace sampflip::fix {
namespace {

// Gives, in the order of `files`, the copy of each fix, so that the i-th answer of new_copy's
// static calls belongs to the i-th fix the batch passed; a fix with no copy gives a null pointer.
std::vector<new_copy *> copies_of(const std::vector<written_fix *> &files) {
    std::vector<new_copy *> copies;
    copies.reserve(files.size());
    for (written_fix *fix : files) copies.push_back(fix->copy.get());
    return copies;
}

// Each call goes straight on to new_copy's static members or to the signal functions of fix,
// adding nothing of its own.
class system_disk final : public batch_disk {
public:
    std::vector<std::string> make_durable(const std::vector<written_fix *> &copies,
                                          const std::vector<written_fix *> &placed,
                                          std::vector<bool> &renamed) override {
        return new_copy::make_durable(copies_of(copies), copies_of(placed), renamed);
    }
    // The file and its state as read go with the copy, so a file changed since is refused; the
    // fix_failure this throws reaches fix_batch::put_in_place.
    void put_in_place(written_fix &fix) override { fix.copy->put_in_place(*fix.file, fix.as_read); }
    std::vector<std::string> make_renames_durable(const std::vector<written_fix *> &placed) override {
        return new_copy::make_renames_durable(copies_of(placed));
    }
    std::size_t most_at_once() override { return new_copy::most_at_once(); }
    bool flushes_renames_with_copies() override { return new_copy::flushes_renames_with_copies(); }
    void hold_signals() override { fix::hold_signals(); }
    void release_signals() override { fix::release_signals(); }
    int stop_signal() override { return fix::stop_signal(); }
};

}  // namespace

// One disk for the process, made on the first call and shared by every batch that asks for it.
batch_disk &real_disk() {
    static system_disk the_disk;
    return the_disk;
}

}  // namespace sampflip::fix
