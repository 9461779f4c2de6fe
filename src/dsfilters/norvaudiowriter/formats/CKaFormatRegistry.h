// CKaFormatRegistry: the one table of output formats, with what each one is
// called, what it takes and how its format object is made.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

class CBaseCommonAudioComments;
class CBaseMilliClock;
class CBaseOutputFormat;
class CMp3Trailer;
class CWmaFileWriter;
struct CMetadataOptions;
struct CRiffFileNotes;

// What a format object is made from: the stores and parts of the writer it
// writes with. None of them is owned by the format; all outlive it.
struct CKaFormatContext {
    CBaseCommonAudioComments *pComments = nullptr;
    const CMetadataOptions *pOptions = nullptr; // as the output begins
    CMp3Trailer *pTrailer = nullptr;            // the MP3 trailer being finished
    CWmaFileWriter *pWmaSink = nullptr;         // the Windows Media runtime's writer
    CBaseMilliClock *pClock = nullptr;          // NULL: the system's clock
    DWORD dwSettingsValue4 = 0;                 // the encoder settings' value 4 (FLAC level)
    const CRiffFileNotes *pNotes = nullptr;     // the RIFF file's origin and markers
};

// What a format supports, in CKaFormatRow::dwSupports.
enum : DWORD {
    KAFORMAT_PCM_ONLY = 0x01,         // takes uncompressed audio only
    KAFORMAT_MPEG_ONLY = 0x02,        // writes the MPEG audio stream as it comes
    KAFORMAT_SEEKABLE = 0x04,         // goes back in its file (headers, tags at the front)
    KAFORMAT_ENCODER_SETTINGS = 0x08, // takes the encoder settings (bit rate and VBR mode, level)
    KAFORMAT_ALIAS = 0x10,            // a second identifier of another row: not offered by name
    KAFORMAT_INTEGER_ONLY = 0x20,     // of PCM, takes integer samples only (no float)
};

// One output format. A new format is a class behind CBaseOutputFormat and
// one of these rows (plus its GUID in the public header, the IDL and the C#
// file); everything that lists or chooses formats reads the table.
struct CKaFormatRow {
    const GUID *pId;
    const wchar_t *pszName;       // the recorder's --format name, lower case
    const wchar_t *pszExtensions; // file name extensions, lower case, space-separated ("raw pcm")
    const wchar_t *pszLabel;      // what the property page shows
    DWORD dwSupports;             // KAFORMAT_*
    DWORD dwMetadata;             // the KAWRITER_META_* options that apply
    // Makes the format object; throws std::bad_alloc when memory runs out.
    std::unique_ptr<CBaseOutputFormat> (*pfnCreate)(const CKaFormatContext &context);
};

// The built-in rows, then the rows registered at run time (in the order
// their registrations were made). Rows are added only while the program
// starts (static registration objects), so the table is read without a lock.
class CKaFormatRegistry {
public:
    // Adds a row for the life of the program; the row must outlive it.
    class Registration {
    public:
        explicit Registration(const CKaFormatRow &row);
    };

    static size_t Count();
    static const CKaFormatRow &At(size_t index);
    // The row of a format GUID, NULL for an unknown one.
    static const CKaFormatRow *Find(REFGUID id);
    // The row offered under a name (case-insensitive), NULL when none is.
    static const CKaFormatRow *FindName(const wchar_t *pszName);
    // The first row offered by name that claims the extension of a file
    // name (without the dot, case-insensitive), NULL when none does.
    static const CKaFormatRow *FindExtension(const wchar_t *pszExtension);
    // "wav, mp3, raw, wma or rf64": the names offered, for messages; without
    // the rows that have any of the KAFORMAT_* bits in dwExclude ("the
    // outputs that take PCM": Names(KAFORMAT_MPEG_ONLY)).
    static std::wstring Names(DWORD dwExclude = 0);
};
