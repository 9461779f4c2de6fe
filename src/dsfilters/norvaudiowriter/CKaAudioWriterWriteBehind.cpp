// CKaAudioWriter: IKaAudioWriterWriteBehind, the write-behind settings and
// what the output's queue shows.
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

namespace {

// Each limit is itself still accepted: 600000 ms is ten minutes, 256u * 1024 * 1024 is 268435456
// bytes, 3600 s is one hour.
constexpr DWORD kMaxBoundMs = 600000;
constexpr DWORD kMaxBoundBytes = 256u * 1024 * 1024;
constexpr DWORD kMaxFlushSeconds = 3600;

} // namespace

// The session copies the stored options when it opens an output, so a file already being written
// keeps its old settings and a change takes effect at the next open or file switch.
STDMETHODIMP CKaAudioWriter::SetWriteBehind(DWORD dwBoundMs, DWORD dwBoundBytes, DWORD dwOverflow,
                                            DWORD dwFlushSeconds) {
    if (dwOverflow != KAWRITER_OVERFLOW_BLOCK && dwOverflow != KAWRITER_OVERFLOW_DROP)
        return E_INVALIDARG;
    // Zero passes for all three values. A value over its limit is refused, not clamped, and the
    // earlier settings stay in force.
    if (dwBoundMs > kMaxBoundMs || dwBoundBytes > kMaxBoundBytes ||
        dwFlushSeconds > kMaxFlushSeconds)
        return E_INVALIDARG;
    CKaWriteBehind::Options options;
    options.boundMs = dwBoundMs;
    options.boundBytes = dwBoundBytes;
    options.overflow = dwOverflow;
    options.flushSeconds = dwFlushSeconds;
    m_Session.SetWriteBehind(options);
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetWriteBehind(DWORD *pdwBoundMs, DWORD *pdwBoundBytes,
                                            DWORD *pdwOverflow, DWORD *pdwFlushSeconds) {
    if (!pdwBoundMs || !pdwBoundBytes || !pdwOverflow || !pdwFlushSeconds)
        return E_POINTER;
    // One copy taken under the session's state lock, so the four values come from the same
    // SetWriteBehind call; an output opened earlier may still run with others.
    const CKaWriteBehind::Options options = m_Session.WriteBehind();
    *pdwBoundMs = options.boundMs;
    *pdwBoundBytes = options.boundBytes;
    *pdwOverflow = options.overflow;
    *pdwFlushSeconds = options.flushSeconds;
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetWriteBehindStats(LONGLONG *pcbQueued, LONGLONG *pcbHighWater,
                                                 DWORD *pdwHighWaterMs, DWORD *pdwDrops,
                                                 LONGLONG *pllDroppedMs) {
    if (!pcbQueued || !pcbHighWater || !pdwHighWaterMs || !pdwDrops || !pllDroppedMs)
        return E_POINTER;
    // Does not take the stream lock, so a Receive in progress cannot hold it up.
    const CKaWriteBehind::Stats stats = m_Session.WriteBehindStats();
    *pcbQueued = stats.cbQueued;
    *pcbHighWater = stats.cbHighWater;
    *pdwHighWaterMs = stats.msHighWater;
    *pdwDrops = stats.drops;
    *pllDroppedMs = stats.msDropped;
    return S_OK;
}
