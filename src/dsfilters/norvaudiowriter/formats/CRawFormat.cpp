// CRawFormat: begin, rest and finish of a raw stream.
#include "dsfilters/norvaudiowriter/formats/CRawFormat.h"

HRESULT CRawFormat::Begin(const BYTE * /*pFormat*/, ULONG /*cbFormat*/, CBaseByteSink *pSink,
                          const WCHAR * /*pszFileName*/) {
    return BeginFile(pSink);
}

HRESULT CRawFormat::Rest() {
    return S_OK;
}

HRESULT CRawFormat::Finish() {
    if (!Begun())
        return S_OK;
    return EndFile(ReturnToDataEnd());
}
