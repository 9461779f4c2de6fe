// CKaWriteBehind: starting and stopping an output's writer thread, and the
// sinks it writes the format and the file through.
#include "dsfilters/norvaudiowriter/CKaWriteBehind.h"

#include "NorvAudioWriter.h"
#include "common/fileio/CDPFileIO32.h"
#include "dsfilters/norvaudiowriter/formats/CBaseOutputFormat.h"

#include <algorithm>

namespace {

constexpr ULONGLONG kBytesPerSecondWithoutRate = 1024 * 1024;
constexpr ULONGLONG kMaxRingBytes = 256ull * 1024 * 1024;

bool IsPcm(const WAVEFORMAT &wave) {
    // Silence is all zero bytes (0x80 for 8-bit) only for linear PCM and
    // float; WAVE_FORMAT_EXTENSIBLE connections carry one of those here.
    return wave.wFormatTag == WAVE_FORMAT_PCM || wave.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
           wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
}

} // namespace

CKaWriteBehind::CKaWriteBehind() = default;

CKaWriteBehind::~CKaWriteBehind() {
    // The writer thread calls back into this object, so it must have ended before any member is
    // destroyed.
    Stop();
}

HRESULT CKaWriteBehind::Start(CBaseOutputFormat *pFormat, const Options &options,
                              const WAVEFORMAT &wave, std::function<void()> published) {
    const bool bRate = wave.nAvgBytesPerSec != 0 && wave.nBlockAlign != 0;
    ULONGLONG cbBound;
    if (bRate) {
        // The product is formed in 64 bits, since 30000 ms at 176400 bytes per second already
        // passes 32. The bound is then cut to whole blocks: 333 ms at that rate with 4-byte blocks
        // gives 58741, cut to 58740. A bound shorter than one block is raised to one block.
        cbBound = static_cast<ULONGLONG>(options.boundMs) * wave.nAvgBytesPerSec / 1000;
        cbBound -= cbBound % wave.nBlockAlign;
        cbBound = std::max<ULONGLONG>(cbBound, wave.nBlockAlign);
    } else {
        cbBound = options.boundBytes != 0
                      ? options.boundBytes
                      : static_cast<ULONGLONG>(options.boundMs) * kBytesPerSecondWithoutRate / 1000;
    }
    if (cbBound == 0 || cbBound > kMaxRingBytes)
        return E_INVALIDARG;

    CWriteBehindQueue::Settings settings;
    settings.cbBound = static_cast<ULONG>(cbBound);
    settings.overflow = options.overflow == KAWRITER_OVERFLOW_DROP ? CWriteBehindQueue::Drop
                                                                   : CWriteBehindQueue::Block;
    // For the silence byte below, 8-bit stereo has a block of 2 bytes for 2 channels and gets
    // 0x80, while 16-bit stereo has 4 bytes for 2 channels and gets 0.
    settings.fillSilence = IsPcm(wave);
    // Unsigned 8-bit PCM (one byte per sample) is silent at 0x80.
    settings.silenceByte =
        wave.wFormatTag == WAVE_FORMAT_PCM && wave.nBlockAlign == wave.nChannels ? 0x80 : 0;
    settings.flushEveryMs = options.flushSeconds * 1000;
    settings.byteRate = bRate ? wave.nAvgBytesPerSec : 0;
    // Blocks end on 64 KiB of the file where its sample bytes go in as they
    // come: the page cache then takes whole pages, whatever the header's length.
    settings.alignWrites = pFormat->NextSampleOffset(&settings.dataStart);
    // WriteBehind uses these members on the writer thread, which may run as soon as the queue
    // starts, so they are set before that.
    m_pFormat = pFormat;
    m_Published = std::move(published);
    m_ByteRate = settings.byteRate;
    const HRESULT hr = m_Queue.Start(this, settings);
    if (FAILED(hr))
        m_pFormat = nullptr;
    return hr;
}

HRESULT CKaWriteBehind::Rest() {
    if (!m_Queue.Running())
        return S_OK;
    CBaseOutputFormat *pFormat = m_pFormat;
    return m_Queue.RunAfterQueued([pFormat]() { return pFormat->Rest(); });
}

HRESULT CKaWriteBehind::Stop() {
    if (!m_Queue.Running())
        return S_OK;
    // The format pointer is cleared only after the queue has stopped, because writes still queued
    // go through it.
    const HRESULT hr = m_Queue.Stop();
    m_pFormat = nullptr;
    return hr;
}

DWORD CKaWriteBehind::Milliseconds(ULONGLONG cb) const {
    // For example, 88200 bytes at 176400 bytes per second last 500 ms. A result too large for a
    // DWORD is held at MAXDWORD.
    return m_ByteRate != 0
               ? static_cast<DWORD>(std::min<ULONGLONG>(cb * 1000 / m_ByteRate, MAXDWORD))
               : 0;
}

CKaWriteBehind::Stats CKaWriteBehind::GetStats() const {
    // Stop leaves m_ByteRate alone, so the high-water mark of a finished output still converts to
    // milliseconds.
    const CWriteBehindQueue::Counters counters = m_Queue.GetCounters();
    Stats stats;
    stats.cbQueued = counters.bytesQueued;
    stats.cbHighWater = counters.highWater;
    stats.msHighWater = Milliseconds(counters.highWater);
    stats.drops = counters.drops;
    stats.msDropped = static_cast<LONGLONG>(counters.droppedMs);
    return stats;
}

// --- CBaseWriteBehindSink (writer thread) -----------------------------------

HRESULT CKaWriteBehind::WriteBehind(const BYTE *pData, ULONG cb, bool *pSizesRefreshed) {
    // SeekTo sets m_bSought only while m_bInWrite is set. Both are set afresh around each write,
    // so a seek made while the format begins or rests does not count as a size refresh.
    m_bInWrite = true;
    m_bSought = false;
    const HRESULT hr = m_pFormat->Write(pData, cb);
    m_bInWrite = false;
    *pSizesRefreshed = SUCCEEDED(hr) && m_bSought;
    // The callback runs after a failed write too.
    if (m_Published)
        m_Published();
    return hr;
}

HRESULT CKaWriteBehind::FlushToDevice() {
    return m_pFile->FlushToDevice();
}

// --- CBaseByteSink -------------------------------------------------------------

HRESULT CKaWriteBehind::PutBytes(const void *pData, ULONG count) {
    return m_pFile->PutBytes(pData, count);
}

HRESULT CKaWriteBehind::SeekTo(ULONGLONG position) {
    if (m_bInWrite)
        m_bSought = true;
    return m_pFile->SeekTo(position);
}

HRESULT CKaWriteBehind::TruncateHere() {
    return m_pFile->TruncateHere();
}

void CKaWriteBehind::CloseOutput() {
    m_pFile->CloseOutput();
}

DWORD CKaWriteBehind::LastSinkError() const {
    return m_pFile->LastSinkError();
}
