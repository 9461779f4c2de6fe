// CKaAudioWriterPageModel: reading the page's values from a writer filter and
// applying the changed ones, with refusals put into words.
#include "dsfilters/norvaudiowriter/CKaAudioWriterPageModel.h"

#include "dsfilters/norvaudiowriter/formats/CKaFormatRegistry.h"

#include <mmreg.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <new>
#include <vector>

namespace {

// Large enough for any comment a person types into the page.
constexpr DWORD kCommentBuffer = 4096;
// The bound a first tick of write-behind offers, as the recorder's default.
constexpr DWORD kFirstBoundMs = 10000;

// Releases an interface pointer and nulls it through the reference, so a repeated call, or a call
// on an interface that was not obtained, does nothing. Detach relies on this when Attach gives up
// halfway.
template <class T> void SafeRelease(T *&p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Converts ANSI text to UTF-16 in two passes: the first call measures, the second fills. The
// length -1 makes both counts include the terminator, so "title" measures 6 and is cut back to 5
// characters at the end.
std::wstring Widen(const char *psz) {
    int cch = MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
    // A count of 0 is a failed conversion and 1 is the terminator alone. Both give empty text, so
    // the caller cannot tell them apart.
    if (cch <= 1)
        return std::wstring();
    std::wstring text(static_cast<size_t>(cch), L'\0');
    MultiByteToWideChar(CP_ACP, 0, psz, -1, &text[0], cch);
    text.resize(static_cast<size_t>(cch - 1));
    return text;
}

// The reverse of Widen, with the same two passes. Characters outside the system's ANSI code page
// do not survive it, so WriteComment comes here only when the filter has no Unicode comment
// interface.
std::string Narrow(const std::wstring &text) {
    int cb = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 1)
        return std::string();
    std::string out(static_cast<size_t>(cb), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], cb, nullptr, nullptr);
    out.resize(static_cast<size_t>(cb - 1));
    return out;
}

// Decimal text of a signed 32-bit value, with blanks around it allowed.
bool ParseLong(const std::wstring &text, LONG *pValue) {
    const wchar_t *p = text.c_str();
    while (*p == L' ')
        ++p;
    if (*p == L'\0')
        return false;
    wchar_t *pEnd = nullptr;
    // wcstoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look out of range.
    errno = 0;
    // Parsing in 64 bits lets the range test see values a LONG cannot hold: "3000000000" parses
    // here and is then refused as greater than 2147483647.
    long long value = std::wcstoll(p, &pEnd, 10);
    while (*pEnd == L' ')
        ++pEnd;
    // Nothing but blanks may follow the number: "128000 " passes, while "128k" stops at the k and
    // fails. Text without digits leaves pEnd at its start and fails the same way. *pValue is not
    // written on a refusal.
    if (*pEnd != L'\0' || errno != 0 || value < LONG_MIN || value > LONG_MAX)
        return false;
    *pValue = static_cast<LONG>(value);
    return true;
}

// The sample format of the pin's connection, when it is 16-bit PCM.
bool ConnectedPcm(IUnknown *pFilter, DWORD *pRate, DWORD *pChannels) {
    IBaseFilter *pBase = nullptr;
    if (FAILED(pFilter->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&pBase))))
        return false;
    bool found = false;
    IEnumPins *pEnum = nullptr;
    if (SUCCEEDED(pBase->EnumPins(&pEnum))) {
        IPin *pPin = nullptr;
        // Only the first pin is looked at. Next answers S_FALSE, itself a success code, when there
        // is no pin, so the test is for S_OK exactly.
        if (pEnum->Next(1, &pPin, nullptr) == S_OK) {
            AM_MEDIA_TYPE mt = {};
            if (SUCCEEDED(pPin->ConnectionMediaType(&mt))) {
                // A PCM format block may end before cbSize, the last WORD of WAVEFORMATEX. The
                // least size accepted is therefore 18 - 2 = 16 bytes, which still covers
                // wBitsPerSample.
                if (mt.cbFormat >= sizeof(WAVEFORMATEX) - sizeof(WORD) && mt.pbFormat) {
                    const WAVEFORMATEX *pWfx = reinterpret_cast<const WAVEFORMATEX *>(mt.pbFormat);
                    if (pWfx->wFormatTag == WAVE_FORMAT_PCM && pWfx->wBitsPerSample == 16) {
                        *pRate = pWfx->nSamplesPerSec;
                        *pChannels = pWfx->nChannels;
                        found = true;
                    }
                }
                // ConnectionMediaType fills a media type whose format block and pUnk belong to the
                // caller, so both are let go whether or not the format matched.
                if (mt.pbFormat)
                    CoTaskMemFree(mt.pbFormat);
                if (mt.pUnk)
                    mt.pUnk->Release();
            }
            pPin->Release();
        }
        pEnum->Release();
    }
    pBase->Release();
    return found;
}

// The file sink may answer a bare failure code; the system's own reason,
// found by opening the file the way the filter's trial open does, reads
// better. The trial open has already created the file when it could.
HRESULT WhyNotWritable(const std::wstring &name, HRESULT hrFilter) {
    // OPEN_EXISTING keeps this probe from creating or truncating anything; it is made for its
    // error code alone.
    HANDLE hFile = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    // The file opens for writing after all, so the system has no better reason to offer and the
    // filter's own code stands.
    if (hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(hFile);
        return hrFilter;
    }
    const DWORD error = GetLastError();
    // A file that does not exist is what the filter failed to create.
    if (error == ERROR_FILE_NOT_FOUND || error == 0)
        return hrFilter;
    // Access denied, error 5, becomes 0x80070005. Error 0 has to be filtered out before this
    // point, because HRESULT_FROM_WIN32(0) is S_OK and would turn the refusal into a success.
    return HRESULT_FROM_WIN32(error);
}

// Puts the line break before a line rather than after it, so one refusal gives a message without a
// break and several give one line each.
void AddLine(std::wstring *pMessage, const std::wstring &line) {
    if (!pMessage->empty())
        *pMessage += L"\r\n";
    *pMessage += line;
}

} // namespace

int CKaAudioWriterPageModel::FormatCount() {
    return static_cast<int>(CKaFormatRegistry::Count());
}

// The index must lie from 0 to FormatCount() - 1. Nothing is checked here, and the cast turns a
// negative index into a huge one. The page uses the same index for its combo box entries.
const GUID &CKaAudioWriterPageModel::FormatAt(int index) {
    return *CKaFormatRegistry::At(static_cast<size_t>(index)).pId;
}

const wchar_t *CKaAudioWriterPageModel::FormatLabelAt(int index) {
    return CKaFormatRegistry::At(static_cast<size_t>(index)).pszLabel;
}

// Indexed by PageComment, so the order must follow the enum: PageComment_Year is 3 and picks
// "year". The page's table of comment controls runs in the same order.
const char *const CKaAudioWriterPageModel::kCommentKeys[PageComment_Count] = {
    "title", "artist", "album", "year", "comment", "track", "genre",
};

// Collects the interfaces one after another, stopping at the first that is refused. The model ends
// up either wholly attached or wholly detached, and whatever it held before is given up even when
// the new filter is refused.
HRESULT CKaAudioWriterPageModel::Attach(IUnknown *pFilter) {
    Detach();
    if (!pFilter)
        return E_POINTER;
    HRESULT hr = pFilter->QueryInterface(IID_IKaAudioWriter, reinterpret_cast<void **>(&m_pWriter));
    if (SUCCEEDED(hr))
        hr = pFilter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&m_pSink));
    if (SUCCEEDED(hr))
        hr = pFilter->QueryInterface(IID_IDSFCommonAudioComments,
                                     reinterpret_cast<void **>(&m_pComments));
    if (SUCCEEDED(hr))
        hr = pFilter->QueryInterface(IID_IDSFCommonAudioSettings,
                                     reinterpret_cast<void **>(&m_pSettings));
    if (SUCCEEDED(hr))
        hr = pFilter->QueryInterface(IID_IKaAudioWriterWriteBehind,
                                     reinterpret_cast<void **>(&m_pWriteBehind));
    if (FAILED(hr)) {
        // m_pWriter is obtained first and is what Attached() tests. Without this cleanup a filter
        // that lacks a later interface would leave the model looking attached.
        Detach();
        return hr;
    }
    // The one interface a filter may lack. A null m_pMetadata sends the comments through the ANSI
    // interface and leaves HasMetadata false.
    if (FAILED(pFilter->QueryInterface(IID_IKaAudioWriterMetadata,
                                       reinterpret_cast<void **>(&m_pMetadata))))
        m_pMetadata = nullptr;
    m_pFilter = pFilter;
    // The plain IUnknown gets a reference of its own, since ApplySettings later queries it for the
    // connected pin's format.
    m_pFilter->AddRef();
    return S_OK;
}

void CKaAudioWriterPageModel::Detach() {
    SafeRelease(m_pWriteBehind);
    SafeRelease(m_pMetadata);
    SafeRelease(m_pSettings);
    SafeRelease(m_pComments);
    SafeRelease(m_pSink);
    SafeRelease(m_pWriter);
    SafeRelease(m_pFilter);
}

const wchar_t *CKaAudioWriterPageModel::FormatName(REFGUID format) {
    const CKaFormatRow *pRow = CKaFormatRegistry::Find(format);
    return pRow != nullptr ? pRow->pszLabel : L"an unknown format";
}

// Fetches one comment, as UTF-16 where the filter offers it and otherwise as ANSI text that is
// widened. The value is taken only on S_OK; any other answer leaves it empty.
HRESULT CKaAudioWriterPageModel::ReadComment(int index, std::wstring *pValue) const {
    pValue->clear();
    HRESULT hr;
    if (m_pMetadata) {
        std::vector<WCHAR> buffer(kCommentBuffer, L'\0');
        std::wstring key = Widen(kCommentKeys[index]);
        hr = m_pMetadata->GetCommentW(key.c_str(), buffer.data(), kCommentBuffer);
        if (hr == S_OK)
            *pValue = buffer.data();
    } else {
        std::vector<char> buffer(kCommentBuffer, '\0');
        hr = m_pComments->GetComment(kCommentKeys[index], buffer.data(), kCommentBuffer);
        if (hr == S_OK)
            *pValue = Widen(buffer.data());
    }
    // A key the store does not hold (or an empty store) reads as empty text.
    return (hr == E_INVALIDARG || hr == E_FAIL) ? S_OK : hr;
}

HRESULT CKaAudioWriterPageModel::WriteComment(int index, const std::wstring &value) const {
    if (m_pMetadata)
        return m_pMetadata->SetCommentW(Widen(kCommentKeys[index]).c_str(), value.c_str());
    return m_pComments->SetComment(kCommentKeys[index], Narrow(value).c_str());
}

// Builds the values in a local object and copies it out at the end, so a failure on the way leaves
// *pFields as it was. Apply calls this too, to learn what has changed.
HRESULT CKaAudioWriterPageModel::Read(CKaAudioWriterPageFields *pFields) const {
    if (!pFields)
        return E_POINTER;
    if (!Attached())
        return E_UNEXPECTED;
    try {
        CKaAudioWriterPageFields fields;
        HRESULT hr = m_pWriter->GetOutputFormat(&fields.Format);
        if (FAILED(hr))
            return hr;
        LPOLESTR pszName = nullptr;
        hr = m_pSink->GetCurFile(&pszName, nullptr);
        if (FAILED(hr))
            return hr;
        // GetCurFile allocates the name with the COM task allocator, and the caller frees it. With
        // no name, FileName stays empty.
        if (pszName) {
            fields.FileName = pszName;
            CoTaskMemFree(pszName);
        }
        for (int i = 0; i < PageComment_Count; ++i) {
            hr = ReadComment(i, &fields.Comments[i]);
            if (FAILED(hr))
                return hr;
        }
        // Both start at 0, which is what the page shows if the call stores nothing in them. The
        // null arguments are settings the page does not edit.
        LONG bitRate = 0;
        LONG vbrMode = 0;
        m_pSettings->GetAllSettings(nullptr, nullptr, nullptr, nullptr, nullptr, &bitRate, nullptr,
                                    &vbrMode, nullptr, nullptr);
        fields.BitRate = std::to_wstring(bitRate);
        fields.VbrMode = vbrMode;
        if (m_pMetadata) {
            hr = m_pMetadata->GetMetadataFlags(&fields.MetadataFlags);
            if (FAILED(hr))
                return hr;
            fields.HasMetadata = true;
        }
        DWORD boundMs = 0, boundBytes = 0, overflow = 0, flushSeconds = 0;
        hr = m_pWriteBehind->GetWriteBehind(&boundMs, &boundBytes, &overflow, &flushSeconds);
        if (FAILED(hr))
            return hr;
        // The filter expresses "off" as a bound of 0 ms. The page still needs a length to show, so
        // 0 is replaced by the default of 10000 ms and appears as "10" beside an unticked box.
        fields.WriteBehind = boundMs != 0;
        fields.WriteBehindSeconds = SecondsText(boundMs != 0 ? boundMs : kFirstBoundMs);
        fields.Overflow = overflow;
        fields.FlushSeconds = std::to_wstring(flushSeconds);
        *pFields = fields;
        return S_OK;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

// Prints whole seconds and then the milliseconds padded to three digits, with trailing zeros
// removed. 2500 gives "2" and ".500", hence "2.5"; 50 gives ".050", hence "0.05". ParseSeconds
// turns the result back into the same number.
std::wstring CKaAudioWriterPageModel::SecondsText(DWORD ms) {
    std::wstring text = std::to_wstring(ms / 1000);
    DWORD fraction = ms % 1000;
    if (fraction != 0) {
        wchar_t sz[8];
        swprintf(sz, 8, L".%03lu", static_cast<unsigned long>(fraction));
        std::wstring digits = sz;
        // The loop needs no check for an empty string: the fraction is not 0, so some digit other
        // than zero stops it.
        while (digits.back() == L'0')
            digits.pop_back();
        text += digits;
    }
    return text;
}

// Works in integers throughout, so no rounding occurs. "2.5" becomes 2, then 2000, then 2000 + 5 *
// 100 = 2500. A comma serves as well as a point, and ".5" and "5." are both accepted; a lone "."
// has no digits and is refused.
bool CKaAudioWriterPageModel::ParseSeconds(const std::wstring &text, DWORD *pMs) {
    const wchar_t *p = text.c_str();
    while (*p == L' ')
        ++p;
    unsigned long long ms = 0;
    int digits = 0;
    while (*p >= L'0' && *p <= L'9') {
        ms = ms * 10 + static_cast<unsigned long long>(*p++ - L'0');
        // Testing at each digit keeps ms within 32 bits before the next step, so neither the
        // multiplication by 10 nor the later one by 1000 can overflow 64 bits, however long the
        // text is.
        if (ms > 0xFFFFFFFFull)
            return false;
        ++digits;
    }
    ms *= 1000;
    if (*p == L'.' || *p == L',') {
        ++p;
        // The weight of the next decimal place in milliseconds: 100, 10, 1, then 0. A fourth
        // decimal place is refused even when it is a zero, as in "0.1250".
        unsigned long long scale = 100;
        while (*p >= L'0' && *p <= L'9') {
            if (scale == 0)
                return false; // finer than a millisecond
            ms += scale * static_cast<unsigned long long>(*p++ - L'0');
            scale /= 10;
            ++digits;
        }
    }
    while (*p == L' ')
        ++p;
    // The range is tested again because the value is now in milliseconds: "4294967.295" is exactly
    // the largest DWORD and passes, "4294967.296" does not.
    if (*p != L'\0' || digits == 0 || ms > 0xFFFFFFFFull)
        return false;
    *pMs = static_cast<DWORD>(ms);
    return true;
}

// Gives the code in hexadecimal, followed by the system's text where there is one. Codes the
// system does not know come out as the number alone.
std::wstring CKaAudioWriterPageModel::DescribeHResult(HRESULT hr) {
    wchar_t szCode[16];
    swprintf(szCode, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    std::wstring text = szCode;
    LPWSTR pszSystem = nullptr;
    // FORMAT_MESSAGE_IGNORE_INSERTS is needed because no arguments are passed for placeholders
    // such as %1 in a system text. The buffer is allocated by the call and has to be released with
    // LocalFree.
    DWORD cch = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&pszSystem), 0, nullptr);
    if (cch > 0 && pszSystem) {
        std::wstring system(pszSystem, cch);
        // System texts usually end in a period and a line break. Both go, since Apply and its
        // helpers place this text inside sentences and add their own punctuation.
        while (!system.empty() && (system.back() == L'\n' || system.back() == L'\r' ||
                                   system.back() == L' ' || system.back() == L'.'))
            system.pop_back();
        if (!system.empty())
            text += L": " + system;
    }
    if (pszSystem)
        LocalFree(pszSystem);
    return text;
}

// Checks the texts first and then hands over all four values in one call, so a bad length or flush
// interval changes nothing in the filter. Each refusal adds one line to *pMessage.
HRESULT CKaAudioWriterPageModel::ApplyWriteBehind(const CKaAudioWriterPageFields &wanted,
                                                  std::wstring *pMessage) const {
    DWORD boundMs = 0, boundBytes = 0, overflow = 0, flushSeconds = 0;
    // Read for boundBytes, which the page does not edit: SetWriteBehind takes the values as a set,
    // so the filter's own figure has to be passed back.
    HRESULT hr = m_pWriteBehind->GetWriteBehind(&boundMs, &boundBytes, &overflow, &flushSeconds);
    if (FAILED(hr))
        return hr;
    const wchar_t kNotChanged[] = L"The write-behind settings were not changed: ";
    DWORD wantedMs = 0;
    // While the box is unticked, wantedMs stays 0, which turns the queue off, and the text in the
    // length field is not even parsed.
    if (wanted.WriteBehind) {
        if (!ParseSeconds(wanted.WriteBehindSeconds, &wantedMs)) {
            AddLine(pMessage, kNotChanged + (L"the queue's length \"" + wanted.WriteBehindSeconds +
                                             L"\" is not a number of seconds."));
            return E_INVALIDARG;
        }
        // "0" and "0.000" parse well but would silently switch write-behind off although the box
        // is ticked, so they are refused with a hint.
        if (wantedMs == 0) {
            AddLine(pMessage, kNotChanged + std::wstring(L"a queue of 0 seconds is no queue; "
                                                         L"untick write-behind to turn it off."));
            return E_INVALIDARG;
        }
    }
    LONG flush = 0;
    // The interval is checked even with write-behind unticked, because it is sent in either case.
    // ParseLong accepts a sign, hence the separate test for negative numbers.
    if (!ParseLong(wanted.FlushSeconds, &flush) || flush < 0) {
        AddLine(pMessage, kNotChanged + (L"the flush interval \"" + wanted.FlushSeconds +
                                         L"\" is not a whole number of seconds (0: never)."));
        return E_INVALIDARG;
    }
    hr = m_pWriteBehind->SetWriteBehind(wantedMs, boundBytes, wanted.Overflow,
                                        static_cast<DWORD>(flush));
    if (FAILED(hr)) {
        std::wstring why = hr == E_INVALIDARG
                               ? L"the filter takes a queue of at most 600 seconds and a flush "
                                 L"interval of at most 3600 seconds"
                               : L"the filter refused them (" + DescribeHResult(hr) + L")";
        AddLine(pMessage, kNotChanged + why + L".");
    }
    return hr;
}

// Changes two values of a set that is stored as a whole: reads the set, replaces the bit rate and
// VBR mode, and writes everything back. The variables named by number are carried through
// unchanged.
HRESULT CKaAudioWriterPageModel::ApplySettings(LONG bitRate, LONG vbrMode,
                                               std::wstring *pMessage) const {
    DWORD rate = 0, channels = 0, bits = 0, value4 = 0, value5 = 0, value7 = 0, value9 = 0,
          value10 = 0;
    LONG oldRate = 0, oldVbr = 0;
    m_pSettings->GetAllSettings(&rate, &channels, &bits, &value4, &value5, &oldRate, &value7,
                                &oldVbr, &value9, &value10);
    // The settings are stored as one set with the sample format. A store
    // that holds no valid set yet takes the connection's format, or the
    // format a new connection would replace anyway.
    if (m_pSettings->ValidateSettings() != S_OK) {
        if (!ConnectedPcm(m_pFilter, &rate, &channels)) {
            rate = 44100;
            channels = 2;
        }
        // ConnectedPcm reports a format only when it is 16-bit, and the fallback is 16-bit too, so
        // this holds for both branches.
        bits = 16;
    }
    HRESULT hr = m_pSettings->SetAllSettings(&rate, &channels, &bits, &value4, &value5, &bitRate,
                                             &value7, &vbrMode, &value9, &value10);
    if (FAILED(hr)) {
        std::wstring why;
        if (hr == E_INVALIDARG)
            why = L"the encoder takes 16-bit mono or stereo PCM only, and the stored sample "
                  L"format is not that";
        else
            why = L"the Windows Media encoder refused them (" + DescribeHResult(hr) + L")";
        AddLine(pMessage, L"The bit rate and VBR mode were not changed: " + why + L".");
    }
    return hr;
}

// Compares the wanted values with a fresh Read, not with what the page showed earlier, and sends
// the differences. One refusal does not stop the rest: each group is tried, *pMessage gathers a
// line per refusal and the first failure is returned. A second call after a partial success sends
// just what still differs.
HRESULT CKaAudioWriterPageModel::Apply(const CKaAudioWriterPageFields &wanted,
                                       std::wstring *pMessage) const {
    if (!pMessage)
        return E_POINTER;
    pMessage->clear();
    if (!Attached())
        return E_UNEXPECTED;
    try {
        CKaAudioWriterPageFields current;
        HRESULT hr = Read(&current);
        if (FAILED(hr))
            return hr;
        HRESULT hrFirst = S_OK;
        // Keeps the first failure and ignores later ones, so hr can be reused for each step
        // without losing the code to return.
        auto note = [&hrFirst](HRESULT h) {
            if (FAILED(h) && SUCCEEDED(hrFirst))
                hrFirst = h;
        };

        // GUID_NULL means the page had no known format to offer, so it is not taken as a request
        // to change anything.
        if (!IsEqualGUID(wanted.Format, current.Format) && !IsEqualGUID(wanted.Format, GUID_NULL)) {
            hr = m_pWriter->SetOutputFormat(wanted.Format);
            if (FAILED(hr)) {
                // The filter answers E_FAIL both while a file is open and for
                // a format it does not know; the byte count tells them apart.
                LONGLONG llBytes = 0;
                m_pWriter->GetBytesWritten(&llBytes);
                std::wstring why =
                    llBytes > 0 ? L"the filter is writing a file; the format can change only "
                                  L"after the file is finished (Finalize) and before the next "
                                  L"one starts"
                                : L"this filter does not accept it (" + DescribeHResult(hr) + L")";
                AddLine(pMessage, std::wstring(L"The output format was not changed to ") +
                                      FormatName(wanted.Format) + L": " + why + L".");
                // A refused format must not leave the filter on another one.
                if (!IsEqualGUID(current.Format, GUID_NULL))
                    m_pWriter->SetOutputFormat(current.Format);
            }
            note(hr);
        }

        if (wanted.FileName != current.FileName) {
            if (wanted.FileName.empty()) {
                hr = E_INVALIDARG;
                AddLine(pMessage, L"The file name was not changed: the filter needs a name, "
                                  L"and an empty one cannot replace it.");
            } else {
                // The wanted and current names are compared as exact text, so a mere difference in
                // case counts as a change and is sent to the sink.
                hr = m_pSink->SetFileName(wanted.FileName.c_str(), nullptr);
                if (FAILED(hr)) {
                    // Asked before the old name is put back, while the refused name is still the
                    // last one the filter tried.
                    hr = WhyNotWritable(wanted.FileName, hr);
                    AddLine(pMessage, L"The file \"" + wanted.FileName + L"\" cannot be written: " +
                                          DescribeHResult(hr) + L".");
                    // The filter has dropped its name; keep the old one.
                    if (!current.FileName.empty())
                        m_pSink->SetFileName(current.FileName.c_str(), nullptr);
                }
            }
            note(hr);
        }

        for (int i = 0; i < PageComment_Count; ++i) {
            if (wanted.Comments[i] == current.Comments[i])
                continue;
            hr = WriteComment(i, wanted.Comments[i]);
            if (FAILED(hr))
                AddLine(pMessage, std::wstring(L"The comment \"") + Widen(kCommentKeys[i]) +
                                      L"\" was not stored: " + DescribeHResult(hr) + L".");
            note(hr);
        }

        // Both tests are needed: the filter must have the options now, and the wanted values must
        // have been read from a filter that had them, or their flags mean nothing.
        if (m_pMetadata && wanted.HasMetadata && wanted.MetadataFlags != current.MetadataFlags) {
            hr = m_pMetadata->SetMetadataFlags(wanted.MetadataFlags);
            if (FAILED(hr))
                AddLine(pMessage,
                        L"The tag options were not changed: " + DescribeHResult(hr) + L".");
            note(hr);
        }

        // The bound counts only while write-behind is ticked.
        if (wanted.WriteBehind != current.WriteBehind || wanted.Overflow != current.Overflow ||
            wanted.FlushSeconds != current.FlushSeconds ||
            (wanted.WriteBehind && wanted.WriteBehindSeconds != current.WriteBehindSeconds)) {
            // The texts are compared as typed, so "10.0" against "10" counts as a change and sends
            // the same 10000 ms again.
            hr = ApplyWriteBehind(wanted, pMessage);
            note(hr);
        }

        // The two values travel together, so a bit rate that is not a number also holds back a
        // changed VBR mode.
        if (wanted.BitRate != current.BitRate || wanted.VbrMode != current.VbrMode) {
            LONG bitRate = 0;
            if (!ParseLong(wanted.BitRate, &bitRate)) {
                hr = E_INVALIDARG;
                AddLine(pMessage, L"The bit rate \"" + wanted.BitRate +
                                      L"\" is not a whole number of bits per second.");
            } else {
                hr = ApplySettings(bitRate, wanted.VbrMode, pMessage);
            }
            note(hr);
        }
        return hrFirst;
    } catch (const std::bad_alloc &) {
        // Changes handed to the filter before memory ran out stay in force; nothing is rolled
        // back.
        return E_OUTOFMEMORY;
    }
}
