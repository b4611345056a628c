// Memory for tables that grow to many megabytes and are filled in one
// sweep, such as a large mailbox's index held in memory. Touching fresh
// memory costs the system one fault per small page, which for tables of tens
// of megabytes weighs as much as the work that fills them; memory from here
// is backed by large pages where the system allows, one fault each.
//
// Blocks of LargeBlockSize and more are mapped from the system and released
// to it; smaller ones come from the ordinary heap. A failure is
// std::bad_alloc, as from the heap. Any thread.
#pragma once

#include <cstddef>
#include <new>

namespace LargePages {

// From this size on a block is mapped on its own.
inline constexpr size_t LargeBlockSize = 2 << 20;

// nBytes of memory; throws std::bad_alloc when there is none.
void* Allocate(size_t nBytes);
// Gives back what Allocate(nBytes) gave.
void Free(void* pBlock, size_t nBytes) noexcept;

} // namespace LargePages

// An allocator for standard containers that takes its memory from
// LargePages. Its member names are the ones the standard containers call.
template <class T> class CLargePageAllocator {
public:
    using value_type = T; // NOLINT(readability-identifier-naming)

    CLargePageAllocator() = default;
    template <class U> CLargePageAllocator(const CLargePageAllocator<U>&) noexcept {}

    T* allocate(size_t n) // NOLINT(readability-identifier-naming)
    {
        if (n > static_cast<size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(LargePages::Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept // NOLINT(readability-identifier-naming)
    {
        LargePages::Free(p, n * sizeof(T));
    }

    template <class U> bool operator==(const CLargePageAllocator<U>&) const noexcept { return true; }
};
