// What the command line asks a new copy to take from its file beyond what
// it always takes (its bytes, permission bits, attributes).
#ifndef SAMPFLIP_FIX_COPY_TERMS_H
#define SAMPFLIP_FIX_COPY_TERMS_H

namespace sampflip::fix {

struct copy_terms {
    // -k: the file's modification and access times.
    bool keep_times = false;
    // --allow-chown: a copy that cannot take the file's owner or group goes
    // in its place anyway, owned by the fixer, where the file would fail.
    bool allow_chown = false;
};

}  // namespace sampflip::fix

#endif
