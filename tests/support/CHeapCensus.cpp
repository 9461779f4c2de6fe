// CHeapCensus: heap walking and the address-space sum.
#include "CHeapCensus.h"

#include <vector>

// Sums the busy blocks of every heap it can lock, then the committed private regions of the
// address space. The handle list is allocated before the walk, so the census allocates nothing
// while it counts.
CHeapCensus CHeapCensus::Take() {
    CHeapCensus census;
    std::vector<HANDLE> heaps(64);
    DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (count > heaps.size()) {
        heaps.resize(count);
        count = GetProcessHeaps(count, heaps.data());
    }
    // The second call can report more heaps than fit if one was created in between, so the smaller
    // number is kept.
    heaps.resize(count < heaps.size() ? count : heaps.size());
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap))
            continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heap, &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                ++census.m_Blocks;
                census.m_Bytes += entry.cbData;
            }
        }
        HeapUnlock(heap);
    }
    MEMORY_BASIC_INFORMATION info = {};
    for (const BYTE *p = nullptr; VirtualQuery(p, &info, sizeof(info)) == sizeof(info);) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE)
            census.m_Committed += info.RegionSize;
        const BYTE *next = static_cast<const BYTE *>(info.BaseAddress) + info.RegionSize;
        // Stops if the address fails to advance, which would otherwise loop for ever.
        if (next <= p)
            break;
        p = next;
    }
    return census;
}
