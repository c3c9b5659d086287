// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/scratch_directory.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace support {

ScratchDirectory::ScratchDirectory() {
    // mkdtemp writes the name it chose over the six X's, so the pattern has to be a writable array
    // and is read back afterwards.
    char pattern[] = "/tmp/ts440-scratch-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // Going back comes before the removal, so the process does not stand in a directory that is
    // being deleted. The error_code overloads report failure without throwing, as a destructor
    // must not.
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // The length is passed along, so zero bytes are written too.
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.good()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace support
