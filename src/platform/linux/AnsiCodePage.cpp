#include "platform/AnsiCodePage.h"

namespace tavoro {

// Linux names files with bytes and has no code page of its own for them.
std::optional<std::filesystem::path> AnsiCodePagePath(std::string_view) {
    return std::nullopt;
}

}  // namespace tavoro
