// A growable heap block aligned to 32 bytes.
#include "common/fileio/CDSFSimpleBuffer.h"

#include <malloc.h>
#include <stdint.h>

namespace {

const size_t kAlignment = 32;

// The aligned allocator adds the alignment and a back pointer to every
// request; sizes within this margin of the address space would wrap around
// in that sum (on 32-bit) and come back as a block far too small, so they are
// refused as out of memory before the allocator sees them.
const size_t kMaxBlock = SIZE_MAX - 2 * kAlignment - sizeof(void *);

} // namespace

CDSFSimpleBuffer::CDSFSimpleBuffer() : m_pData(NULL), m_cbCapacity(0), m_cbUsed(0) {}

CDSFSimpleBuffer::~CDSFSimpleBuffer() {
    if (m_pData != NULL) {
        _aligned_free(m_pData);
    }
    m_pData = NULL;
    m_cbCapacity = 0;
    m_cbUsed = 0;
}

HRESULT CDSFSimpleBuffer::Reserve(UINT32 size) {
    m_cbUsed = 0;
    if (m_pData != NULL ? m_cbCapacity >= size : size == 0) {
        return S_OK;
    }
    if (size > kMaxBlock) {
        return E_OUTOFMEMORY;
    }
    // A failed reallocation leaves the old block where it was, so the buffer
    // keeps describing it and the owner can go on using it.
    void *pNew = m_pData != NULL ? _aligned_realloc(m_pData, size, kAlignment)
                                 : _aligned_malloc(size, kAlignment);
    if (pNew == NULL) {
        return E_OUTOFMEMORY;
    }
    m_pData = static_cast<BYTE *>(pNew);
    m_cbCapacity = size;
    return S_OK;
}
