// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/memory_file.h"

#include <optional>
#include <utility>

namespace memory {

// Turns a bank into the file's records and stores them, and hands the stored bytes back for a
// cursor to walk. Saving and reading both go through the FileStore and pass its problem through
// this switch for the message; locked reads as permission denied, while accessDenied and other
// share the fallback after it. Neither returns to its caller after a failure.
std::string_view fileProblemMessage(FileProblem problem) {
    switch (problem) {
    case FileProblem::none: return {};
    case FileProblem::notFound: return fileFailure::notFound;
    case FileProblem::diskFull: return fileFailure::diskFull;
    case FileProblem::locked: return fileFailure::permissionDenied;
    case FileProblem::accessDenied:
    case FileProblem::other: break;
    }
    return fileFailure::accessError;
}

namespace {

// What of a reply the file keeps: everything but control bytes.
std::string storable(std::string_view reply) {
    std::string text(reply);
    // Works on a copy, so the bank keeps each reply as it was received.
    std::erase_if(text, isControlByte);
    return text;
}

}  // namespace

std::string memoryFileContent(const MemoryBank& bank) {
    std::string content;
    // An empty reply still adds a record: skipping channel 5 would make channel 6 the sixth
    // record, and the loader counts channels by position.
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        content += memoryRecord(storable(bank.rxReply[channel]));
    }
    for (int channel = firstSplitChannel; channel <= lastChannel; ++channel) {
        content += memoryRecord(storable(bank.txReply[channel]));
    }
    return content;
}

void saveMemoryFile(console::Console& console, const MemoryBank& bank, FileStore& store) {
    const std::string content = memoryFileContent(bank);
    const FileProblem problem = store.replace(memoryFileName, content);
    if (problem == FileProblem::none) return;
    // The read-out took the radio minutes and must outlive the failure.
    std::string detail = store.problemDetail(memoryFileName);
    // The replace's reason is already in detail, because a failed keepAside makes problemDetail
    // give its own.
    if (const std::optional<std::string> kept = store.keepAside(memoryFileName, content)) {
        detail += "; the read-out is kept in " + *kept;
    } else {
        detail += "; the read-out could not be kept either (" + store.problemDetail(memoryFileName) + ")";
    }
    console.fatalFailure(fileProblemMessage(problem), detail);
}

std::string readMemoryFile(console::Console& console, FileStore& store) {
    std::string content;
    const FileProblem problem = store.readAll(memoryFileName, content);
    if (problem != FileProblem::none) {
        console.fatalFailure(fileProblemMessage(problem), store.problemDetail(memoryFileName));
    }
    return content;
}

std::string readMemoryRecord(console::Console& console, MemoryFileCursor& cursor) {
    std::optional<std::string> text = readMemoryRecord(cursor);
    // This ends the program, so the dereference below is reached only with a record.
    if (!text) console.fatalFailure(fileFailure::inputPastEnd);
    return std::move(*text);
}

}  // namespace memory
