// Takes a fuzz input apart from its front: a few control bytes that choose
// how a target runs, then the bytes it feeds to the code under test. Past the
// end every byte reads as 0 and every text as empty, so any input is usable.
// Used on the fuzzing thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CFuzzInput {
public:
    CFuzzInput(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}

    uint8_t TakeByte();
    // The next nCount bytes, or as many as are left.
    std::string TakeText(size_t nCount);
    // Everything not taken yet.
    std::string TakeRest();

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};
