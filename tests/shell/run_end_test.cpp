// SPDX-License-Identifier: GPL-3.0-or-later
// The line after the screen of a run that did not succeed: the device it
// tried and the link check to run, ready to paste into a shell.
#include <gtest/gtest.h>

#include "radio/link.h"
#include "shell/run_end.h"

namespace {

TEST(RunEnd, NoRadioNamesThePortTheDeviceAndTheCheck) {
    EXPECT_EQ(shell::noRadioLine({"COM1", "/dev/ttyUSB0", false}),
              "no radio answered on COM1 (/dev/ttyUSB0); to see why: ts440ctl --check --com1 /dev/ttyUSB0");
    EXPECT_EQ(shell::noRadioLine({"COM2", "/dev/serial/by-id/usb-FTDI_A1-if00", false}),
              "no radio answered on COM2 (/dev/serial/by-id/usb-FTDI_A1-if00); to see why: "
              "ts440ctl --check --com2 /dev/serial/by-id/usb-FTDI_A1-if00");
    EXPECT_EQ(shell::noRadioLine({"COM1", "/dev/pts/7", true}),
              "no radio answered on COM1 (/dev/pts/7); to see why: ts440ctl --check --simulate");
}

TEST(RunEnd, ADeviceNameIsQuotedForTheShellWhenItMustBe) {
    EXPECT_EQ(shell::checkCommand({"COM1", "/home/op/my radio", false}), "ts440ctl --check --com1 '/home/op/my radio'");
    EXPECT_EQ(shell::checkCommand({"COM1", "/tmp/it's", false}), "ts440ctl --check --com1 '/tmp/it'\\''s'");
    EXPECT_EQ(shell::checkCommand({"COM1", "", false}), "ts440ctl --check --com1 ''");
}

TEST(RunEnd, OnlyTheLinksOwnFailuresPointToTheCheck) {
    const shell::TriedPort port{"COM1", "/dev/ttyUSB0", false};
    for (const std::string_view message :
         {radio::failureMessage::timeout, radio::failureMessage::ioError, radio::failureMessage::overflow}) {
        EXPECT_EQ(shell::failureHint(message, port), "; to see why: ts440ctl --check --com1 /dev/ttyUSB0") << message;
    }
    // A missing device or one held elsewhere is named by the failure itself;
    // a file error is no matter of the link.
    for (const std::string_view message : {radio::failureMessage::unavailable, std::string_view("Disk full"),
                                           std::string_view("Path/File access error"), std::string_view()}) {
        EXPECT_EQ(shell::failureHint(message, port), "") << message;
    }
    EXPECT_EQ(shell::failureHint(radio::failureMessage::timeout, {}), "") << "before the port question";
}

}  // namespace
