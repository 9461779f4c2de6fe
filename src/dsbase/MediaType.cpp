// AM_MEDIA_TYPE helpers: deep copies with CoTaskMemAlloc'ed format blocks.
#include "dsbase/MediaType.h"

#include <string.h>

void FreeMediaType(AM_MEDIA_TYPE &mt) {
    // Either field is enough to enter: a block whose cbFormat is 0 is still freed, and a size
    // without a block is just cleared, since CoTaskMemFree accepts NULL.
    if (mt.cbFormat != 0 || mt.pbFormat) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE *pmt) {
    if (!pmt)
        return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE *pDest, const AM_MEDIA_TYPE *pSource) {
    if (!pDest || !pSource)
        return E_POINTER;
    // Copying a record onto itself would lose its only pointer to the old block and take an extra
    // reference. Otherwise pDest is overwritten without being freed, so the caller must free its
    // former contents first.
    if (pDest == pSource)
        return S_OK;
    *pDest = *pSource;
    if (pSource->cbFormat != 0 && pSource->pbFormat) {
        pDest->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(pSource->cbFormat));
        if (!pDest->pbFormat) {
            // The struct copy left the source's pUnk here with no reference taken; zeroing keeps a
            // later FreeMediaType from releasing it.
            InitMediaType(pDest);
            return E_OUTOFMEMORY;
        }
        memcpy(pDest->pbFormat, pSource->pbFormat, pSource->cbFormat);
    } else {
        pDest->cbFormat = 0;
        pDest->pbFormat = nullptr;
    }
    if (pDest->pUnk)
        pDest->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *pSource) {
    if (!pSource)
        return nullptr;
    AM_MEDIA_TYPE *pmt = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt)
        return nullptr;
    // A failed copy owns neither block nor reference, so only the record is freed.
    if (FAILED(CopyMediaType(pmt, pSource))) {
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

void InitMediaType(AM_MEDIA_TYPE *pmt) {
    if (pmt)
        memset(pmt, 0, sizeof(*pmt));
}
