// SPDX-License-Identifier: GPL-3.0-or-later
// The --simulate child: a process group of its own, so the terminal's
// signals to the program's group (SIGHUP when the window closes) leave the
// radio running until the program has sent its last command and ends it.
#include "shell/simulator_child.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "support/scratch_directory.h"

namespace {

// A stand-in for ts440sim: prints a path, then waits, ended by any default signal.
std::string fakeSimulator(const support::ScratchDirectory& scratch) {
    const std::string path = (scratch.path() / "fake-ts440sim").string();
    support::writeFile(path, "#!/bin/sh\necho /dev/fake-radio\nexec sleep 30\n");
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

TEST(SimulatorChild, RunsInAProcessGroupOfItsOwn) {
    support::ScratchDirectory scratch;
    const shell::SimulatorChild child(fakeSimulator(scratch));
    EXPECT_EQ(child.devicePath(), "/dev/fake-radio");
    EXPECT_EQ(::getpgid(child.pid()), child.pid());
    EXPECT_NE(::getpgid(child.pid()), ::getpgrp());
}

// The program's group gets SIGHUP, as from a closed terminal; the child does
// not. Run in a process of its own, in a group of its own, so the signal
// reaches nobody else.
TEST(SimulatorChild, OutlivesASighupToTheProgramsGroup) {
    support::ScratchDirectory scratch;
    const std::string simulator = fakeSimulator(scratch);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        if (::setpgid(0, 0) != 0) ::_exit(3);
        std::signal(SIGHUP, SIG_IGN);  // the program itself would handle it
        int status = 4;
        {
            const shell::SimulatorChild child(simulator);
            if (::killpg(0, SIGHUP) != 0) ::_exit(5);
            ::usleep(200 * 1000);
            status = alive(child.pid()) ? 0 : 6;
        }  // the guard ends it
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "6: the SIGHUP ended the simulated radio";
}

}  // namespace
