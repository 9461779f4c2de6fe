// A growable heap block aligned to 32 bytes, used as scratch space on the
// sample path.
#pragma once

#include <windows.h>

// Holds one block whose start is a multiple of 32. The block grows to exactly
// the size asked and never shrinks before destruction, so reuse with sizes up
// to the largest one seen allocates nothing. The buffer only tracks how much
// of the block its owner has filled; it never clears or interprets the bytes.
// No lock: the owner serialises its use.
class CDSFSimpleBuffer {
public:
    CDSFSimpleBuffer();
    virtual ~CDSFSimpleBuffer();

    // Makes the block at least size bytes long and resets the used count.
    // S_OK; E_OUTOFMEMORY when the block cannot grow, and then the block held
    // before (if any) is kept unchanged with its capacity.
    HRESULT Reserve(UINT32 size);

    BYTE *Data() const { return m_pData; }
    UINT32 Capacity() const { return m_cbCapacity; }
    UINT32 Used() const { return m_cbUsed; }
    void SetUsed(UINT32 cbUsed) { m_cbUsed = cbUsed; }

private:
    CDSFSimpleBuffer(const CDSFSimpleBuffer &) = delete;
    CDSFSimpleBuffer &operator=(const CDSFSimpleBuffer &) = delete;

    BYTE *m_pData;       // start of the block, 32-byte aligned; NULL when none
    UINT32 m_cbCapacity; // size of the block; 0 when none
    UINT32 m_cbUsed;     // bytes the owner has filled
};
