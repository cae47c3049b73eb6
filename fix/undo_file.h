// Puts back the backup that a fix kept of a file, when its bytes prove it is
// the file as it was before the fix.
#ifndef SAMPFLIP_FIX_UNDO_FILE_H
#define SAMPFLIP_FIX_UNDO_FILE_H

#include <memory>
#include <string>

#include "fix_file.h"
#include "report.h"

namespace sampflip::fix {

// Puts the backup of the regular file at `path`, its name followed by the
// suffix in force, back in its place, and reports it under the name
// `shown` in `report`: "restored", or in a dry run "restore". A file whose backup is not
// the file before a fix fails, and nothing moves; one without a backup
// fails when named, and is skipped when a walk found it (`folder`, as for
// fix_file), where most files have none. Returns false when it failed, or
// was put back but not made durable, after saying why.
bool undo_file(run_report &report, const std::string &shown, const std::string &path, const settings &how,
               const file_state *folder, std::unique_ptr<image_file> opened);

}  // namespace sampflip::fix

#endif
