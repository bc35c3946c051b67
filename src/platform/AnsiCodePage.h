#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavoro {

// A path written in the system's ANSI code page, read as the system reads it; nothing on
// a system that has no such code page.
std::optional<std::filesystem::path> AnsiCodePagePath(std::string_view bytes);

}  // namespace tavoro
