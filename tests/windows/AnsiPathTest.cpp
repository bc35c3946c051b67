#include <gtest/gtest.h>
#include <windows.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Text.h"

namespace tavoro {
namespace {

// The bytes the simulator writes for a path: the system's ANSI code page.
std::string ansiBytes(const std::wstring& wide) {
    const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size,
                          nullptr, nullptr);
    return bytes;
}

TEST(AnsiPathTest, TheSimulatorsPathBytesOpenTheFileTheyName) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A French pilot's plans: a folder and a file named with accents.
    const std::filesystem::path file = std::filesystem::path(folder.path().toStdWString()) /
                                       L"Vols d'\u00e9t\u00e9" / L"Orl\u00e9ans.pln";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "plan";

    const std::string bytes = ansiBytes(file.wstring());
    if (::GetACP() == 1252) {
        EXPECT_NE(bytes.find("\\Vols d'\xE9t\xE9\\Orl\xE9"
                             "ans.pln"),
                  std::string::npos);
    }
    const std::filesystem::path opened = AnsiPath(bytes);
    EXPECT_EQ(opened, file);
    std::ifstream in(opened, std::ios::binary);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "plan");
    // The program holds it as UTF-8 from then on, and finds it again so.
    EXPECT_TRUE(std::filesystem::is_regular_file(Utf8Path(PathText(opened))));
}

}  // namespace
}  // namespace tavoro
