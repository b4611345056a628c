// An open file, read and written at explicit offsets only. Implementations
// never move a shared file position, so a reader and a writer of the same
// object cannot disturb each other.
// One thread at a time per object, except that Sync may run on a second
// thread beside the first one's calls; closing (destruction) releases its
// lock.
#pragma once

#include <cstddef>
#include <cstdint>

class CFile {
public:
    virtual ~CFile() = default;

    // Reads up to nLength bytes at nOffset into pBuffer; *pnRead receives the
    // number read (when not null), fewer than asked only at the end of the
    // file. False on an I/O error (then *pnRead holds what was read before it).
    virtual bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nLength, size_t* pnRead) = 0;

    // Writes all nLength bytes at nOffset. False when not all of them were
    // written; bytes written before the failure stay in the file.
    virtual bool WriteAt(uint64_t nOffset, const void* pBuffer, size_t nLength) = 0;

    virtual bool GetSize(uint64_t* pnSize) = 0;

    // The size the file had when it was opened, known from the check that
    // found it a regular file, so it costs no call. For a reader that takes
    // the file as it was then; one that must see later writes calls GetSize.
    virtual uint64_t SizeAtOpen() const = 0;

    // The device and inode of the open file, whatever its path names now.
    virtual bool GetIdentity(uint64_t* pnDevice, uint64_t* pnInode) = 0;

    // Cuts or extends the file to nLength bytes.
    virtual bool SetLength(uint64_t nLength) = 0;

    // Flushes the file's data to the disk.
    virtual bool Sync() = 0;
};
