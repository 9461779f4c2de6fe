// CFlacMd5: MD5 (RFC 1321) of the unencoded samples that STREAMINFO carries.
#pragma once

#include <cstddef>
#include <cstdint>

// Incremental MD5. Copyable, so the digest of the samples so far can be taken
// from a copy while the stream goes on.
class CFlacMd5 {
public:
    CFlacMd5() { Reset(); }
    void Reset();
    void Update(const uint8_t *pData, size_t cb);
    // The digest of everything given so far; the object is left as it was.
    void Digest(uint8_t out[16]) const;

private:
    void Block(const uint8_t *p);

    uint32_t m_h[4];
    uint64_t m_cbTotal;
    uint8_t m_pending[64];
    size_t m_cbPending;
};
