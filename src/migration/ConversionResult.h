// What the converter library's qvConvert returns for one old mailbox: the
// contract between the program and the library. The program counts a chosen
// file as migrated only on Converted and tells the user every other result;
// whatever the result other than Converted, the library has left no new
// mailbox behind.
#pragma once

enum class ConversionResult {
    // Every message of the old file is in a new mailbox, flushed to the disk
    // and read back.
    Converted = 0,
    // The progress callback returned 1.
    Stopped = 1,
    // An old mailbox data file that holds no message (empty, only its
    // signature, or only blank blocks): there is nothing to make a mailbox of.
    NothingToConvert = 2,
    // No old mailbox data file: it does not begin with the signature, or it
    // is a mailbox's index file.
    NotAnOldMailbox = 3,
    // The old file cannot be read, or an argument is missing.
    Failed = -1,
    // The new mailbox cannot be made or written, for example on a full disk.
    WriteFailed = -2,
    // There is not enough memory for the old file's largest message.
    OutOfMemory = -3,
    // A message is larger than a mailbox's 32-bit offsets can reach.
    TooLarge = -4,
};
