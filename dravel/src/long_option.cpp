#include <string_view>

#include "dravel.h"

namespace {

// Every program answers these two; pnm_init does it for them.
const char *const answered[] = {"help", "version", nullptr};

}  // namespace

long_option pm_long_option(const char *argument, const char *const *names) {
    const std::string_view word(argument != nullptr ? argument : "");
    long_option found{option_match::none, nullptr};
    if (!word.starts_with("--") || word.size() == 2) return found;
    const std::string_view given = word.substr(2);
    for (const char *const *list : {names, answered}) {
        for (; list != nullptr && *list != nullptr; ++list) {
            const std::string_view name(*list);
            // A whole name wins even where it also starts a longer one.
            if (name == given) return {option_match::one, *list};
            if (!name.starts_with(given)) continue;
            found = found.match == option_match::none ? long_option{option_match::one, *list}
                                                      : long_option{option_match::several, nullptr};
        }
    }
    return found;
}
