/*
 * Turns a file name held in the system's ANSI code page into a path by widening it with
 * MultiByteToWideChar: empty bytes give an empty path, unconvertible ones none.
 */
#include "platform/AnsiCodePage.h"

#include <windows.h>

#include <string>

namespace tavoro {

std::optional<std::filesystem::path> AnsiCodePagePath(std::string_view bytes) {
    if (bytes.empty()) {
        return std::filesystem::path();
    }
    const int length = static_cast<int>(bytes.size());
    const int wide = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    if (wide <= 0) {
        return std::nullopt;
    }
    std::wstring path(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, path.data(), wide);
    return std::filesystem::path(path);
}

}  // namespace tavoro
