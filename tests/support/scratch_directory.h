// A fresh directory made the current one, for the memory file's fixed name;
// the previous directory comes back and the new one goes away after.
#pragma once

#include <filesystem>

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

}  // namespace support
