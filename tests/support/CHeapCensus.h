// CHeapCensus: the allocated blocks and committed memory of the test process.
#pragma once

#include <windows.h>

// A snapshot taken by walking every heap of the process and its address
// space. Counting blocks rather than bytes shows a leak of small objects that
// a heap's own growth in big steps would hide.
class CHeapCensus {
public:
    // Walks the heaps and the address space now.
    static CHeapCensus Take();

    SIZE_T Blocks() const { return m_Blocks; }       // busy blocks in all heaps
    SIZE_T BlockBytes() const { return m_Bytes; }    // their requested sizes
    SIZE_T Committed() const { return m_Committed; } // committed private memory

private:
    SIZE_T m_Blocks = 0;
    SIZE_T m_Bytes = 0;
    SIZE_T m_Committed = 0;
};
