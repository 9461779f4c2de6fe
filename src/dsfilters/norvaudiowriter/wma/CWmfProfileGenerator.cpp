// CWmfProfileGenerator: builds the one-stream audio profile from the installed
// codecs (PCM input) or the fixed G.726 profile.
#include "dsfilters/norvaudiowriter/wma/CWmfProfileGenerator.h"

#include "wmsdk/CWmfRef.h"
#include "wmsdk/CWmfRuntime.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Builds a one-stream Windows Media audio profile for an input format. Input tagged 0x45 takes a
// short path in which the caller's own format block becomes the stream's media type. Other input
// goes through a search of the installed codec formats, and the format taken there is read into a
// local buffer, adjusted for VBR and applied to a new stream. Runtime objects sit in scoped
// references and the profile is detached to the caller only as the last step, so a failure on the
// way releases them and leaves the caller's profile pointer unwritten.
const DWORD kBufferWindowAll = 0xFFFFFFFF;
// The stream bit rate stated by every stream in VBR form.
const DWORD kVbrStreamBitRate = 128016;
const WORD kTagG726 = 0x0045;

// A quality-based VBR format states its quality in nAvgBytesPerSec as
// 0x7FFFFF00 plus the quality.
struct QualityRow {
    // Inclusive upper bound in bits per second. The rows must stay in ascending order, because the
    // lookup takes the first row that reaches the rate.
    ULONG ulMaxBitRate;
    DWORD dwQuality;
    WORD wBlockAlign;
};
// The last bound is the largest ULONG, so every rate finds a row.
const QualityRow kQualityRows[] = {
    {32000, 10, 2230},
    {64000, 25, 2973},
    {96000, 50, 2973},
    {0xFFFFFFFF, 90, 8192},
};

// First match wins: 64000 passes over the 32000 row and stops at the second one (quality 25, block
// align 2973), while 64001 already falls to the 96000 row with quality 50.
const QualityRow &QualityFor(ULONG ulBitRate) {
    for (const QualityRow &row : kQualityRows) {
        if (ulBitRate <= row.ulMaxBitRate)
            return row;
    }
    return kQualityRows[3];
}

// The media type of one codec format, read into a buffer of the size the
// runtime reports.
class CMediaTypeBuffer {
public:
    CMediaTypeBuffer() : m_pBuffer(nullptr) {}
    ~CMediaTypeBuffer() { delete[] m_pBuffer; }
    CMediaTypeBuffer(const CMediaTypeBuffer &) = delete;
    CMediaTypeBuffer &operator=(const CMediaTypeBuffer &) = delete;

    // Asks twice: the call without a buffer yields the size, the second fills the buffer. Any
    // earlier content is freed first, so one object can be read into repeatedly.
    HRESULT Read(IWMMediaProps *pProps) {
        Free();
        DWORD cbType = 0;
        HRESULT hr = pProps->GetMediaType(nullptr, &cbType);
        if (FAILED(hr))
            return hr;
        // Type() views the buffer as a whole WM_MEDIA_TYPE, so it must never be smaller than that
        // structure.
        if (cbType < sizeof(WM_MEDIA_TYPE))
            cbType = sizeof(WM_MEDIA_TYPE);
        m_pBuffer = new (std::nothrow) BYTE[cbType];
        if (m_pBuffer == nullptr)
            return E_OUTOFMEMORY;
        // Zeroed so that a pbFormat the runtime leaves unset reads as null, which the search
        // checks for.
        std::memset(m_pBuffer, 0, cbType);
        return pProps->GetMediaType(Type(), &cbType);
    }
    WM_MEDIA_TYPE *Type() const { return reinterpret_cast<WM_MEDIA_TYPE *>(m_pBuffer); }
    // Exchanges the pointers and not the bytes: pbFormat may point into the same buffer, and a
    // byte copy would leave it pointing at the old one.
    void Swap(CMediaTypeBuffer &other) {
        BYTE *p = m_pBuffer;
        m_pBuffer = other.m_pBuffer;
        other.m_pBuffer = p;
    }
    void Free() {
        delete[] m_pBuffer;
        m_pBuffer = nullptr;
    }

private:
    BYTE *m_pBuffer;
};

// Leaves the new profile in the caller's reference, which is filled even when the final query
// fails, so callers must go by the HRESULT.
HRESULT CreateEmptyProfile(CWmfRef<IWMProfile> &profile) {
    CWmfRef<IWMProfileManager> manager;
    HRESULT hr = CWmfRuntime::CreateProfileManager(manager.Out());
    if (FAILED(hr))
        return hr;
    hr = manager->CreateEmptyProfile(WMT_VER_9_0, profile.Out());
    if (FAILED(hr))
        return hr;
    // The interface is queried only as a test and released at once; a runtime whose profile lacks
    // IWMProfile3 is turned down here.
    CWmfRef<IWMProfile3> profile3;
    return profile->QueryInterface(IID_IWMProfile3, profile3.OutVoid());
}

// Passes the address of the by-value parameter, which lives just for the call. Four bytes suit
// both uses, since a WMT_TYPE_BOOL value is a 32-bit BOOL. The result is dropped, so a refused
// property does not fail the profile.
void SetVaultDword(IWMPropertyVault *pVault, const WCHAR *pszName, WMT_ATTR_DATATYPE type,
                   DWORD dwValue) {
    pVault->SetProperty(pszName, type, reinterpret_cast<BYTE *>(&dwValue), sizeof(dwValue));
}

} // namespace

HRESULT CWmfProfileGenerator::CreateProfile(const WAVEFORMATEX *pFormat, IWMProfile **ppProfile,
                                            LONG *pBitRate, LONG vbrMode) {
    if (ppProfile == nullptr || pFormat == nullptr)
        return E_POINTER;
    // Decided before pBitRate is checked: on this path the pointer may be null, and the rate and
    // VBR mode are not used.
    if (pFormat->wFormatTag == kTagG726)
        return CreateG726Profile(pFormat, ppProfile);
    if (pBitRate == nullptr)
        return E_POINTER;

    CWmfRef<IWMProfile> profile;
    HRESULT hr = CreateEmptyProfile(profile);
    if (FAILED(hr))
        return hr;

    // The search may overwrite the rate it is given, so it works on a copy. A request of -1 that
    // ends on a 128000 bit/s format hands 128000 back to the caller, whereas a positive request
    // stays as the caller wrote it.
    LONG bitRate = *pBitRate;
    hr = AddAudioStream(profile.Get(), pFormat, &bitRate, vbrMode);
    if (FAILED(hr))
        return hr;
    // A request of exactly 0 is answered with the format alone.
    if (*pBitRate < 0)
        *pBitRate = bitRate;

    hr = profile->SetName(L"DinamicAudioProfile");
    if (FAILED(hr))
        return hr;
    hr = profile->SetDescription(L"ProfileDescription");
    if (FAILED(hr))
        return hr;
    *ppProfile = profile.Detach();
    return S_OK;
}

HRESULT CWmfProfileGenerator::CreateG726Profile(const WAVEFORMATEX *pFormat,
                                                IWMProfile **ppProfile) {
    if (ppProfile == nullptr || pFormat == nullptr)
        return E_POINTER;
    if (pFormat->wFormatTag != kTagG726)
        return E_INVALIDARG;

    CWmfRef<IWMProfile> profile;
    HRESULT hr = CreateEmptyProfile(profile);
    if (FAILED(hr))
        return hr;

    WM_MEDIA_TYPE mt = {};
    mt.majortype = WMMEDIATYPE_Audio;
    mt.subtype = WMMEDIASUBTYPE_PCM;
    // Wave-format subtypes share one base GUID and differ in Data1, which holds the format tag, so
    // replacing that field of the PCM GUID gives the subtype for tag 0x45.
    mt.subtype.Data1 = kTagG726;
    mt.bFixedSizeSamples = TRUE;
    mt.bTemporalCompression = TRUE;
    mt.lSampleSize = pFormat->nBlockAlign;
    mt.formattype = WMFORMAT_WaveFormatEx;
    mt.pUnk = nullptr;
    mt.cbFormat = sizeof(WAVEFORMATEX);
    mt.pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (mt.pbFormat == nullptr)
        return E_OUTOFMEMORY;
    // Copies the full 18 bytes, so the caller's block must be a complete WAVEFORMATEX and not a 14
    // or 16 byte one.
    std::memcpy(mt.pbFormat, pFormat, sizeof(WAVEFORMATEX));

    CWmfRef<IWMStreamConfig> stream;
    CWmfRef<IWMMediaProps> props;
    // From here each step runs only if the one before succeeded, in place of early returns, so
    // that the format block is freed on every path.
    hr = profile->CreateNewStream(WMMEDIATYPE_Audio, stream.Out());
    if (SUCCEEDED(hr))
        hr = stream->QueryInterface(IID_IWMMediaProps, props.OutVoid());
    if (SUCCEEDED(hr))
        hr = props->SetMediaType(&mt);
    CoTaskMemFree(mt.pbFormat);
    if (SUCCEEDED(hr))
        hr = stream->SetBufferWindow(kBufferWindowAll);
    // The format counts bytes and the stream counts bits: 4000 bytes per second become 32000
    // bit/s.
    if (SUCCEEDED(hr))
        hr = stream->SetBitrate(pFormat->nAvgBytesPerSec * 8);
    if (SUCCEEDED(hr))
        hr = profile->SetName(L"G726AudioProfile");
    if (SUCCEEDED(hr))
        hr = profile->SetDescription(L"ProfileDescription");
    if (SUCCEEDED(hr))
        hr = profile->AddStream(stream.Get());
    if (FAILED(hr))
        return hr;
    *ppProfile = profile.Detach();
    return S_OK;
}

// Works in three stages: find a codec format, configure a fresh stream from it and add that to the
// profile, then set the VBR properties on the stream the profile holds. With a request of 0 or
// less, *pBitRate receives the rate of the format taken.
HRESULT CWmfProfileGenerator::AddAudioStream(IWMProfile *pProfile, const WAVEFORMATEX *pFormat,
                                             LONG *pBitRate, LONG vbrMode) {
    if (pProfile == nullptr || pFormat == nullptr || pBitRate == nullptr)
        return E_POINTER;

    CWmfRef<IWMCodecInfo3> codecInfo;
    {
        // The manager is needed only to reach the codec list; codecInfo holds its own reference
        // beyond this scope.
        CWmfRef<IWMProfileManager> manager;
        HRESULT hr = CWmfRuntime::CreateProfileManager(manager.Out());
        if (FAILED(hr))
            return hr;
        hr = manager->QueryInterface(IID_IWMCodecInfo3, codecInfo.OutVoid());
        if (FAILED(hr))
            return hr;
    }
    DWORD cCodecs = 0;
    if (FAILED(codecInfo->GetCodecInfoCount(WMMEDIATYPE_Audio, &cCodecs)) || cCodecs == 0)
        return E_FAIL;

    CWmfRef<IWMStreamConfig> newStream;
    HRESULT hr = pProfile->CreateNewStream(WMMEDIATYPE_Audio, newStream.Out());
    if (FAILED(hr))
        return hr;

    // The search: the first format, in the runtime's order, with the input's
    // layout and a bit rate within 5 % of the request.
    CWmfRef<IWMStreamConfig> taken;
    CMediaTypeBuffer takenType;
    // Kept apart because *pBitRate may be overwritten inside the loop.
    const LONG request = *pBitRate;
    // The break below leaves only the inner loop; testing taken here ends the outer one, so a
    // later codec cannot replace the match.
    for (DWORD iCodec = 0; iCodec < cCodecs && !taken; ++iCodec) {
        DWORD cFormats = 0;
        hr = codecInfo->GetCodecFormatCount(WMMEDIATYPE_Audio, iCodec, &cFormats);
        if (FAILED(hr))
            return hr;
        for (DWORD iFormat = 0; iFormat < cFormats; ++iFormat) {
            CWmfRef<IWMStreamConfig> config;
            hr = codecInfo->GetCodecFormat(WMMEDIATYPE_Audio, iCodec, iFormat, config.Out());
            if (FAILED(hr))
                return hr;
            CWmfRef<IWMMediaProps> props;
            hr = config->QueryInterface(IID_IWMMediaProps, props.OutVoid());
            if (FAILED(hr))
                return hr;
            CMediaTypeBuffer type;
            hr = type.Read(props.Get());
            if (FAILED(hr))
                return hr;
            if (type.Type()->pbFormat == nullptr)
                return E_FAIL;
            // Only the PCMWAVEFORMAT fields are read and (in VBR form) written,
            // so a shorter block cannot describe the input.
            if (type.Type()->cbFormat < sizeof(PCMWAVEFORMAT))
                continue;
            const WAVEFORMATEX *pCodecFormat =
                reinterpret_cast<const WAVEFORMATEX *>(type.Type()->pbFormat);
            // The format tag is not compared: the input is PCM and the candidate is a compressed
            // format, so only channels, sample rate and sample size can agree.
            if (pCodecFormat->nChannels != pFormat->nChannels ||
                pCodecFormat->nSamplesPerSec != pFormat->nSamplesPerSec ||
                pCodecFormat->wBitsPerSample != pFormat->wBitsPerSample)
                continue;
            DWORD dwBitRate = 0;
            hr = config->GetBitrate(&dwBitRate);
            if (FAILED(hr))
                return hr;
            bool bTake;
            if (request <= 0) {
                *pBitRate = static_cast<LONG>(dwBitRate);
                bTake = true;
            } else {
                // For a request of 64000 the margin is 3200, so rates from 60800 to 67200 pass.
                // The first such format is taken even if a later one lies nearer.
                const double difference = std::fabs(static_cast<double>(dwBitRate) - request);
                bTake = difference <= 0.05 * static_cast<double>(request);
            }
            if (bTake) {
                *taken.Out() = config.Detach();
                // The local buffer dies with this iteration; the swap moves its content to the
                // object that outlives the loop.
                takenType.Swap(type);
                break;
            }
        }
    }
    if (!taken)
        return E_FAIL;

    // Configure the new stream from the taken format.
    DWORD dwBitRate = 0;
    hr = taken->GetBitrate(&dwBitRate);
    if (FAILED(hr))
        return hr;
    hr = newStream->SetBufferWindow(kBufferWindowAll);
    if (FAILED(hr))
        return hr;
    CWmfRef<IWMMediaProps> newProps;
    hr = newStream->QueryInterface(IID_IWMMediaProps, newProps.OutVoid());
    if (FAILED(hr))
        return hr;
    // Chosen by the request when it was positive, not by the rate found: 64000 answered by a 64040
    // format still gives quality 25, where 64040 itself would give 50.
    const QualityRow &quality = QualityFor(static_cast<ULONG>(*pBitRate));
    if (vbrMode != 0) {
        hr = newStream->SetBitrate(kVbrStreamBitRate);
        if (FAILED(hr))
            return hr;
        // Patches the buffer in place before SetMediaType below passes it on. Quality 25 gives
        // 0x7FFFFF00 + 25 = 0x7FFFFF19.
        WAVEFORMATEX *pTakenFormat = reinterpret_cast<WAVEFORMATEX *>(takenType.Type()->pbFormat);
        pTakenFormat->nBlockAlign = quality.wBlockAlign;
        pTakenFormat->nAvgBytesPerSec = 0x7FFFFF00 + quality.dwQuality;
    } else {
        // States the codec format's own rate, which may differ from the request by up to 5 %.
        hr = newStream->SetBitrate(dwBitRate);
        if (FAILED(hr))
            return hr;
    }
    hr = newProps->SetMediaType(takenType.Type());
    if (FAILED(hr))
        return hr;
    hr = SetStreamLanguage(newStream.Get());
    if (FAILED(hr))
        return hr;
    hr = newStream->SetStreamNumber(1);
    if (FAILED(hr))
        return hr;
    hr = newStream->SetStreamName(const_cast<WCHAR *>(L"Audio stream N[1]"));
    if (FAILED(hr))
        return hr;
    hr = newStream->SetConnectionName(const_cast<WCHAR *>(L"Audio"));
    if (FAILED(hr))
        return hr;
    {
        CWmfRef<IWMStreamConfig2> stream2;
        hr = newStream->QueryInterface(IID_IWMStreamConfig2, stream2.OutVoid());
        if (FAILED(hr))
            return hr;
        hr = stream2->SetTransportType(WMT_Transport_Type_Reliable);
        if (FAILED(hr))
            return hr;
    }
    hr = pProfile->AddStream(newStream.Get());
    if (FAILED(hr))
        return hr;
    newStream.Release();
    newProps.Release();

    // The profile keeps its own copy of the stream; the VBR switches are set
    // on that copy and handed back with ReconfigStream.
    CWmfRef<IWMStreamConfig> fetched;
    // The number must match the one given to SetStreamNumber above.
    hr = pProfile->GetStreamByNumber(1, fetched.Out());
    if (FAILED(hr))
        return hr;
    CWmfRef<IWMPropertyVault> vault;
    // A stream without a property vault is no error: the switches are skipped and the stream is
    // still handed back.
    if (SUCCEEDED(fetched->QueryInterface(IID_IWMPropertyVault, vault.OutVoid()))) {
        if (vbrMode == 1 || vbrMode == 3) {
            SetVaultDword(vault.Get(), L"_VBRENABLED", WMT_TYPE_BOOL, TRUE);
            SetVaultDword(vault.Get(), L"_VBRQUALITY", WMT_TYPE_DWORD, quality.dwQuality);
            SetVaultDword(vault.Get(), L"_RMAX", WMT_TYPE_DWORD, 0);
            SetVaultDword(vault.Get(), L"_BMAX", WMT_TYPE_DWORD, 0);
        } else {
            SetVaultDword(vault.Get(), L"_VBRENABLED", WMT_TYPE_BOOL, FALSE);
        }
    }
    return pProfile->ReconfigStream(fetched.Get());
}

HRESULT CWmfProfileGenerator::SetStreamLanguage(IWMStreamConfig *pStream) {
    if (pStream == nullptr)
        return E_POINTER;
    CWmfRef<IMultiLanguage> language;
    HRESULT hr = CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_ALL, IID_IMultiLanguage,
                                  language.OutVoid());
    if (FAILED(hr))
        return hr;
    // Starts as null so that the SysFreeString below is harmless when no tag was delivered. The
    // tag is freed only after SetLanguage has used it.
    BSTR bstrTag = nullptr;
    hr = language->GetRfc1766FromLcid(0, &bstrTag);
    if (SUCCEEDED(hr)) {
        CWmfRef<IWMStreamConfig3> stream3;
        hr = pStream->QueryInterface(IID_IWMStreamConfig3, stream3.OutVoid());
        if (SUCCEEDED(hr))
            hr = stream3->SetLanguage(bstrTag);
    }
    SysFreeString(bstrTag);
    return hr;
}
