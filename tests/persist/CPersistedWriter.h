// CPersistedWriter: a writer filter with the interfaces the persistence tests
// use, and its state as the public interfaces show it.
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <strmif.h>

#include "NorvAudioWriter.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// What a saved state holds, read back through the public interfaces only.
struct CWriterValues {
    std::wstring fileName;
    GUID format = GUID_NULL;
    DWORD mode = 0;
    DWORD settings[10] = {};
    std::vector<std::pair<std::string, std::string>> comments;
    std::vector<std::wstring> wideComments; // each comment's UTF-16 form, in order
    DWORD metadataFlags = 0;
    std::string language;
    DWORD writeBehind[4] = {}; // bound in ms, bound in bytes, overflow policy, flush interval
};
bool operator==(const CWriterValues &a, const CWriterValues &b);
std::ostream &operator<<(std::ostream &os, const CWriterValues &v);

// Creates the filter through the module's class factory and holds one
// reference on each interface; the destructor checks that the filter's
// last release returns zero.
class CPersistedWriter {
public:
    CPersistedWriter();
    ~CPersistedWriter();
    bool Ok() const {
        return Persist && Bag && Audio && Sink && Comments && Settings && Metadata && WriteBehind;
    }

    CWriterValues Read() const;
    void SetSettings(std::vector<DWORD> s);
    // Names the file and sets a value of every kind: MP3, overwrite mode,
    // settings, comments in order (one longer than any first guess of a
    // buffer, one empty, one with a byte above 0x7F, one given as UTF-16 in
    // scripts no ANSI code page holds together), metadata options and language,
    // and write-behind (2500 ms, 65536 bytes, drop, flush every 5 s).
    void Configure(const std::wstring &file);
    // Save to a stream of the test's own; the saved bytes.
    std::vector<BYTE> Saved(BOOL fClearDirty = TRUE) const;

    static GUID Guid(const wchar_t *pszText);
    static std::string Narrow(const std::wstring &w);

    IUnknown *Unk = nullptr;
    IPersistStream *Persist = nullptr;
    IPersistPropertyBag *Bag = nullptr;
    IKaAudioWriter *Audio = nullptr;
    IFileSinkFilter2 *Sink = nullptr;
    IDSFCommonAudioComments *Comments = nullptr;
    IDSFCommonAudioSettings *Settings = nullptr;
    IKaAudioWriterMetadata *Metadata = nullptr;
    IKaAudioWriterWriteBehind *WriteBehind = nullptr;

private:
    CPersistedWriter(const CPersistedWriter &) = delete;
    CPersistedWriter &operator=(const CPersistedWriter &) = delete;
};
