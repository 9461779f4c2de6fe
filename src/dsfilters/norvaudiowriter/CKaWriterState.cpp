// CKaWriterState: capture, apply, and the stream layout of the writer's state.
#include "dsfilters/norvaudiowriter/CKaWriterState.h"

#include "NorvAudioWriter.h"
#include "common/audio/CAnsiText.h"

#include <strmif.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// The first letter goes into the lowest byte, so PutU32 writes the letters in reading order: NAME
// is 0x454D414E and is stored as 4E 41 4D 45. The casts to BYTE keep a negative char from
// spreading its sign over the higher bytes.
constexpr UINT32 FourCC(char a, char b, char c, char d) {
    return static_cast<UINT32>(static_cast<BYTE>(a)) |
           static_cast<UINT32>(static_cast<BYTE>(b)) << 8 |
           static_cast<UINT32>(static_cast<BYTE>(c)) << 16 |
           static_cast<UINT32>(static_cast<BYTE>(d)) << 24;
}

constexpr UINT32 kMagic = FourCC('K', 'A', 'W', 'S');
constexpr UINT32 kTagName = FourCC('N', 'A', 'M', 'E');
constexpr UINT32 kTagFormat = FourCC('F', 'R', 'M', 'T');
constexpr UINT32 kTagMode = FourCC('M', 'O', 'D', 'E');
constexpr UINT32 kTagSettings = FourCC('S', 'E', 'T', 'S');
constexpr UINT32 kTagComment = FourCC('C', 'M', 'N', 'T');
constexpr UINT32 kTagCommentWide = FourCC('C', 'M', 'T', 'W');
constexpr UINT32 kTagMetadata = FourCC('M', 'E', 'T', 'A');
constexpr UINT32 kTagWriteBehind = FourCC('W', 'B', 'H', 'D');

// The comments store cuts what it copies out, so a text is read again into
// a larger buffer until it fits. A text that does not fit the last one could
// not be saved in any case: it is longer than the records may be.
constexpr DWORD kFirstTextBuffer = 256;
constexpr DWORD kLastTextBuffer = CKaWriterState::kMaxRecordBytes;
// Size of each read of a stream's records.
constexpr size_t kReadPieceBytes = 64 * 1024;

// Writes the lowest byte first whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
void PutU32(std::vector<BYTE> *p, UINT32 v) {
    for (int i = 0; i < 4; ++i)
        p->push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Reads byte by byte, so p needs no alignment; the caller must have checked that four bytes are
// there.
UINT32 GetU32(const BYTE *p) {
    return static_cast<UINT32>(p[0]) | static_cast<UINT32>(p[1]) << 8 |
           static_cast<UINT32>(p[2]) << 16 | static_cast<UINT32>(p[3]) << 24;
}

// A record is its tag, the length of its data, and the data. The length leaves out the 8 bytes of
// tag and length, and no padding follows, so the next record may begin at an odd offset.
void PutRecord(std::vector<BYTE> *p, UINT32 tag, const void *pData, size_t cb) {
    PutU32(p, tag);
    PutU32(p, static_cast<UINT32>(cb));
    const BYTE *pb = static_cast<const BYTE *>(pData);
    p->insert(p->end(), pb, pb + cb);
}

// Writes 16 bytes, 4 + 2 + 2 + 8, with the three numeric fields lowest byte first. GetGuid reads
// the same layout, and ParseRecords takes no other length for the format record.
void PutGuid(std::vector<BYTE> *p, const GUID &g) {
    PutU32(p, g.Data1);
    p->push_back(static_cast<BYTE>(g.Data2));
    p->push_back(static_cast<BYTE>(g.Data2 >> 8));
    p->push_back(static_cast<BYTE>(g.Data3));
    p->push_back(static_cast<BYTE>(g.Data3 >> 8));
    p->insert(p->end(), g.Data4, g.Data4 + 8);
}

GUID GetGuid(const BYTE *p) {
    GUID g;
    g.Data1 = GetU32(p);
    g.Data2 = static_cast<USHORT>(p[4] | p[5] << 8);
    g.Data3 = static_cast<USHORT>(p[6] | p[7] << 8);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

// The pointer is cleared first, so after a failed query there is nothing for SafeRelease to
// release.
template <class T> HRESULT Query(IUnknown *pUnk, REFIID riid, T **pp) {
    *pp = nullptr;
    return pUnk->QueryInterface(riid, reinterpret_cast<void **>(pp));
}

template <class T> void SafeRelease(T *&p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Entry i of the comments store, whole.
HRESULT ReadCommentAt(IDSFCommonAudioComments *pComments, DWORD i, std::string *pKey,
                      std::string *pValue) {
    // Both texts are read again with doubled buffers until key and value fit in the same round;
    // one long value therefore makes the key be read again as well.
    for (DWORD cb = kFirstTextBuffer; cb <= kLastTextBuffer; cb *= 2) {
        std::vector<char> key(cb, '\0');
        std::vector<char> value(cb, '\0');
        HRESULT hr = pComments->GetCommentAt(i, key.data(), cb, value.data(), cb);
        if (FAILED(hr))
            return hr;
        const size_t cchKey = std::strlen(key.data());
        const size_t cchValue = std::strlen(value.data());
        // A text that fills its buffer cannot be told from one that was cut, so it counts as not
        // fitting. With 256 characters of room, a text of 254 is taken, while one of 255 is read
        // again with 512.
        if (cchKey + 1 < cb && cchValue + 1 < cb) {
            pKey->assign(key.data(), cchKey);
            pValue->assign(value.data(), cchValue);
            return S_OK;
        }
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
}

// The UTF-16 form of a comment, whole.
HRESULT ReadWideComment(IKaAudioWriterMetadata *pMetadata, const std::wstring &key,
                        std::wstring *pValue) {
    for (DWORD cch = kFirstTextBuffer; cch <= kLastTextBuffer; cch *= 2) {
        std::vector<WCHAR> value(cch, L'\0');
        HRESULT hr = pMetadata->GetCommentW(key.c_str(), value.data(), cch);
        if (FAILED(hr))
            return hr;
        const size_t cchValue = wcslen(value.data());
        // The same test as in ReadCommentAt: a text that just fills the buffer may have been cut.
        if (cchValue + 1 < cch) {
            pValue->assign(value.data(), cchValue);
            return S_OK;
        }
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
}

} // namespace

// The first four interfaces are required, and the first one missing decides the result. The
// metadata and write-behind interfaces are optional: without them the pointer stays null and the
// result is unaffected, so users must test those two before a call. Whatever was obtained before a
// failure is released by the destructor.
HRESULT CKaWriterState::Interfaces::Query(IUnknown *pFilter) {
    HRESULT hr = ::Query(pFilter, IID_IKaAudioWriter, &pWriter);
    if (SUCCEEDED(hr))
        hr = ::Query(pFilter, IID_IFileSinkFilter2, &pSink);
    if (SUCCEEDED(hr))
        hr = ::Query(pFilter, IID_IDSFCommonAudioSettings, &pSettings);
    if (SUCCEEDED(hr))
        hr = ::Query(pFilter, IID_IDSFCommonAudioComments, &pComments);
    if (FAILED(::Query(pFilter, IID_IKaAudioWriterMetadata, &pMetadata)))
        pMetadata = nullptr;
    if (FAILED(::Query(pFilter, IID_IKaAudioWriterWriteBehind, &pWriteBehind)))
        pWriteBehind = nullptr;
    return hr;
}

CKaWriterState::Interfaces::~Interfaces() {
    SafeRelease(pWriteBehind);
    SafeRelease(pMetadata);
    SafeRelease(pComments);
    SafeRelease(pSettings);
    SafeRelease(pSink);
    SafeRelease(pWriter);
}

// ParseRecords checks loaded values with this, so a state read from a stream never holds
// write-behind values beyond these limits.
bool CKaWriterState::WriteBehindInRange() const {
    return WriteBehindMs <= kMaxWriteBehindMs && WriteBehindBytes <= kMaxWriteBehindBytes &&
           WriteBehindOverflow <= kMaxWriteBehindOverflow &&
           WriteBehindFlushSeconds <= kMaxFlushSeconds;
}

// Gathers everything into a local state and moves it into this object only when every required
// step has succeeded. After a failure this object still holds what it held before, which ApplyTo
// relies on when it captures.
HRESULT CKaWriterState::Capture(IUnknown *pFilter) {
    if (!pFilter)
        return E_POINTER;
    Interfaces f;
    HRESULT hr = f.Query(pFilter);
    try {
        CKaWriterState state;
        if (SUCCEEDED(hr))
            hr = f.pWriter->GetOutputFormat(&state.Format);
        LPOLESTR pszName = nullptr;
        if (SUCCEEDED(hr))
            hr = f.pSink->GetCurFile(&pszName, nullptr);
        // A filter without a file name may give a null pointer; FileName then stays empty, which
        // Give takes as "leave the name alone".
        if (SUCCEEDED(hr) && pszName)
            state.FileName = pszName;
        CoTaskMemFree(pszName);
        if (SUCCEEDED(hr))
            hr = f.pSink->GetMode(&state.FileMode);
        if (SUCCEEDED(hr)) {
            // Slots 5 and 7 are signed in the interface but kept as DWORD. The casts carry the
            // bits over unchanged, so a negative value comes back the same when Give casts the
            // other way.
            DWORD *s = state.Settings;
            hr = f.pSettings->GetAllSettings(&s[0], &s[1], &s[2], &s[3], &s[4],
                                             reinterpret_cast<LONG *>(&s[5]), &s[6],
                                             reinterpret_cast<LONG *>(&s[7]), &s[8], &s[9]);
        }
        DWORD cComments = 0;
        if (SUCCEEDED(hr))
            hr = f.pComments->GetCommentCount(&cComments);
        for (DWORD i = 0; SUCCEEDED(hr) && i < cComments; ++i) {
            Comment c;
            hr = ReadCommentAt(f.pComments, i, &c.Key, &c.Value);
            // A value given as UTF-16 may hold characters that its narrow
            // form has lost: then its exact characters are kept as well.
            std::wstring wide;
            // The wide form is kept only when it differs from the widened narrow form. If a
            // character came back as "?" in the narrow value, the two differ and both are kept. A
            // failed wide read is no error: the comment then has its narrow value only.
            if (SUCCEEDED(hr) && f.pMetadata &&
                SUCCEEDED(ReadWideComment(f.pMetadata, CAnsiText::ToWide(c.Key), &wide)) &&
                wide != CAnsiText::ToWide(c.Value)) {
                c.WideValue = std::move(wide);
                c.HasWide = true;
            }
            if (SUCCEEDED(hr))
                state.Comments.push_back(std::move(c));
        }
        // Metadata counts only when both the flags and the language could be read. If either call
        // fails, HasMetadata stays false, Capture still succeeds, and Serialize and Give pass over
        // the flags.
        if (SUCCEEDED(hr) && f.pMetadata &&
            SUCCEEDED(f.pMetadata->GetMetadataFlags(&state.MetadataFlags)) &&
            SUCCEEDED(f.pMetadata->GetCommentLanguage(state.Language))) {
            state.Language[3] = '\0';
            state.HasMetadata = true;
        }
        // Unlike the metadata, a write-behind interface that is present but fails to answer fails
        // the whole capture.
        if (SUCCEEDED(hr) && f.pWriteBehind)
            hr = f.pWriteBehind->GetWriteBehind(&state.WriteBehindMs, &state.WriteBehindBytes,
                                                &state.WriteBehindOverflow,
                                                &state.WriteBehindFlushSeconds);
        if (SUCCEEDED(hr))
            *this = std::move(state);
    } catch (const std::bad_alloc &) {
        hr = E_OUTOFMEMORY;
    }
    return hr;
}

// Captures the filter's present state first, both to set only what differs and to have something
// to go back to. If that capture fails, nothing has been changed yet.
HRESULT CKaWriterState::ApplyTo(IUnknown *pFilter) const {
    if (!pFilter)
        return E_POINTER;
    CKaWriterState before;
    HRESULT hr = before.Capture(pFilter);
    if (FAILED(hr))
        return hr;
    hr = Give(pFilter, before);
    if (FAILED(hr)) {
        // What the filter took goes back, so a refused state changes nothing.
        CKaWriterState now;
        // The filter is captured again because Give may have stopped at any step; comparing with
        // the new capture sends back just the values that were changed. The result of going back
        // is dropped, and the caller gets the error of the first refusal.
        if (SUCCEEDED(now.Capture(pFilter)))
            before.Give(pFilter, now);
    }
    return hr;
}

// Sets only the values that differ from current, which must describe the filter as it is now: a
// stale one would make a needed change be skipped. Each step runs only while hr is a success, so
// the first refusal ends the work and leaves the earlier steps in place for ApplyTo to undo.
HRESULT CKaWriterState::Give(IUnknown *pFilter, const CKaWriterState &current) const {
    Interfaces f;
    HRESULT hr = f.Query(pFilter);

    // The order makes a refusal undoable: the values that ApplyTo can put
    // back come first, and the two it cannot (settings never set before, a
    // name where there was none) come last, where only the file name's
    // trial open can still refuse after the settings were taken.
    if (SUCCEEDED(hr) && !IsEqualGUID(Format, current.Format)) {
        hr = f.pWriter->SetOutputFormat(Format);
        // GUID_NULL is what a refused format leaves: SetOutputFormat answers
        // E_FAIL for it and still ends in that state.
        if (hr == E_FAIL && IsEqualGUID(Format, GUID_NULL)) {
            // E_FAIL alone does not show that the format was cleared, so the filter is asked. Only
            // a format that now reads back as GUID_NULL turns the failure into success.
            GUID now = {};
            f.pWriter->GetOutputFormat(&now);
            if (IsEqualGUID(now, GUID_NULL))
                hr = S_OK;
        }
    }
    if (SUCCEEDED(hr) && FileMode != current.FileMode)
        hr = f.pSink->SetMode(FileMode);
    // A state without metadata, or a filter without the interface, leaves flags and language as
    // they are. Otherwise both are set even if just one differs.
    if (SUCCEEDED(hr) && HasMetadata && f.pMetadata &&
        (MetadataFlags != current.MetadataFlags ||
         std::memcmp(Language, current.Language, sizeof(Language)) != 0)) {
        hr = f.pMetadata->SetMetadataFlags(MetadataFlags);
        if (SUCCEEDED(hr))
            hr = f.pMetadata->SetCommentLanguage(Language);
    }
    // The four values go in one call, so a change in one sends all of them.
    if (SUCCEEDED(hr) && f.pWriteBehind &&
        (WriteBehindMs != current.WriteBehindMs || WriteBehindBytes != current.WriteBehindBytes ||
         WriteBehindOverflow != current.WriteBehindOverflow ||
         WriteBehindFlushSeconds != current.WriteBehindFlushSeconds))
        hr = f.pWriteBehind->SetWriteBehind(WriteBehindMs, WriteBehindBytes, WriteBehindOverflow,
                                            WriteBehindFlushSeconds);

    // In WMA mode the filter hands the settings to the Windows Media sink
    // as well; a sink that cannot use them now must not stop the rest from
    // loading, as long as the store took them. A state that never had
    // settings (sample rate 0) leaves them alone.
    const DWORD *s = Settings;
    if (SUCCEEDED(hr) && Settings[0] != 0 &&
        std::memcmp(Settings, current.Settings, sizeof(Settings)) != 0) {
        HRESULT hrSet = f.pSettings->SetAllSettings(
            &s[0], &s[1], &s[2], &s[3], &s[4], reinterpret_cast<const LONG *>(&s[5]), &s[6],
            reinterpret_cast<const LONG *>(&s[7]), &s[8], &s[9]);
        // The zeros matter if the read-back fails: Settings[0] is not 0 here, so an untouched
        // buffer cannot match, and the failure of SetAllSettings is then reported.
        DWORD stored[10] = {};
        f.pSettings->GetAllSettings(&stored[0], &stored[1], &stored[2], &stored[3], &stored[4],
                                    reinterpret_cast<LONG *>(&stored[5]), &stored[6],
                                    reinterpret_cast<LONG *>(&stored[7]), &stored[8], &stored[9]);
        if (FAILED(hrSet) && std::memcmp(stored, Settings, sizeof(stored)) != 0)
            hr = hrSet;
    }

    // A state saved without a name leaves the current name: the file sink
    // cannot forget a name, and a host that named the file before loading a
    // state saved unnamed keeps its own.
    if (SUCCEEDED(hr) && !FileName.empty() && FileName != current.FileName)
        hr = f.pSink->SetFileName(FileName.c_str(), nullptr);

    // The list is replaced as a whole: cleared, then filled in saved order. An empty saved list
    // therefore removes the filter's comments.
    if (SUCCEEDED(hr) && Comments != current.Comments) {
        hr = f.pComments->ClearComments();
        for (size_t i = 0; SUCCEEDED(hr) && i < Comments.size(); ++i) {
            const Comment &c = Comments[i];
            // The exact characters are used where the filter can take them. Without the metadata
            // interface the narrow value is set instead, so the comment is not lost.
            if (c.HasWide && f.pMetadata) {
                // An exception leaving here would also leave ApplyTo and skip its undo, so running
                // out of memory becomes an error code.
                try {
                    hr = f.pMetadata->SetCommentW(CAnsiText::ToWide(c.Key).c_str(),
                                                  c.WideValue.c_str());
                } catch (const std::bad_alloc &) {
                    hr = E_OUTOFMEMORY;
                }
            } else {
                hr = f.pComments->SetComment(c.Key.c_str(), c.Value.c_str());
            }
        }
    }

    return hr;
}

// The records are built in a buffer of their own because the header in front holds their total
// size. The caller's vector is cleared only once that size has passed the limit, so a state that
// is too large leaves it as it was.
HRESULT CKaWriterState::Serialize(std::vector<BYTE> *pBytes) const {
    if (!pBytes)
        return E_POINTER;
    try {
        std::vector<BYTE> records;
        // The name is stored without a terminating zero and its length counts bytes: 8 characters
        // make 16. An unnamed state writes an empty record, which ParseRecords reads back as an
        // empty name.
        PutRecord(&records, kTagName, FileName.data(), FileName.size() * sizeof(wchar_t));
        std::vector<BYTE> format;
        PutGuid(&format, Format);
        PutRecord(&records, kTagFormat, format.data(), format.size());
        std::vector<BYTE> mode;
        PutU32(&mode, FileMode);
        PutRecord(&records, kTagMode, mode.data(), mode.size());
        std::vector<BYTE> settings;
        // Ten values of 4 bytes make the 40 bytes that ParseRecords insists on. A change in their
        // number or order would make saved states unreadable or misread.
        for (DWORD v : Settings)
            PutU32(&settings, v);
        PutRecord(&records, kTagSettings, settings.data(), settings.size());
        for (const Comment &entry : Comments) {
            std::vector<BYTE> comment;
            // Each text follows its own length. A key of 5 bytes with a value of 3 makes 4 + 5 + 4
            // + 3 = 16 bytes of data.
            PutU32(&comment, static_cast<UINT32>(entry.Key.size()));
            comment.insert(comment.end(), entry.Key.begin(), entry.Key.end());
            PutU32(&comment, static_cast<UINT32>(entry.Value.size()));
            comment.insert(comment.end(), entry.Value.begin(), entry.Value.end());
            PutRecord(&records, kTagComment, comment.data(), comment.size());
            // This record carries no key. It belongs to the comment record directly before it, so
            // nothing may be written between the two.
            if (entry.HasWide)
                PutRecord(&records, kTagCommentWide, entry.WideValue.data(),
                          entry.WideValue.size() * sizeof(wchar_t));
        }
        if (HasMetadata) {
            std::vector<BYTE> meta;
            // Four bytes of flags and four of language, the last of them the terminating zero,
            // make the fixed 8 bytes of this record.
            PutU32(&meta, MetadataFlags);
            meta.insert(meta.end(), Language, Language + 4);
            PutRecord(&records, kTagMetadata, meta.data(), meta.size());
        }
        // Left out while off, so a filter that never used write-behind saves
        // what earlier builds saved.
        if (WriteBehindMs != 0 || WriteBehindBytes != 0 || WriteBehindOverflow != 0 ||
            WriteBehindFlushSeconds != 0) {
            std::vector<BYTE> wb;
            for (DWORD v :
                 {WriteBehindMs, WriteBehindBytes, WriteBehindOverflow, WriteBehindFlushSeconds})
                PutU32(&wb, v);
            PutRecord(&records, kTagWriteBehind, wb.data(), wb.size());
        }
        // Read refuses more than the same limit, so a state that could not be loaded again is not
        // saved.
        if (records.size() > kMaxRecordBytes)
            return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
        pBytes->clear();
        PutU32(pBytes, kMagic);
        PutU32(pBytes, kVersion);
        PutU32(pBytes, static_cast<UINT32>(records.size()));
        pBytes->insert(pBytes->end(), records.begin(), records.end());
        return S_OK;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

// Walks the records into a local state, so damage found anywhere leaves this object unchanged.
// Records may come in any order, except that a wide comment must follow its narrow one. A missing
// record leaves its default, and a repeated one replaces the earlier, while repeated comment
// records add up.
HRESULT CKaWriterState::ParseRecords(const BYTE *p, size_t cb) {
    try {
        CKaWriterState state;
        bool bFormat = false;
        size_t pos = 0;
        while (pos < cb) {
            // pos is below cb here, so the difference cannot wrap; fewer than 8 bytes cannot hold
            // a tag and a length.
            if (cb - pos < 8)
                return kDamaged;
            const UINT32 tag = GetU32(p + pos);
            const UINT32 len = GetU32(p + pos + 4);
            pos += 8;
            // The length is compared with what is left instead of being added to pos, where a huge
            // value such as 0xFFFFFFF0 could wrap in 32 bits and seem to fit.
            if (len > cb - pos)
                return kDamaged;
            const BYTE *r = p + pos;
            // pos moves on before the record is looked at, so a tag the switch does not know is
            // skipped whole.
            pos += len;
            switch (tag) {
            case kTagName:
                if (len % sizeof(wchar_t) != 0)
                    return kDamaged;
                state.FileName.assign(reinterpret_cast<const wchar_t *>(r), len / sizeof(wchar_t));
                // SetFileName gets the name as a zero-terminated string, so an inner zero would
                // silently name another file.
                if (state.FileName.find(L'\0') != std::wstring::npos)
                    return kDamaged;
                break;
            case kTagFormat:
                if (len != 16)
                    return kDamaged;
                state.Format = GetGuid(r);
                bFormat = true;
                break;
            case kTagMode:
                if (len != 4)
                    return kDamaged;
                state.FileMode = GetU32(r);
                break;
            case kTagSettings:
                if (len != 40)
                    return kDamaged;
                for (int i = 0; i < 10; ++i)
                    state.Settings[i] = GetU32(r + 4 * i);
                break;
            case kTagComment: {
                if (len < 4)
                    return kDamaged;
                const UINT32 cchKey = GetU32(r);
                // The key must leave 4 bytes for the length of the value, and the first test keeps
                // the second subtraction from wrapping. With len 16 and a key of 5, 7 bytes
                // remain, which is enough, and the value must then be exactly 16 - 8 - 5 = 3
                // bytes.
                if (cchKey > len - 4 || len - 4 - cchKey < 4)
                    return kDamaged;
                const UINT32 cchValue = GetU32(r + 4 + cchKey);
                if (cchValue != len - 8 - cchKey)
                    return kDamaged;
                Comment c;
                c.Key.assign(reinterpret_cast<const char *>(r + 4), cchKey);
                c.Value.assign(reinterpret_cast<const char *>(r + 8 + cchKey), cchValue);
                // The store's texts are zero-terminated: an inner zero would cut them.
                if (c.Key.find('\0') != std::string::npos ||
                    c.Value.find('\0') != std::string::npos)
                    return kDamaged;
                state.Comments.push_back(std::move(c));
                break;
            }
            case kTagCommentWide: {
                // The exact characters of the comment just read, once.
                if (state.Comments.empty() || state.Comments.back().HasWide ||
                    len % sizeof(wchar_t) != 0)
                    return kDamaged;
                Comment &c = state.Comments.back();
                // An empty wide value is accepted: the string gets size 0 and no bytes are copied.
                c.WideValue.resize(len / sizeof(wchar_t));
                std::memcpy(&c.WideValue[0], r, len);
                if (c.WideValue.find(L'\0') != std::wstring::npos)
                    return kDamaged;
                c.HasWide = true;
                break;
            }
            case kTagMetadata:
                if (len != 8)
                    return kDamaged;
                state.HasMetadata = true;
                state.MetadataFlags = GetU32(r);
                std::memcpy(state.Language, r + 4, 4);
                // The stream may lack the terminator, and Language is handed on as a string, so it
                // is set here as Capture does.
                state.Language[3] = '\0';
                break;
            case kTagWriteBehind:
                if (len != 16)
                    return kDamaged;
                // The offsets follow the order in which Serialize writes the four values.
                state.WriteBehindMs = GetU32(r);
                state.WriteBehindBytes = GetU32(r + 4);
                state.WriteBehindOverflow = GetU32(r + 8);
                state.WriteBehindFlushSeconds = GetU32(r + 12);
                if (!state.WriteBehindInRange())
                    return kDamaged;
                break;
            default:
                break; // a record of a later build of the same version
            }
        }
        // The format is the one record a state cannot do without, so a stream with no records at
        // all ends here as well.
        if (!bFormat)
            return kDamaged;
        *this = std::move(state);
        return S_OK;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

// Checks the header, then reads just the bytes it announces, leaving the stream directly behind
// the state. A stream that ends early gives kTruncated and wrong content gives kDamaged; a failed
// read returns the stream's own error.
HRESULT CKaWriterState::Read(IStream *pStream) {
    if (!pStream)
        return E_POINTER;
    BYTE header[kHeaderBytes];
    ULONG cbRead = 0;
    HRESULT hr = pStream->Read(header, kHeaderBytes, &cbRead);
    if (FAILED(hr))
        return hr;
    // A stream may report success and still deliver fewer bytes at its end, so the count is tested
    // as well as the result.
    if (cbRead < kHeaderBytes)
        return kTruncated;
    // The mark is tested before the version, so data of another kind is reported as damaged and
    // not as a later version.
    if (GetU32(header) != kMagic)
        return kDamaged;
    const UINT32 version = GetU32(header + 4);
    if (version == 0)
        return kDamaged;
    if (version > kVersion)
        return kLaterVersion;
    const UINT32 cbRecords = GetU32(header + 8);
    // Serialize never writes more than this, so a larger size can only come from damage.
    if (cbRecords > kMaxRecordBytes)
        return kDamaged;
    try {
        // Read in pieces: the buffer grows with what the stream really
        // holds, not with what a damaged header claims.
        std::vector<BYTE> records;
        while (records.size() < cbRecords) {
            // For 150000 bytes the pieces are 65536, 65536 and 18928.
            const ULONG cbPiece =
                static_cast<ULONG>(std::min<size_t>(kReadPieceBytes, cbRecords - records.size()));
            const size_t have = records.size();
            records.resize(have + cbPiece);
            ULONG cbGot = 0;
            hr = pStream->Read(records.data() + have, cbPiece, &cbGot);
            if (FAILED(hr))
                return hr;
            if (cbGot < cbPiece)
                return kTruncated;
        }
        // With a size of 0 the data pointer may be null; ParseRecords then never enters its loop
        // and does not touch it.
        return ParseRecords(records.data(), records.size());
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}
