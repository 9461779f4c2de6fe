// CWaveInDevice: waveIn open, buffer ring, close.
#include "CWaveInDevice.h"

#include <new>

// Codes not listed here end as a general failure, so the caller still gets a failing HRESULT.
HRESULT CWaveInDevice::FromMmResult(MMRESULT result) {
    switch (result) {
    case MMSYSERR_NOERROR:
        return S_OK;
    case MMSYSERR_NOMEM:
        return E_OUTOFMEMORY;
    case MMSYSERR_BADDEVICEID:
    case MMSYSERR_NODRIVER:
        return HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST);
    case MMSYSERR_ALLOCATED:
        return HRESULT_FROM_WIN32(ERROR_BUSY);
    case WAVERR_BADFORMAT:
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    default:
        return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    }
}

// Closes what was open first, so a device can be reopened. Each failure after the event exists
// goes through Close and leaves nothing half open.
HRESULT CWaveInDevice::Open(UINT id, const WAVEFORMATEX &format, DWORD cbBuffer, int count) {
    Close();
    if (cbBuffer == 0 || count < 2)
        return E_INVALIDARG;
    // An auto-reset event: several returned buffers may show as one signal, so a reader must Peek
    // until it answers false.
    m_hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_hEvent == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    WAVEFORMATEX wfx = format;
    wfx.cbSize = 0;
    MMRESULT mr =
        waveInOpen(&m_hWaveIn, id, &wfx, reinterpret_cast<DWORD_PTR>(m_hEvent), 0, CALLBACK_EVENT);
    if (mr != MMSYSERR_NOERROR) {
        // Keeps Close from resetting a handle that was never opened.
        m_hWaveIn = nullptr;
        Close();
        return FromMmResult(mr);
    }
    m_pMemory.reset(new (std::nothrow) BYTE[static_cast<size_t>(cbBuffer) * count]);
    if (!m_pMemory) {
        Close();
        return E_OUTOFMEMORY;
    }
    // Sized once, before queuing: the driver keeps pointers to these headers, so the vector must
    // not reallocate while they are queued.
    m_Headers.assign(count, WAVEHDR());
    for (int i = 0; i < count; ++i) {
        WAVEHDR &h = m_Headers[i];
        // Each header gets its slice of one block: with 1000-byte buffers, number 3 starts at
        // 3000.
        h.lpData = reinterpret_cast<LPSTR>(m_pMemory.get() + static_cast<size_t>(cbBuffer) * i);
        h.dwBufferLength = cbBuffer;
        mr = waveInPrepareHeader(m_hWaveIn, &h, sizeof(h));
        if (mr == MMSYSERR_NOERROR)
            mr = waveInAddBuffer(m_hWaveIn, &h, sizeof(h));
        if (mr != MMSYSERR_NOERROR) {
            Close();
            return FromMmResult(mr);
        }
    }
    m_Next = 0;
    return S_OK;
}

HRESULT CWaveInDevice::Start() {
    if (m_hWaveIn == nullptr)
        return E_UNEXPECTED;
    return FromMmResult(waveInStart(m_hWaveIn));
}

bool CWaveInDevice::Peek(const BYTE **ppData, DWORD *pcb) const {
    if (m_Headers.empty())
        return false;
    const WAVEHDR &h = m_Headers[m_Next];
    if (!(h.dwFlags & WHDR_DONE))
        return false;
    *ppData = reinterpret_cast<const BYTE *>(h.lpData);
    *pcb = h.dwBytesRecorded;
    return true;
}

// Call only after Peek answered true. The done flag is cleared before queuing, so that Peek and
// AllReturned see the buffer as the driver's.
HRESULT CWaveInDevice::Requeue() {
    WAVEHDR &h = m_Headers[m_Next];
    h.dwFlags &= ~WHDR_DONE;
    h.dwBytesRecorded = 0;
    // With ten buffers, index 9 wraps to 0.
    m_Next = (m_Next + 1) % m_Headers.size();
    return FromMmResult(waveInAddBuffer(m_hWaveIn, &h, sizeof(h)));
}

bool CWaveInDevice::AllReturned() const {
    for (const WAVEHDR &h : m_Headers)
        if (!(h.dwFlags & WHDR_DONE))
            return false;
    // A closed device has no headers and answers false, not "all returned".
    return !m_Headers.empty();
}

void CWaveInDevice::Close() {
    if (m_hWaveIn != nullptr) {
        // Reset returns the queued buffers; only then may they be unprepared.
        waveInReset(m_hWaveIn);
        for (WAVEHDR &h : m_Headers)
            if (h.dwFlags & WHDR_PREPARED)
                waveInUnprepareHeader(m_hWaveIn, &h, sizeof(h));
        waveInClose(m_hWaveIn);
        m_hWaveIn = nullptr;
    }
    // Headers and memory go only after the device is closed, since the driver points into both.
    m_Headers.clear();
    m_pMemory.reset();
    if (m_hEvent != nullptr) {
        CloseHandle(m_hEvent);
        m_hEvent = nullptr;
    }
}
