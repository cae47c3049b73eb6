// Windows has no backups of a fix to put back: -b and --undo are refused
// on its command line.
#include "file_access.h"
#include "fix_failure.h"
#include "sentences.h"

namespace sampflip::fix {

std::string put_backup_back(const std::string & /*path*/, const file_state & /*as_read*/,
                            const std::string & /*backup*/, const file_state & /*backup_as_read*/,
                            const file_state * /*folder*/, int /*on_it*/) {
    throw fix_failure(sentences::no_undo_here);
}

void check_put_back_possible(const std::string & /*path*/, const std::string & /*backup*/) {
    throw fix_failure(sentences::no_undo_here);
}

}  // namespace sampflip::fix
