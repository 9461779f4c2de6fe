// CKaFormatRegistry: the built-in output formats and the rows added at run
// time.
#include "dsfilters/norvaudiowriter/formats/CKaFormatRegistry.h"

#include "NorvAudioWriter.h"
#include "dsfilters/norvaudiowriter/formats/CFlacFormat.h"
#include "dsfilters/norvaudiowriter/formats/CInfoRf64Format.h"
#include "dsfilters/norvaudiowriter/formats/CInfoWavFormat.h"
#include "dsfilters/norvaudiowriter/formats/CRawFormat.h"
#include "dsfilters/norvaudiowriter/formats/CTaggedMp3Format.h"
#include "dsfilters/norvaudiowriter/formats/CWmaFormat.h"

#include <cwchar>
#include <cwctype>
#include <vector>

namespace {

// Keeps the table of output formats and answers lookups in it by GUID, name or file extension.
// Each row points to one of the small factories here, which picks from the context what its format
// needs. The built-in rows come first and registered rows follow, and the lookups walk both
// through Count and At, so the first match wins. Registration has to be over before lookups start,
// since nothing here locks.
std::unique_ptr<CBaseOutputFormat> MakeWav(const CKaFormatContext &c) {
    return std::unique_ptr<CBaseOutputFormat>(
        new CInfoWavFormat(c.pComments, c.pOptions, c.pClock, c.pNotes));
}
std::unique_ptr<CBaseOutputFormat> MakeRf64(const CKaFormatContext &c) {
    return std::unique_ptr<CBaseOutputFormat>(
        new CInfoRf64Format(c.pComments, c.pOptions, c.pClock, c.pNotes));
}
std::unique_ptr<CBaseOutputFormat> MakeMp3(const CKaFormatContext &c) {
    return std::unique_ptr<CBaseOutputFormat>(
        new CTaggedMp3Format(c.pTrailer, c.pComments, c.pOptions));
}
// Needs nothing from the context, and serves both raw identifiers.
std::unique_ptr<CBaseOutputFormat> MakeRaw(const CKaFormatContext &) {
    return std::unique_ptr<CBaseOutputFormat>(new CRawFormat());
}
std::unique_ptr<CBaseOutputFormat> MakeWma(const CKaFormatContext &c) {
    return std::unique_ptr<CBaseOutputFormat>(new CWmaFormat(c.pWmaSink));
}
// The constructor takes a level, not a settings value, so the value is translated first; an unset
// 0 gives the default level 5.
std::unique_ptr<CBaseOutputFormat> MakeFlac(const CKaFormatContext &c) {
    return std::unique_ptr<CBaseOutputFormat>(
        new CFlacFormat(c.pComments, c.pClock, CFlacFormat::LevelFromSetting(c.dwSettingsValue4)));
}

// Shared by the WAV and RF64 rows, whose formats carry the same chunk writers.
constexpr DWORD kRiffMeta = KAWRITER_META_RIFF_INFO | KAWRITER_META_ID3_CHUNK | KAWRITER_META_BEXT;
constexpr DWORD kMp3Meta = KAWRITER_META_ID3V2 | KAWRITER_META_NO_ID3V1 | KAWRITER_META_XING;

// In list order: the property page and the recorder show them so.
const CKaFormatRow kBuiltIn[] = {
    // clang-format off
    {&WRITERFORMAT_WAV,  L"wav",  L"wav",     L"WAV (RIFF/WAVE)",
     KAFORMAT_SEEKABLE, kRiffMeta, MakeWav},
    {&WRITERFORMAT_MP3,  L"mp3",  L"mp3",     L"MP3 (MPEG audio as it comes, with ID3 tags)",
     KAFORMAT_MPEG_ONLY | KAFORMAT_SEEKABLE, kMp3Meta, MakeMp3},
    {&WRITERFORMAT_RAW,  L"raw",  L"raw pcm", L"Raw stream",
     0, 0, MakeRaw},
    {&WRITERFORMAT_WMA,  L"wma",  L"wma",     L"Windows Media Audio",
     KAFORMAT_PCM_ONLY | KAFORMAT_ENCODER_SETTINGS, 0, MakeWma},
    {&WRITERFORMAT_RF64, L"rf64", L"wav",     L"WAV growing into RF64 beyond 4 GiB",
     KAFORMAT_SEEKABLE, kRiffMeta, MakeRf64},
    {&WRITERFORMAT_FLAC, L"flac", L"flac",    L"FLAC (lossless, with Vorbis comments)",
     KAFORMAT_PCM_ONLY | KAFORMAT_INTEGER_ONLY | KAFORMAT_SEEKABLE | KAFORMAT_ENCODER_SETTINGS,
     0, MakeFlac},
    {&WRITERFORMAT_RAW2, L"raw2", L"",        L"Raw stream (second identifier)",
     KAFORMAT_ALIAS, 0, MakeRaw},
    // clang-format on
};
// Taken from the array, so a new built-in row moves the start of the added rows by itself.
constexpr size_t kBuiltInCount = sizeof(kBuiltIn) / sizeof(kBuiltIn[0]);

// Function-local, so a registration object in another translation unit
// finds the list made whatever the order of static construction.
std::vector<const CKaFormatRow *> &Added() {
    static std::vector<const CKaFormatRow *> rows;
    return rows;
}

// Both texts must have at least cch characters. The callers compare lengths first, and the bound
// lets a word inside a list be compared without a terminator.
bool SameText(const wchar_t *a, const wchar_t *b, size_t cch) {
    for (size_t i = 0; i < cch; ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    }
    return true;
}

// Whether a space-separated list names the extension.
bool ListHas(const wchar_t *pszList, const wchar_t *pszExtension) {
    const size_t cch = std::wcslen(pszExtension);
    // An empty extension must not match the empty word that two spaces in a row would make.
    if (cch == 0)
        return false;
    for (const wchar_t *p = pszList; *p != L'\0';) {
        const wchar_t *pEnd = p;
        while (*pEnd != L'\0' && *pEnd != L' ')
            ++pEnd;
        // The lengths must agree too, so "wa" does not match "wav". For "pcm" in "raw pcm", the
        // word "raw" has the right length but other letters, and the next round matches.
        if (static_cast<size_t>(pEnd - p) == cch && SameText(p, pszExtension, cch))
            return true;
        // Steps over the space, or stays on the terminator so that the loop ends.
        p = *pEnd == L' ' ? pEnd + 1 : pEnd;
    }
    return false;
}

} // namespace

// Only the address is kept, and duplicates are not checked: a row that repeats an earlier GUID or
// name stays hidden behind the earlier one.
CKaFormatRegistry::Registration::Registration(const CKaFormatRow &row) {
    Added().push_back(&row);
}

size_t CKaFormatRegistry::Count() {
    return kBuiltInCount + Added().size();
}

// The index must be below Count(). With seven built-in rows, index 7 is the first added row.
const CKaFormatRow &CKaFormatRegistry::At(size_t index) {
    return index < kBuiltInCount ? kBuiltIn[index] : *Added()[index - kBuiltInCount];
}

// Aliases are found here, unlike in the lookups by name and extension, so a graph that uses the
// second raw identifier still gets its row.
const CKaFormatRow *CKaFormatRegistry::Find(REFGUID id) {
    for (size_t i = 0; i < Count(); ++i) {
        if (IsEqualGUID(id, *At(i).pId))
            return &At(i);
    }
    return nullptr;
}

const CKaFormatRow *CKaFormatRegistry::FindName(const wchar_t *pszName) {
    const size_t cch = std::wcslen(pszName);
    for (size_t i = 0; i < Count(); ++i) {
        const CKaFormatRow &row = At(i);
        if ((row.dwSupports & KAFORMAT_ALIAS) == 0 && std::wcslen(row.pszName) == cch &&
            SameText(row.pszName, pszName, cch))
            return &row;
    }
    return nullptr;
}

// Table order decides between rows that share an extension: "wav" gives the WAV row, not the later
// RF64 one.
const CKaFormatRow *CKaFormatRegistry::FindExtension(const wchar_t *pszExtension) {
    for (size_t i = 0; i < Count(); ++i) {
        const CKaFormatRow &row = At(i);
        if ((row.dwSupports & KAFORMAT_ALIAS) == 0 && ListHas(row.pszExtensions, pszExtension))
            return &row;
    }
    return nullptr;
}

std::wstring CKaFormatRegistry::Names(DWORD dwExclude) {
    std::vector<const wchar_t *> names;
    for (size_t i = 0; i < Count(); ++i) {
        // One test drops the aliases along with the excluded rows, as any common bit is enough.
        if ((At(i).dwSupports & (KAFORMAT_ALIAS | dwExclude)) == 0)
            names.push_back(At(i).pszName);
    }
    std::wstring text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The names are collected first because the last separator differs: two names give "a or
        // b", three give "a, b or c", and a single one gets no separator.
        if (i != 0)
            text += i + 1 == names.size() ? L" or " : L", ";
        text += names[i];
    }
    return text;
}
