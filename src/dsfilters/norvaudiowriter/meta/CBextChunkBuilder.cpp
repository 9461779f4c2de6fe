// Builds the broadcast audio extension chunk ("bext", version 1) that WAV and
// RF64 output carry in front of "fmt ".
#include "dsfilters/norvaudiowriter/meta/CBextChunkBuilder.h"

#include <mmreg.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "common/audio/CBaseCommonAudioComments.h"

namespace {

const ULONGLONG kTicksPerSecond = 10000000; // FILETIME and REFERENCE_TIME units
const ULONGLONG kTicksPerDay = 86400 * kTicksPerSecond;

// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT (xxxxxxxx-0000-0010-8000-00AA00389B71)
// share this tail; the first DWORD is the format tag.
const BYTE kSubformatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void PutLE16(BYTE *p, WORD value) {
    p[0] = static_cast<BYTE>(value);
    p[1] = static_cast<BYTE>(value >> 8);
}

void PutLE32(BYTE *p, DWORD value) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<BYTE>(value >> (8 * i));
}

WORD GetLE16(const BYTE *p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

DWORD GetLE32(const BYTE *p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// Writes text into a field of cbRoom bytes, zero-filled behind it. True when
// every character went in as it is.
bool PutAscii(BYTE *p, size_t cbRoom, const std::wstring &text) {
    bool exact = true;
    size_t at = 0;
    for (size_t i = 0; i < text.size(); i++) {
        const wchar_t c = text[i];
        if (at == cbRoom) {
            exact = false;
            break;
        }
        const bool printable = (c >= 0x20 && c < 0x7F) || c == L'\t' || c == L'\r' || c == L'\n';
        if (!printable) {
            exact = false;
            // A surrogate pair is one character, so one '?'.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] < 0xE000)
                i++;
        }
        p[at++] = printable ? static_cast<BYTE>(c) : '?';
    }
    return exact;
}

// value in exactly `digits` decimal digits, the largest such number when it
// does not fit.
void PutDigits(BYTE *p, unsigned value, int digits) {
    unsigned limit = 1;
    for (int i = 0; i < digits; i++)
        limit *= 10;
    if (value >= limit)
        value = limit - 1;
    for (int i = digits - 1; i >= 0; i--) {
        p[i] = static_cast<BYTE>('0' + value % 10);
        value /= 10;
    }
}

HRESULT LastError() {
    const DWORD error = GetLastError();
    return error == NO_ERROR ? E_INVALIDARG : HRESULT_FROM_WIN32(error);
}

HRESULT ToTicks(const SYSTEMTIME &st, ULONGLONG *pTicks) {
    FILETIME ft;
    SetLastError(NO_ERROR);
    if (!SystemTimeToFileTime(&st, &ft))
        return LastError();
    *pTicks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return S_OK;
}

// The origin of the instant `ticks` (FILETIME units on the local clock).
HRESULT OriginAt(ULONGLONG ticks, DWORD nSamplesPerSec, CBextChunkBuilder::Origin *pOrigin) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME st;
    SetLastError(NO_ERROR);
    if (!FileTimeToSystemTime(&ft, &st))
        return LastError();
    // FILETIME counts from midnight of 1601-01-01, so whole days end at
    // midnight.
    const ULONGLONG sinceMidnight = ticks % kTicksPerDay;
    // Under 2^40 ticks in a day: whole seconds times the rate, then the rest,
    // so no product passes 64 bits for any 32-bit rate.
    const ULONGLONG seconds = sinceMidnight / kTicksPerSecond;
    const ULONGLONG rest = sinceMidnight % kTicksPerSecond;
    pOrigin->ullTimeReference = seconds * nSamplesPerSec + rest * nSamplesPerSec / kTicksPerSecond;
    pOrigin->wYear = st.wYear;
    pOrigin->wMonth = st.wMonth;
    pOrigin->wDay = st.wDay;
    pOrigin->wHour = st.wHour;
    pOrigin->wMinute = st.wMinute;
    pOrigin->wSecond = st.wSecond;
    return S_OK;
}

} // namespace

HRESULT CBextChunkBuilder::OriginFromClock(const SYSTEMTIME &stLocalNow,
                                           LONGLONG rtFirstSampleFromNow, DWORD nSamplesPerSec,
                                           Origin *pOrigin) {
    if (pOrigin == nullptr)
        return E_POINTER;
    if (nSamplesPerSec == 0)
        return E_INVALIDARG;
    ULONGLONG ticks = 0;
    HRESULT hr = ToTicks(stLocalNow, &ticks);
    if (FAILED(hr))
        return hr;
    if (rtFirstSampleFromNow < 0 && static_cast<ULONGLONG>(-(rtFirstSampleFromNow + 1)) >= ticks)
        return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER); // before 1601
    ticks += static_cast<ULONGLONG>(rtFirstSampleFromNow);
    return OriginAt(ticks, nSamplesPerSec, pOrigin);
}

HRESULT CBextChunkBuilder::OriginFromTimeReference(WORD wYear, WORD wMonth, WORD wDay,
                                                   ULONGLONG ullSamplesSinceMidnight,
                                                   DWORD nSamplesPerSec, Origin *pOrigin) {
    if (pOrigin == nullptr)
        return E_POINTER;
    if (nSamplesPerSec == 0)
        return E_INVALIDARG;
    SYSTEMTIME st = {};
    st.wYear = wYear;
    st.wMonth = wMonth;
    st.wDay = wDay;
    ULONGLONG ticks = 0;
    HRESULT hr = ToTicks(st, &ticks);
    if (FAILED(hr))
        return hr;
    const ULONGLONG days = ullSamplesSinceMidnight / nSamplesPerSec / 86400;
    const ULONGLONG inDay = ullSamplesSinceMidnight - days * 86400 * nSamplesPerSec;
    ticks += days * kTicksPerDay;
    // inDay / rate is under a day: the product stays under 2^64 when the
    // whole seconds are split off first.
    ticks += inDay / nSamplesPerSec * kTicksPerSecond +
             inDay % nSamplesPerSec * kTicksPerSecond / nSamplesPerSec;
    hr = OriginAt(ticks, nSamplesPerSec, pOrigin);
    if (FAILED(hr))
        return hr;
    // The date moved forward by whole days; the count within the day is the
    // application's own, not one rounded through the clock.
    pOrigin->ullTimeReference = inDay;
    return S_OK;
}

HRESULT CBextChunkBuilder::CodingHistoryFor(const WAVEFORMATEX *pwfx, ULONG cbFormat,
                                            std::string *pHistory) {
    if (pwfx == nullptr || pHistory == nullptr)
        return E_POINTER;
    if (cbFormat < 16)
        return E_INVALIDARG;
    const BYTE *p = reinterpret_cast<const BYTE *>(pwfx);
    WORD tag = GetLE16(p);
    const WORD channels = GetLE16(p + 2);
    const DWORD rate = GetLE32(p + 4);
    WORD bits = GetLE16(p + 14);
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // cbSize at 16, valid bits at 18, mask at 20, subformat at 24.
        if (cbFormat < 40)
            return E_INVALIDARG;
        if (std::memcmp(p + 28, kSubformatTail, sizeof(kSubformatTail)) != 0) {
            pHistory->clear();
            return S_FALSE;
        }
        const DWORD subTag = GetLE32(p + 24);
        tag = subTag <= 0xFFFF ? static_cast<WORD>(subTag) : 0;
        const WORD validBits = GetLE16(p + 18);
        if (validBits != 0 && validBits <= bits)
            bits = validBits;
    }
    if (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT) {
        pHistory->clear();
        return S_FALSE;
    }
    // The coding history's mode names for one and two channels; a stream of
    // more channels is written as "multitrack".
    const char *pszMode = channels == 1 ? "mono" : channels == 2 ? "stereo" : "multitrack";
    char line[128];
    snprintf(line, sizeof(line), "A=PCM,F=%lu,W=%u,M=%s,T=KA Audio Writer%s\r\n",
             static_cast<unsigned long>(rate), static_cast<unsigned>(bits), pszMode,
             tag == WAVE_FORMAT_IEEE_FLOAT ? "; IEEE float" : "");
    try {
        pHistory->assign(line);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CBextChunkBuilder::ReadComments(CBaseCommonAudioComments *pStore, Fields *pFields) {
    if (pStore == nullptr || pFields == nullptr)
        return E_POINTER;
    struct Source {
        const char *pszKey;
        std::wstring *pText;
    };
    const Source sources[] = {
        {"comment", &pFields->description},
        {"originator", &pFields->originator},
        {"originator_reference", &pFields->originatorReference},
    };
    for (const Source &source : sources) {
        std::wstring text;
        const HRESULT hr = pStore->ReadComment(source.pszKey, nullptr, &text);
        if (hr == E_OUTOFMEMORY)
            return hr;
        try {
            // E_INVALIDARG or E_FAIL: the store has no such comment.
            source.pText->assign(SUCCEEDED(hr) ? text : std::wstring());
        } catch (const std::bad_alloc &) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT CBextChunkBuilder::Build(const Fields &fields, std::vector<BYTE> *pChunk, bool *pbLossy) {
    if (pbLossy != nullptr)
        *pbLossy = false;
    if (pChunk == nullptr)
        return E_POINTER;
    const size_t cbHistory = fields.codingHistory.size();
    // An odd history gets its terminating zero inside the chunk (see header).
    const size_t cbBody = kFixedSize + cbHistory + (cbHistory & 1);
    if (cbBody > 0x7FFFFFFF)
        return E_INVALIDARG;
    try {
        std::vector<BYTE> chunk(8 + cbBody, 0);
        BYTE *p = chunk.data();
        std::memcpy(p, "bext", 4);
        PutLE32(p + 4, static_cast<DWORD>(cbBody));
        BYTE *body = p + 8;
        bool exact = PutAscii(body, 256, fields.description);
        exact = PutAscii(body + 256, 32, fields.originator) && exact;
        exact = PutAscii(body + 288, 32, fields.originatorReference) && exact;
        const Origin &o = fields.origin;
        BYTE *date = body + 320;
        PutDigits(date, o.wYear, 4);
        date[4] = '-';
        PutDigits(date + 5, o.wMonth, 2);
        date[7] = '-';
        PutDigits(date + 8, o.wDay, 2);
        BYTE *time = body + 330;
        PutDigits(time, o.wHour, 2);
        time[2] = ':';
        PutDigits(time + 3, o.wMinute, 2);
        time[5] = ':';
        PutDigits(time + 6, o.wSecond, 2);
        PutLE32(body + 338, static_cast<DWORD>(o.ullTimeReference));
        PutLE32(body + 342, static_cast<DWORD>(o.ullTimeReference >> 32));
        PutLE16(body + 346, 1);
        // UMID (348..411) and the reserved bytes (412..601) stay zero.
        if (cbHistory != 0)
            std::memcpy(body + kFixedSize, fields.codingHistory.data(), cbHistory);
        pChunk->swap(chunk);
        if (pbLossy != nullptr)
            *pbLossy = !exact;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
