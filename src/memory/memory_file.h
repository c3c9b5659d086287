// SPDX-License-Identifier: GPL-3.0-or-later
// The memory file "RXM440.MEM": 110 quoted records, the 100 receive replies
// of channels 0..99 and then the 10 transmit replies of channels 90..99.
//
// Saving builds the whole file in memory and hands it to the FileStore,
// which replaces the old file only once the new one is complete. Reading is
// the cursor of memory_record.h with the program's failure on a missing record.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "memory/file_store.h"
#include "memory/memory_bank.h"
#include "memory/memory_record.h"

namespace memory {

inline constexpr std::string_view memoryFileName = "RXM440.MEM";

// The one table of the failure messages of the memory file.
namespace fileFailure {
inline constexpr std::string_view notFound = "File not found";
inline constexpr std::string_view inputPastEnd = "Input past end of file";
inline constexpr std::string_view diskFull = "Disk full";
inline constexpr std::string_view permissionDenied = "Permission denied";
inline constexpr std::string_view accessError = "Path/File access error";
}  // namespace fileFailure

// The message for a problem of the file layer ("" for FileProblem::none).
std::string_view fileProblemMessage(FileProblem);

// The file's bytes for a bank: 110 records, 440 bytes plus the texts. Control
// bytes (0x00-0x1F, 0x7F) of the replies are left out, like 0x22 and 0x1A,
// so showing the file on a terminal cannot run anything in it.
std::string memoryFileContent(const MemoryBank&);

// Replaces "RXM440.MEM" by the bank's records; draws nothing. A failure
// keeps the records aside (FileStore::keepAside) and ends the program with
// its message (fatalFailure) and, for stderr, the file's full path, the
// system's reason and where the records were kept; the earlier file stays.
void saveMemoryFile(console::Console&, const MemoryBank&, FileStore&);

// The bytes of "RXM440.MEM" (at most fileReadLimit of them); a failure ends
// the program as saveMemoryFile's do.
std::string readMemoryFile(console::Console&, FileStore&);

// The next record's text; a file that has run out ends the program with
// "Input past end of file".
std::string readMemoryRecord(console::Console&, MemoryFileCursor&);

}  // namespace memory
