// SPDX-License-Identifier: GPL-3.0-or-later
// What several of the shell's tests share: the command line parsed from a
// list, and a file store with no files that refuses every write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "memory/file_store.h"
#include "shell/command_line.h"

namespace shell_test {

inline shell::CommandLine parse(const std::vector<std::string_view>& arguments) {
    return shell::parseCommandLine(arguments);
}

class NoFiles : public memory::FileStore {
public:
    memory::FileProblem readAll(std::string_view, std::string&) override { return memory::FileProblem::notFound; }
    memory::FileProblem replace(std::string_view, std::string_view) override { return memory::FileProblem::other; }
};

}  // namespace shell_test
