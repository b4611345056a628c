#include "platform/LargePageAllocator.h"

#include <sys/mman.h>

#include <cstdint>

namespace LargePages {

namespace {

// The size of a large page, to which a mapping is aligned so that all of it
// can be backed by them.
constexpr size_t LargePageSize = 2 << 20;

size_t MappedSize(size_t nBytes)
{
    return (nBytes + LargePageSize - 1) & ~(LargePageSize - 1);
}

} // namespace

void* Allocate(size_t nBytes)
{
    if (nBytes < LargeBlockSize)
        return ::operator new(nBytes);
    const size_t nSize = MappedSize(nBytes);
    // One large page more than asked, to cut an aligned block out of.
    const size_t nMapped = nSize + LargePageSize;
    if (nSize < nBytes || nMapped < nSize)
        throw std::bad_alloc();
    void* pMapped = ::mmap(nullptr, nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pMapped == MAP_FAILED)
        throw std::bad_alloc();
    char* const pStart = static_cast<char*>(pMapped);
    const size_t nLead = (LargePageSize - reinterpret_cast<uintptr_t>(pStart) % LargePageSize) % LargePageSize;
    char* const pAligned = pStart + nLead;
    if (nLead > 0)
        ::munmap(pStart, nLead);
    const size_t nTail = nMapped - nLead - nSize;
    if (nTail > 0)
        ::munmap(pAligned + nSize, nTail);
    // Only a request: without large pages the block works as any other.
    ::madvise(pAligned, nSize, MADV_HUGEPAGE);
    return pAligned;
}

void Free(void* pBlock, size_t nBytes) noexcept
{
    if (!pBlock)
        return;
    if (nBytes < LargeBlockSize) {
        ::operator delete(pBlock);
        return;
    }
    ::munmap(pBlock, MappedSize(nBytes));
}

} // namespace LargePages
