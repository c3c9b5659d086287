#include "support/scratch_directory.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace support {

ScratchDirectory::ScratchDirectory() {
    char pattern[] = "/tmp/ts440-scratch-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace support
