// CRefCount: reads an object's reference count through AddRef/Release.
#pragma once

#include <unknwn.h>

// The count an object reports after one AddRef/Release pair, which is the
// count it held before the pair.
class CRefCount {
public:
    static ULONG Of(IUnknown *pUnk) {
        pUnk->AddRef();
        return pUnk->Release();
    }
};
