// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh directory made the current one, for the memory file's fixed name;
// the previous directory comes back and the new one goes away after.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

class ScratchDirectory {
public:
    // Throws std::system_error when no directory can be made.
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// A whole file's bytes ("" when it cannot be read), and a file made of
// these bytes (throws std::runtime_error when it cannot be written).
std::string fileBytes(const std::filesystem::path&);
void writeFile(const std::filesystem::path&, std::string_view bytes);

}  // namespace support
