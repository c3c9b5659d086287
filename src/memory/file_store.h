// The file layer under the memory file: the real current directory, or a
// test's own (a full disk, a read-only file) without touching real disks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace memory {

enum class FileProblem { none, notFound, diskFull, accessDenied, other };

class FileStore {
public:
    virtual ~FileStore() = default;
    // The whole content of a file; FileProblem::notFound when it is missing.
    virtual FileProblem readAll(std::string_view name, std::string& content) = 0;
    // Replaces the file by `content` only once all of it is written and
    // flushed; on any problem the previous file is left as it was.
    virtual FileProblem replace(std::string_view name, std::string_view content) = 0;
};

// Files in the current directory.
std::unique_ptr<FileStore> makeDiskFileStore();

}  // namespace memory
