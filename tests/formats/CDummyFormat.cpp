// CDummyFormat and its row in the format registry.
#include "CDummyFormat.h"

#include "dsfilters/norvaudiowriter/formats/CKaFormatRegistry.h"

const GUID WRITERFORMAT_TEST_DUMMY = {
    0x6a1f0c52, 0x3d4b, 0x4e8a, {0x9b, 0x27, 0x5c, 0x0d, 0x1e, 0x2f, 0x3a, 0x41}};

namespace {

std::unique_ptr<CBaseOutputFormat> MakeDummy(const CKaFormatContext &) {
    return std::unique_ptr<CBaseOutputFormat>(new CDummyFormat());
}

const CKaFormatRow kDummyRow = {
    &WRITERFORMAT_TEST_DUMMY, L"dummy", L"dmy", L"Dummy test format", 0, 0, MakeDummy};
const CKaFormatRegistry::Registration g_DummyRegistration(kDummyRow);

} // namespace

HRESULT CDummyFormat::Begin(const BYTE * /*pFormat*/, ULONG /*cbFormat*/, CBaseByteSink *pSink,
                            const WCHAR * /*pszFileName*/) {
    HRESULT hr = BeginFile(pSink);
    if (SUCCEEDED(hr))
        hr = PutLeading("DMY!", 4);
    return hr;
}

HRESULT CDummyFormat::Rest() {
    return S_OK;
}

HRESULT CDummyFormat::Finish() {
    if (!Begun())
        return S_OK;
    return EndFile(ReturnToDataEnd());
}
