// CKaWriterStateBag: the writer's state to and from named properties.
#include "dsfilters/norvaudiowriter/CKaWriterStateBag.h"

#include "common/audio/CAnsiText.h"

#include <oleauto.h>

#include <initializer_list>
#include <new>
#include <string>

namespace {

// The settings in the order of IDSFCommonAudioSettings::GetAllSettings.
const wchar_t *const kSettingNames[10] = {L"SampleRate", L"Channels", L"BitsPerSample", L"Value4",
                                          L"Value5",     L"BitRate",  L"Value7",        L"VbrMode",
                                          L"Value9",     L"Value10"};

// The write-behind settings in the order of IKaAudioWriterWriteBehind::SetWriteBehind.
const wchar_t *const kWriteBehindNames[4] = {L"WriteBehindMs", L"WriteBehindBytes",
                                             L"WriteBehindOverflow", L"WriteBehindFlushSeconds"};

// Maps index i to its field, in the order of kWriteBehindNames, so Read can fill the four fields
// in a loop. The index is not checked: it must be 0 to 3. The pointer leads into *pState and is
// good only while that object lives.
DWORD *WriteBehindValue(CKaWriterState *pState, int i) {
    DWORD *const values[4] = {&pState->WriteBehindMs, &pState->WriteBehindBytes,
                              &pState->WriteBehindOverflow, &pState->WriteBehindFlushSeconds};
    return values[i];
}

// Answered when a property is not in the bag.
constexpr HRESULT kAbsent = S_FALSE;

// Numbers start at 0 and are not padded: L"CommentKey" with 3 gives "CommentKey3". Write and Read
// both build their names here, so the two sides agree.
std::wstring Indexed(const wchar_t *pszName, LONG i) {
    return std::wstring(pszName) + std::to_wstring(i);
}

// A VT_I4 variant owns no memory, so it needs no VariantClear. Callers cast DWORD values to LONG;
// one above 2147483647 goes into the bag as a negative number, and the cast back in Read restores
// the same bits.
HRESULT WriteLong(IPropertyBag *pBag, const wchar_t *pszName, LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return pBag->Write(pszName, &v);
}

HRESULT WriteText(IPropertyBag *pBag, const wchar_t *pszName, const std::wstring &value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // The length is passed explicitly, so an empty text still gives a valid, empty BSTR, and null
    // here means only that memory ran out.
    v.bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    if (!v.bstrVal)
        return E_OUTOFMEMORY;
    HRESULT hr = pBag->Write(pszName, &v);
    // The BSTR belongs to this function, so it is freed whether or not the bag accepted the value.
    VariantClear(&v);
    return hr;
}

// kAbsent when the bag has no such property; CKaWriterState::kDamaged when
// its value does not convert.
HRESULT ReadAs(IPropertyBag *pBag, IErrorLog *pLog, const wchar_t *pszName, VARTYPE vt,
               VARIANT *pValue) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = pBag->Read(pszName, &v, pLog);
    // Any failure of the bag other than lack of memory counts as an absent property, since bags
    // differ in the code they give for a missing name. The caller then decides whether absence
    // means a default or damage.
    if (FAILED(hr)) {
        VariantClear(&v);
        return hr == E_OUTOFMEMORY ? hr : kAbsent;
    }
    // The conversion is what lets a text bag work: the string "44100" asked for as VT_I4 arrives
    // as the number 44100. The result is separate from v, which can be cleared right after.
    hr = VariantChangeType(pValue, &v, 0, vt);
    VariantClear(&v);
    return SUCCEEDED(hr) ? S_OK : CKaWriterState::kDamaged;
}

// On kAbsent or a failure *pValue is left untouched, so a caller that wants a default sets it
// before the call. FAILED(kAbsent) is false, because kAbsent is S_FALSE; a required property
// therefore needs its own test for it.
HRESULT ReadLong(IPropertyBag *pBag, IErrorLog *pLog, const wchar_t *pszName, LONG *pValue) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = ReadAs(pBag, pLog, pszName, VT_I4, &v);
    if (hr == S_OK)
        *pValue = v.lVal;
    VariantClear(&v);
    return hr;
}

HRESULT ReadText(IPropertyBag *pBag, IErrorLog *pLog, const wchar_t *pszName,
                 std::wstring *pValue) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = ReadAs(pBag, pLog, pszName, VT_BSTR, &v);
    if (hr == S_OK) {
        // A null BSTR stands for an empty text. Assigning by the BSTR's own length, not up to the
        // first zero, keeps an inner zero visible to the test below.
        pValue->assign(v.bstrVal ? v.bstrVal : L"", v.bstrVal ? SysStringLen(v.bstrVal) : 0);
        // The filter's texts are zero-terminated: an inner zero would cut them.
        if (pValue->find(L'\0') != std::wstring::npos)
            hr = CKaWriterState::kDamaged;
    }
    VariantClear(&v);
    return hr;
}

// Whether the bag holds any property of the writer's state. Asked without
// the error log: an absent name is the answer here, not an error.
bool HoldsWriterProperties(IPropertyBag *pBag) {
    // No conversion is tried here: a property of the wrong type still counts as held, so such a
    // bag is later reported as damaged, not as someone else's.
    auto holds = [pBag](const wchar_t *pszName) {
        VARIANT v;
        VariantInit(&v);
        const HRESULT hr = pBag->Read(pszName, &v, nullptr);
        VariantClear(&v);
        return SUCCEEDED(hr);
    };
    for (const wchar_t *pszName : {L"Version", L"FileName", L"OutputFormat", L"FileMode",
                                   L"CommentCount", L"MetadataFlags", L"CommentLanguage"})
        if (holds(pszName))
            return true;
    for (const wchar_t *pszName : kSettingNames)
        if (holds(pszName))
            return true;
    for (const wchar_t *pszName : kWriteBehindNames)
        if (holds(pszName))
            return true;
    return false;
}

} // namespace

HRESULT CKaWriterStateBag::Write(const CKaWriterState &state, IPropertyBag *pBag) {
    if (!pBag)
        return E_POINTER;
    try {
        // GUID text takes 38 characters with its braces, plus the terminator, so 40 is enough.
        WCHAR szFormat[40];
        if (!StringFromGUID2(state.Format, szFormat, 40))
            return E_UNEXPECTED;
        // Each later step runs only while hr is a success, so the first failure ends the writing
        // and is answered. Properties written before it stay in the bag.
        HRESULT hr = WriteLong(pBag, L"Version", static_cast<LONG>(CKaWriterState::kVersion));
        if (SUCCEEDED(hr))
            hr = WriteText(pBag, L"FileName", state.FileName);
        if (SUCCEEDED(hr))
            hr = WriteText(pBag, L"OutputFormat", szFormat);
        if (SUCCEEDED(hr))
            hr = WriteLong(pBag, L"FileMode", static_cast<LONG>(state.FileMode));
        for (int i = 0; SUCCEEDED(hr) && i < 10; ++i)
            hr = WriteLong(pBag, kSettingNames[i], static_cast<LONG>(state.Settings[i]));
        if (SUCCEEDED(hr))
            hr = WriteLong(pBag, L"CommentCount", static_cast<LONG>(state.Comments.size()));
        for (size_t i = 0; SUCCEEDED(hr) && i < state.Comments.size(); ++i) {
            const CKaWriterState::Comment &c = state.Comments[i];
            hr = WriteText(pBag, Indexed(L"CommentKey", static_cast<LONG>(i)).c_str(),
                           CAnsiText::ToWide(c.Key));
            // A bag holds text as UTF-16: a value given so keeps its characters.
            if (SUCCEEDED(hr))
                hr = WriteText(pBag, Indexed(L"CommentValue", static_cast<LONG>(i)).c_str(),
                               c.HasWide ? c.WideValue : CAnsiText::ToWide(c.Value));
        }
        // The two metadata properties go in as a pair, because Read treats flags without a
        // language as damage. Without metadata options neither is written, and their absence tells
        // Read to leave HasMetadata false.
        if (SUCCEEDED(hr) && state.HasMetadata) {
            hr = WriteLong(pBag, L"MetadataFlags", static_cast<LONG>(state.MetadataFlags));
            if (SUCCEEDED(hr))
                hr = WriteText(pBag, L"CommentLanguage", CAnsiText::ToWide(state.Language));
        }
        // Unlike the stream's record, these four are written even when all are 0.
        const DWORD writeBehind[4] = {state.WriteBehindMs, state.WriteBehindBytes,
                                      state.WriteBehindOverflow, state.WriteBehindFlushSeconds};
        for (int i = 0; SUCCEEDED(hr) && i < 4; ++i)
            hr = WriteLong(pBag, kWriteBehindNames[i], static_cast<LONG>(writeBehind[i]));
        return hr;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CKaWriterStateBag::Read(IPropertyBag *pBag, IErrorLog *pLog, CKaWriterState *pState) {
    if (!pBag || !pState)
        return E_POINTER;
    try {
        // Everything is read into a local state and moved to *pState at the very end, so any early
        // return leaves the caller's state as it was.
        CKaWriterState state;
        LONG version = 0;
        HRESULT hr = ReadLong(pBag, pLog, L"Version", &version);
        // A bag of someone else's (the filter category moniker's own, which
        // it hands to the object it creates) holds none of the names.
        if (hr == kAbsent && !HoldsWriterProperties(pBag))
            return kNoWriterState;
        // Some other name was found but no version, or the version is not positive. The sign is
        // tested before the unsigned comparison below, where -1 would become 4294967295 and pass
        // for a later version.
        if (hr == kAbsent || (hr == S_OK && version <= 0))
            return CKaWriterState::kDamaged;
        if (FAILED(hr))
            return hr;
        if (static_cast<UINT32>(version) > CKaWriterState::kVersion)
            return CKaWriterState::kLaterVersion;

        std::wstring text;
        hr = ReadText(pBag, pLog, L"OutputFormat", &text);
        // The format is required: a missing text and one that does not parse as a GUID are both
        // damage.
        if (hr == kAbsent || (hr == S_OK && FAILED(CLSIDFromString(text.c_str(), &state.Format))))
            return CKaWriterState::kDamaged;
        if (FAILED(hr))
            return hr;

        // An absent file name is accepted and leaves the name empty.
        hr = ReadText(pBag, pLog, L"FileName", &state.FileName);
        if (FAILED(hr))
            return hr;
        LONG value = 0;
        hr = ReadLong(pBag, pLog, L"FileMode", &value);
        if (FAILED(hr))
            return hr;
        state.FileMode = hr == S_OK ? static_cast<DWORD>(value) : 0;
        for (int i = 0; i < 10; ++i) {
            // Reset on each round, so an absent setting becomes 0 and does not inherit the value
            // before it.
            value = 0;
            hr = ReadLong(pBag, pLog, kSettingNames[i], &value);
            if (FAILED(hr))
                return hr;
            state.Settings[i] = static_cast<DWORD>(value);
        }

        LONG count = 0;
        hr = ReadLong(pBag, pLog, L"CommentCount", &count);
        if (FAILED(hr))
            return hr;
        // An absent count stays 0 and means no comments. The bound is tested before the loop, so a
        // damaged count cannot drive a long run of reads: 4096 is accepted, 4097 is refused.
        if (count < 0 || count > kMaxComments)
            return CKaWriterState::kDamaged;
        for (LONG i = 0; i < count; ++i) {
            std::wstring key, val;
            hr = ReadText(pBag, pLog, Indexed(L"CommentKey", i).c_str(), &key);
            if (hr == S_OK)
                hr = ReadText(pBag, pLog, Indexed(L"CommentValue", i).c_str(), &val);
            if (hr == kAbsent)
                return CKaWriterState::kDamaged; // fewer entries than the count says
            if (FAILED(hr))
                return hr;
            // A value that its narrow form gives back is stored narrow, as
            // it was given; one with characters the code page lacks, wide.
            CKaWriterState::Comment c;
            c.Key = CAnsiText::FromWide(key);
            c.Value = CAnsiText::FromWide(val);
            // Converting the narrow form back and comparing shows whether any character was lost.
            // Only then is the wide text kept, which must happen after the comparison because val
            // is moved from.
            if (CAnsiText::ToWide(c.Value) != val) {
                c.WideValue = std::move(val);
                c.HasWide = true;
            }
            state.Comments.push_back(std::move(c));
        }

        hr = ReadLong(pBag, pLog, L"MetadataFlags", &value);
        if (FAILED(hr))
            return hr;
        // The flags decide whether the bag has metadata options. When they are absent, value still
        // holds the last setting read and must not be used.
        if (hr == S_OK) {
            hr = ReadText(pBag, pLog, L"CommentLanguage", &text);
            if (FAILED(hr))
                return hr;
            const std::string language = CAnsiText::FromWide(text);
            // If the language is absent, text still holds the format's GUID text, so hr is tested
            // along with the length. The code must be exactly three narrow characters to fit
            // Language with its terminator.
            if (hr != S_OK || language.size() != 3)
                return CKaWriterState::kDamaged;
            state.HasMetadata = true;
            state.MetadataFlags = static_cast<DWORD>(value);
            language.copy(state.Language, 3);
            // std::string::copy writes no terminator, so it is added here.
            state.Language[3] = '\0';
        }

        for (int i = 0; i < 4; ++i) {
            value = 0;
            hr = ReadLong(pBag, pLog, kWriteBehindNames[i], &value);
            if (FAILED(hr))
                return hr;
            if (value < 0)
                return CKaWriterState::kDamaged;
            *WriteBehindValue(&state, i) = static_cast<DWORD>(value);
        }
        // The limits are checked once all four values are in place, with absent ones counted as 0.
        if (!state.WriteBehindInRange())
            return CKaWriterState::kDamaged;
        *pState = std::move(state);
        return S_OK;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}
