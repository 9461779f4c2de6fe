// CWavFormat: the RIFF/WAVE header, its refresh as samples arrive, the finish.
#include "dsfilters/norvaudiowriter/formats/CWavFormat.h"

#include "dsfilters/norvaudiowriter/formats/CBaseMilliClock.h"
#include "dsfilters/norvaudiowriter/formats/CRiffBytes.h"

#include <cstring>
#include <new>

namespace {

// "RIFF" size "WAVE", "fmt " size, "data" size.
const ULONG kFixedBytes = 28;
// WAVEFORMAT: wFormatTag .. nBlockAlign, the fields the layout reads.
const ULONG kMinFormat = 14;
// The largest format block whose header length still fits 32 bits.
const ULONG kMaxFormat = 0xFFFF0000u;
const WORD kTagPcm = 1;

} // namespace

CWavFormat::CWavFormat(CBaseMilliClock *pClock)
    : m_pClock(pClock != nullptr ? pClock : &CBaseMilliClock::System()), m_nBlockAlign(0),
      m_cbRefreshStep(0), m_cbAtRefresh(0), m_msAtRefresh(0) {}

HRESULT CWavFormat::Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                          const WCHAR * /*pszFileName*/) {
    if (pFormat == nullptr || pSink == nullptr)
        return E_POINTER;
    if (cbFormat < kMinFormat || cbFormat > kMaxFormat)
        return E_INVALIDARG;
    DWORD dwParts = 0;
    try {
        m_HeaderChunks.clear();
        for (const auto &pWriter : m_Writers) {
            std::vector<BYTE> chunk;
            CRiffChunkWriter::Written written;
            const HRESULT hr = pWriter->BeginOutput(pFormat, cbFormat, &chunk, &written);
            if (FAILED(hr))
                return hr;
            m_HeaderChunks.insert(m_HeaderChunks.end(), chunk.begin(), chunk.end());
            dwParts |= written.dwParts;
        }
        if (m_HeaderChunks.size() > kMaxFormat - cbFormat)
            return E_INVALIDARG;
        m_Format.assign(pFormat, pFormat + cbFormat);
        m_Header.assign(
            kFixedBytes + RoomAfterWave() + m_HeaderChunks.size() + cbFormat + (cbFormat & 1), 0);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    m_nBlockAlign = CRiffBytes::Get16(pFormat + 12);
    const DWORD nAvgBytesPerSec = CRiffBytes::Get32(pFormat + 8);
    m_cbRefreshStep = nAvgBytesPerSec != 0 ? nAvgBytesPerSec : kRefreshBytesWithoutRate;

    HRESULT hr = BeginFile(pSink);
    if (FAILED(hr))
        return hr;
    NoteWritten(dwParts);
    FillHeader(m_Header.data(), 0, 0);
    hr = PutLeading(m_Header.data(), static_cast<ULONG>(m_Header.size()));
    if (FAILED(hr)) {
        m_pSink = nullptr;
        return hr;
    }
    m_cbAtRefresh = 0;
    m_msAtRefresh = m_pClock->NowMs();
    return S_OK;
}

void CWavFormat::FillHeader(BYTE *pHeader, ULONGLONG cbData, ULONGLONG cbAfter) {
    const ULONG cbFormat = static_cast<ULONG>(m_Format.size());
    BYTE *p = pHeader;
    p = CRiffBytes::PutId(p, "RIFF");
    p = CRiffBytes::Put32(p, CRiffBytes::Clamp32(m_Header.size() + cbData + cbAfter - 8));
    p = CRiffBytes::PutId(p, "WAVE");
    std::memset(p, 0, RoomAfterWave());
    p += RoomAfterWave();
    if (!m_HeaderChunks.empty()) {
        std::memcpy(p, m_HeaderChunks.data(), m_HeaderChunks.size());
        p += m_HeaderChunks.size();
    }
    p = CRiffBytes::PutId(p, "fmt ");
    p = CRiffBytes::Put32(p, cbFormat);
    std::memcpy(p, m_Format.data(), cbFormat);
    p += cbFormat;
    if (cbFormat & 1)
        *p++ = 0;
    p = CRiffBytes::PutId(p, "data");
    CRiffBytes::Put32(p, CRiffBytes::Clamp32(cbData));
}

HRESULT CWavFormat::WriteSizes(ULONGLONG cbData, ULONGLONG cbAfter, bool bReturn) {
    FillHeader(m_Header.data(), cbData, cbAfter);
    // Until the position is back at the end of the data, a failure anywhere
    // here leaves it unknown.
    m_bPositionLost = true;
    HRESULT hr = m_pSink->SeekTo(0);
    if (SUCCEEDED(hr))
        hr = m_pSink->PutBytes(m_Header.data(), static_cast<ULONG>(m_Header.size()));
    if (SUCCEEDED(hr) && bReturn) {
        hr = m_pSink->SeekTo(m_cbLead + m_cbData);
        if (SUCCEEDED(hr))
            m_bPositionLost = false;
    }
    return hr;
}

HRESULT CWavFormat::AfterWrite() {
    // The byte test first: it costs nothing, and the clock is read only once
    // a second of audio has come in.
    if (m_cbData - m_cbAtRefresh < m_cbRefreshStep)
        return S_OK;
    const ULONGLONG now = m_pClock->NowMs();
    if (now - m_msAtRefresh < kRefreshMinMs)
        return S_OK;
    m_cbAtRefresh = m_cbData;
    m_msAtRefresh = now;
    // While samples come, the sizes state whole frames: a write-behind block
    // may end inside one, and a reader of the file as it stands (after a
    // crash, say) must not take a torn frame for audio.
    const ULONGLONG cbWhole = m_nBlockAlign > 1 ? m_cbData - m_cbData % m_nBlockAlign : m_cbData;
    return WriteSizes(cbWhole, 0, true);
}

HRESULT CWavFormat::Rest() {
    if (!Begun())
        return S_OK;
    m_cbAtRefresh = m_cbData;
    m_msAtRefresh = m_pClock->NowMs();
    return WriteSizes(m_cbData, 0, true);
}

void CWavFormat::AddChunkWriter(std::unique_ptr<CRiffChunkWriter> pWriter) {
    m_Writers.push_back(std::move(pWriter));
}

ULONGLONG CWavFormat::RoomAfterData() const {
    const ULONGLONG cbLimit = 0xFFFFFFFFull + 8;
    const ULONGLONG cbUsed = HeaderBytes() + m_cbData;
    return cbUsed < cbLimit ? cbLimit - cbUsed : 0;
}

HRESULT CWavFormat::AppendChunks(ULONGLONG *pcbAppended) {
    *pcbAppended = 0;
    if (m_Writers.empty())
        return S_OK;
    const ULONGLONG cbRoom = RoomAfterData();
    // Every chunk starts at an even offset: data of odd length is followed
    // by one pad byte, which the data chunk's size does not count.
    const ULONGLONG cbPad = m_cbData & 1;
    std::vector<BYTE> chunks;
    DWORD dwParts = 0, dwInfoFields = 0;
    try {
        for (const auto &pWriter : m_Writers) {
            std::vector<BYTE> mine;
            CRiffChunkWriter::Written written;
            const HRESULT hr = pWriter->AfterData(m_cbData, &mine, &written);
            if (FAILED(hr))
                return hr;
            if (mine.empty() || cbPad + chunks.size() + mine.size() > cbRoom)
                continue;
            chunks.insert(chunks.end(), mine.begin(), mine.end());
            dwParts |= written.dwParts;
            dwInfoFields |= written.dwInfoFields;
        }
        if (chunks.empty())
            return S_OK;
        if (cbPad != 0)
            chunks.insert(chunks.begin(), 0);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = m_pSink->PutBytes(chunks.data(), static_cast<ULONG>(chunks.size()));
    if (FAILED(hr))
        return hr;
    *pcbAppended = chunks.size();
    NoteWritten(dwParts);
    NoteInfoFields(dwInfoFields);
    return S_OK;
}

void CWavFormat::DropPartialFrame() {
    // PCM data ends on a whole frame; the bytes of a partial last one are
    // cut off with the file's end.
    if (m_nBlockAlign <= 1 || CRiffBytes::Get16(m_Format.data()) != kTagPcm)
        return;
    const ULONG cbPartial = static_cast<ULONG>(m_cbData % m_nBlockAlign);
    if (cbPartial == 0)
        return;
    m_cbData -= cbPartial;
    m_bPositionLost = true;
}

HRESULT CWavFormat::CheckReconnection(const BYTE *pFormat, ULONG cbFormat) const {
    if (!Begun())
        return S_OK;
    if (pFormat != nullptr && cbFormat == m_Format.size() &&
        std::memcmp(pFormat, m_Format.data(), cbFormat) == 0)
        return S_OK;
    return E_INVALIDARG;
}

HRESULT CWavFormat::Finish() {
    if (!Begun())
        return S_OK;
    DropPartialFrame();
    HRESULT hr = ReturnToDataEnd();
    ULONGLONG cbAfter = 0;
    if (SUCCEEDED(hr)) {
        hr = AppendChunks(&cbAfter);
        if (FAILED(hr)) {
            // The sizes then describe the data alone, and the file ends there.
            cbAfter = 0;
            m_bPositionLost = true;
            if (SUCCEEDED(ReturnToDataEnd()))
                CutHere();
        }
    }
    // The end is set before the header changes, so no moment shows sizes
    // beyond what the file holds.
    HRESULT hrStep = CutHere();
    if (SUCCEEDED(hr))
        hr = hrStep;
    hrStep = WriteSizes(m_cbData, cbAfter, false);
    if (SUCCEEDED(hr))
        hr = hrStep;
    CloseFile();
    return hr;
}
