// Public interface of NorvAudioWriter.ax, the "KA Audio Writer" DirectShow
// filter: its class identifier, the output format GUIDs and its interfaces.
//
// Define INITGUID (or include <initguid.h>) before this header in exactly one
// translation unit to define the GUIDs; everywhere else they are declared.
#ifndef NORVAUDIOWRITER_H
#define NORVAUDIOWRITER_H

#include <windows.h>
#include <guiddef.h>
#include <objbase.h>

// {E6228C35-5373-4824-BC22-0D9696E53DFE}
DEFINE_GUID(CLSID_KaAudioWriter, 0xE6228C35, 0x5373, 0x4824, 0xBC, 0x22, 0x0D, 0x96, 0x96, 0xE5,
            0x3D, 0xFE);

// Output formats, chosen with IKaAudioWriter::SetOutputFormat.
// RIFF/WAVE: header room reserved at open, sizes written at each Stop and at the finish.
DEFINE_GUID(WRITERFORMAT_WAV, 0xFAD40D11, 0xDD16, 0x4DBA, 0x8B, 0x86, 0x2E, 0x79, 0x10, 0xEB, 0x78,
            0xF8);
// MPEG audio as it comes, followed at the finish by the ID3v1 trailer.
DEFINE_GUID(WRITERFORMAT_MP3, 0xB2A21E65, 0xAB7C, 0x4A27, 0x9A, 0x61, 0x52, 0x2C, 0x83, 0x12, 0x1C,
            0x19);
// The sample bytes exactly as they come.
DEFINE_GUID(WRITERFORMAT_RAW, 0xBCA934C5, 0x8BF8, 0x4240, 0xB4, 0x12, 0xDD, 0x3B, 0x2C, 0x78, 0x7E,
            0x94);
// Windows Media Audio, encoded by the Windows Media Format runtime.
DEFINE_GUID(WRITERFORMAT_WMA, 0x1ED75155, 0x991B, 0x416A, 0xB1, 0xDE, 0xDA, 0xD4, 0xA6, 0x2F, 0xF1,
            0x39);
// A second raw format: same bytes as WRITERFORMAT_RAW, reported as itself.
DEFINE_GUID(WRITERFORMAT_RAW2, 0x05B60ED3, 0x8177, 0x47BC, 0x95, 0xC8, 0x40, 0xCE, 0x83, 0x57, 0x75,
            0xA9);

// RIFF/WAVE that grows past 4 GiB: a WAV with a 36-byte "JUNK" chunk between
// "WAVE" and "fmt "; once the RIFF size passes 0xFFFFFFFF the file becomes RF64
// (EBU Tech 3306) and the JUNK room becomes its "ds64" chunk.
DEFINE_GUID(WRITERFORMAT_RF64, 0xDC289012, 0xA00C, 0x47A8, 0xBA, 0xBF, 0x9C, 0x4E, 0x48, 0x96, 0x03,
            0x8E);

// FLAC (lossless), encoded by the writer itself from integer PCM.
DEFINE_GUID(WRITERFORMAT_FLAC, 0x9355473A, 0xA14C, 0x4D15, 0x8C, 0xFE, 0x1C, 0x76, 0x48, 0x0A, 0xAB,
            0x94);

// The filter's property page (ISpecifyPropertyPages).
// {182B002F-10D7-407B-8C37-390815C58FA9}
DEFINE_GUID(CLSID_KaAudioWriterPropertyPage, 0x182B002F, 0x10D7, 0x407B, 0x8C, 0x37, 0x39, 0x08,
            0x15, 0xC5, 0x8F, 0xA9);

DEFINE_GUID(IID_IKaAudioWriter, 0xD5F0AADD, 0xEB7B, 0x4ECE, 0xA6, 0xAF, 0x33, 0xD7, 0x5C, 0xCD,
            0xCB, 0x7A);
DEFINE_GUID(IID_IKaMp3Tags, 0x4859B9E1, 0xF9C7, 0x416B, 0x8C, 0xB8, 0x18, 0x76, 0xE7, 0xF6, 0x36,
            0x71);
DEFINE_GUID(IID_IDSFCommonAudioComments, 0x6B82303A, 0xB0C7, 0x447E, 0x82, 0x0C, 0xC8, 0x2A, 0x7E,
            0x34, 0xCE, 0x9E);
DEFINE_GUID(IID_IDSFCommonAudioSettings, 0xC0E64BD3, 0xF644, 0x40E6, 0x92, 0x39, 0x12, 0x00, 0x23,
            0x7C, 0x76, 0x2F);
DEFINE_GUID(IID_IDSFCommonMultiStartContriol, 0x7A6F1773, 0xF5F0, 0x4A4A, 0x80, 0x53, 0x48, 0xC5,
            0x6C, 0xA1, 0xD2, 0x4E);

// {590BFB6E-376B-416F-AB33-85A94BF7F4D2}
DEFINE_GUID(IID_IKaAudioWriterMetadata, 0x590BFB6E, 0x376B, 0x416F, 0xAB, 0x33, 0x85, 0xA9, 0x4B,
            0xF7, 0xF4, 0xD2);
// {53F9E9E5-E0E9-419E-85CA-ED3289C7D2FD}
DEFINE_GUID(IID_IKaAudioWriterFileSwitch, 0x53F9E9E5, 0xE0E9, 0x419E, 0x85, 0xCA, 0xED, 0x32, 0x89,
            0xC7, 0xD2, 0xFD);
// {4FF0516D-4FD5-41B9-B499-06AD3B4CB4F3}
DEFINE_GUID(IID_IKaAudioWriterReport, 0x4FF0516D, 0x4FD5, 0x41B9, 0xB4, 0x99, 0x06, 0xAD, 0x3B,
            0x4C, 0xB4, 0xF3);
// {047AF795-2266-4CFB-BA7A-52FB0EF6DBA4}
DEFINE_GUID(IID_IKaAudioWriterMarkers, 0x047AF795, 0x2266, 0x4CFB, 0xBA, 0x7A, 0x52, 0xFB, 0x0E,
            0xF6, 0xDB, 0xA4);
// {C02D49E0-E3C1-4388-A9DF-5E89E06E0436}
DEFINE_GUID(IID_IKaAudioWriterWriteBehind, 0xC02D49E0, 0xE3C1, 0x4388, 0xA9, 0xDF, 0x5E, 0x89, 0xE0,
            0x6E, 0x04, 0x36);

// Metadata options (IKaAudioWriterMetadata::SetMetadataFlags). A new filter has
// none of them: MP3 output is the stream and an ID3v1 trailer, WAV is 28 + cbFormat
// bytes of header and the data.
//  ID3V2: the tag (TIT2 TPE1 TALB TYER TRCK TCON COMM, ISO-8859-1 where the text fits,
//    else UTF-16; an unpaired surrogate is written as U+FFFD) is written at the open
//    from the comments as they are then, with 2048 bytes of room, and rewritten in
//    place at the finish when the current comments fit that room; otherwise the first
//    tag stays and Finalize answers KAWRITER_S_ID3V2_KEPT. TYER holds four digits: a
//    year "YYYY-MM-DD" adds TDAT (DDMM), "YYYY-MM-DDTHH:MM" or "YYYY-MM-DD HH:MM" also
//    TIME (HHMM); any other year text goes into a TXXX frame "date" and no TYER. With
//    no comment at the open the tag holds one TSSE frame naming the writer, so it is
//    valid and comments set later fill its room. With this option the ID3v1 trailer
//    has four zero bytes for a missing year (without it, 1901).
//  XING: when the stream starts with MPEG audio layer III frames, an Info (constant
//    bit rate) or Xing frame goes before the first one, at the first frame's bit rate;
//    Stop and the finish fill in the frame count, the byte count and a 100-entry seek
//    table, or only the counts where the frame has no room for the table (8 to 16
//    kbit/s at the lowest sample rates); a frame too short even for the counts (8
//    kbit/s MPEG-2 at 22.05 and 24 kHz) takes a higher bit rate. Other streams get none.
//  RIFF_INFO: INAM IART IPRD ICRD ICMT IGNR ITRK in the ANSI code page, behind the data,
//    counted in the RIFF size; left out of a WAV file it would carry past 4 GiB.
//  ID3_CHUNK: an "id3 " chunk (an ID3v2.3 tag as above, without padding) beside the
//    INFO list, under the same rules; the INFO list then holds only the comments the
//    ANSI code page carries exactly, the others live in the id3 chunk alone.
//  BEXT: a broadcast extension chunk ("bext", version 1) in WAV and RF64, in front of
//    "fmt ", written with the header, so a file cut off by a crash has it. Description
//    is the comment "comment", Originator and OriginatorReference the comments
//    "originator" and "originator_reference" (empty without them; text outside
//    printable ASCII becomes '?'). OriginationDate/Time are local time at the file's
//    first sample frame, TimeReference the samples since local midnight then: the wall
//    clock when the first sample arrives, corrected by how far the stream time of that
//    frame lies behind the graph's stream time then (so a capture buffer delivered
//    late still dates its first sample); IKaAudioWriterMarkers::SetTimeReference gives
//    an origin of the application's own. Each file of a switched series has the origin
//    of its own first frame. CodingHistory: one line "A=PCM,F=..,W=..,M=..,T=..".
// The audio bytes never move.
#define KAWRITER_META_ID3V2 0x00000001u    // MP3: an ID3v2.3 tag at the front of the file
#define KAWRITER_META_NO_ID3V1 0x00000002u // MP3: no ID3v1 trailer at the finish
#define KAWRITER_META_RIFF_INFO                                                                    \
    0x00000004u // WAV and RF64: a LIST/INFO chunk after the data at the finish
#define KAWRITER_META_XING 0x00000008u // MP3: an Info/Xing frame in front of MPEG audio
#define KAWRITER_META_ID3_CHUNK                                                                    \
    0x00000010u // WAV and RF64: an "id3 " chunk (ID3v2.3, Unicode text) after the data
#define KAWRITER_META_BEXT 0x00000020u // WAV and RF64: a "bext" chunk in the header
#define KAWRITER_META_ALL 0x0000003Fu

// What an output actually carries (IKaAudioWriterReport::GetWrittenParts); set as
// each part is written, final once the output is finished.
#define KAWRITER_WROTE_ID3V2 0x00000001u     // MP3: an ID3v2.3 tag at the front
#define KAWRITER_WROTE_ID3V1 0x00000002u     // MP3: an ID3v1 (or the set) trailer at the end
#define KAWRITER_WROTE_RIFF_INFO 0x00000004u // WAV and RF64: a LIST/INFO chunk
#define KAWRITER_WROTE_XING 0x00000008u      // MP3: an Info/Xing frame
#define KAWRITER_WROTE_ID3_CHUNK 0x00000010u // WAV and RF64: an "id3 " chunk
#define KAWRITER_WROTE_RF64 0x00000020u      // the file passed 4 GiB and is RF64
#define KAWRITER_WROTE_BEXT 0x00000040u      // WAV and RF64: a "bext" chunk
#define KAWRITER_WROTE_CUE 0x00000080u       // WAV and RF64: "cue " (and LIST/adtl labels)

// Finalize's answer when the ID3v2 tag written at the open was kept because the
// current comments no longer fit its room; the file is complete.
#define KAWRITER_S_ID3V2_KEPT ((HRESULT)0x00040201L)
// Finalize's answer when a FLAC file's comments no longer fit the room of the
// comment block written at the open: that block stays; the file is complete.
#define KAWRITER_S_COMMENTS_KEPT ((HRESULT)0x00040202L)

// FLAC compression level, in value 4 of IDSFCommonAudioSettings::SetAllSettings:
// KAWRITER_FLAC_LEVEL_BASE + the level (0 to 8). 0, a new filter's value, is
// the default level 5; SetAllSettings refuses any other value with
// E_INVALIDARG while the FLAC output is chosen.
#define KAWRITER_FLAC_LEVEL_BASE 0x00000100u

// IPersistStream::Load refuses a saved state with these, and changes nothing:
// written by a later version (HRESULT_FROM_WIN32(ERROR_REVISION_MISMATCH)),
#define KAWRITER_E_LATER_VERSION ((HRESULT)0x8007051AL)
// damaged or not the filter's (HRESULT_FROM_WIN32(ERROR_INVALID_DATA)),
#define KAWRITER_E_BAD_STATE ((HRESULT)0x8007000DL)
// ending before its declared length (HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)).
#define KAWRITER_E_STATE_TRUNCATED ((HRESULT)0x80070026L)

// SetComment and SetCommentW refuse, and change nothing, a comment that would
// take the store past 4096 entries or past 2 097 152 units of text in all
// (keys in bytes, values in bytes or UTF-16 units as given), so that a saved
// state always holds every comment (HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_QUOTA)).
// Load answers it for a saved state beyond these bounds.
#define KAWRITER_E_COMMENTS_FULL ((HRESULT)0x80070718L)

// Graph events of the file switch (EC_USER range). Param1 is an HRESULT, param2
// the cookie that IKaAudioWriterFileSwitch::SwitchToFile gave out. A switch
// that a sample takes sends FILE_FINISHED for the file it ended (unless none
// was open, after a failed switch), then FILE_OPEN_FAILED if the next file
// could not be opened.
// The previous file was finished (param1: the finish's result).
#define EC_KAWRITER_FILE_FINISHED 0x8101
// The next file could not be opened (param1: why); samples are dropped until
// another SwitchToFile, SetFileName or Finalize.
#define EC_KAWRITER_FILE_OPEN_FAILED 0x8102
// Samples arrive in the same run after Finalize with no new name: they are taken
// and not written, so the finished file stays as it is. Sent once per run, at
// the first such sample (param1: that sample's length in milliseconds, param2: 0);
// SetFileName, SwitchToFile or a new run (Stop, then Run) opens an output again.
#define EC_KAWRITER_NOT_WRITING 0x8103
// The free space on the output's volume fell below IKaAudioWriterMarkers'
// threshold: the file was finished cleanly (param2: the finish's result) and
// later samples are refused with HRESULT_FROM_WIN32(ERROR_DISK_FULL) until
// SetFileName or a SwitchToFile that a sample takes. Param1: the free space in
// KiB (at most 0x7FFFFFFF, as LONG_PTR is 32 bits in a 32-bit process).
#define EC_KAWRITER_DISK_LOW 0x8104
// Write-behind with the drop policy refused a sample because the queue was full
// (param1: its length in milliseconds, 0 when the stream has no byte rate;
// param2: 0). Sent once per refused sample; PCM gets silence of that length in
// its place once room returns, so every later sample keeps its time.
#define EC_KAWRITER_DROPPED 0x8105

// Overflow policies of write-behind (IKaAudioWriterWriteBehind::SetWriteBehind).
// Block: Receive waits for room. Drop: a sample that does not fit is refused.
#define KAWRITER_OVERFLOW_BLOCK 0
#define KAWRITER_OVERFLOW_DROP 1

#ifdef __cplusplus

// The filter's own control interface: output format, statistics, finish.
struct IKaAudioWriter : public IUnknown {
    // Chooses the output format; E_FAIL while an output is open or for an unknown GUID.
    virtual HRESULT STDMETHODCALLTYPE SetOutputFormat(GUID format) = 0;
    // The format last set; GUID_NULL after a failed SetOutputFormat.
    virtual HRESULT STDMETHODCALLTYPE GetOutputFormat(GUID *pFormat) = 0;
    // wFormatTag of the pin's connection format; E_FAIL when not connected.
    virtual HRESULT STDMETHODCALLTYPE GetInputFormatTag(DWORD *pFormatTag) = 0;
    // Sample bytes written since the output was opened (the file size for WMA).
    virtual HRESULT STDMETHODCALLTYPE GetBytesWritten(LONGLONG *pBytes) = 0;
    // Finishes the output: header patched or trailer appended, file closed. S_OK,
    // KAWRITER_S_ID3V2_KEPT (the file is complete), or the first failure. In MP3
    // mode the ID3v1 tag is built from the comments even with no output open.
    // Called while the graph runs, it ends writing for the rest of the run (see
    // EC_KAWRITER_NOT_WRITING).
    virtual HRESULT STDMETHODCALLTYPE Finalize() = 0;
};

// The raw trailer of MP3 output: 125 or 128 bytes, normally an ID3v1 tag.
struct IKaMp3Tags : public IUnknown {
    // Stores a 125-byte trailer.
    virtual HRESULT STDMETHODCALLTYPE SetTag125(const BYTE *pTag) = 0;
    // Stores a 128-byte trailer.
    virtual HRESULT STDMETHODCALLTYPE SetTag128(const BYTE *pTag) = 0;
    // Copies out a held 125-byte trailer; E_FAIL when the trailer is not 125 bytes.
    virtual HRESULT STDMETHODCALLTYPE GetTag125(BYTE *pTag) = 0;
    // Copies out a held 128-byte trailer; E_FAIL when the trailer is not 128 bytes.
    virtual HRESULT STDMETHODCALLTYPE GetTag128(BYTE *pTag) = 0;
};

// Text comments describing the recording, as ordered key/value pairs.
struct IDSFCommonAudioComments : public IUnknown {
    // Stores a value under a key (case-sensitive); an existing key keeps its place.
    // KAWRITER_E_COMMENTS_FULL past the store's bounds, nothing changed.
    virtual HRESULT STDMETHODCALLTYPE SetComment(const char *pszKey, const char *pszValue) = 0;
    // Copies out the value of a key, cut to capacity - 1 bytes plus a zero.
    virtual HRESULT STDMETHODCALLTYPE GetComment(const char *pszKey, char *pszValue,
                                                 DWORD cbValue) = 0;
    // Reserved; answers E_NOTIMPL.
    virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD dw1, DWORD dw2) = 0;
    // Reserved; answers E_NOTIMPL.
    virtual HRESULT STDMETHODCALLTYPE Reserved2(DWORD dw1, DWORD dw2, DWORD dw3) = 0;
    // Removes every entry.
    virtual HRESULT STDMETHODCALLTYPE ClearComments() = 0;
    // The number of entries.
    virtual HRESULT STDMETHODCALLTYPE GetCommentCount(DWORD *pCount) = 0;
    // Copies out the key and value of the entry at an index.
    virtual HRESULT STDMETHODCALLTYPE GetCommentAt(DWORD index, char *pszKey, DWORD cbKey,
                                                   char *pszValue, DWORD cbValue) = 0;
};

// Encoder settings: ten 32-bit values, stored together by SetAllSettings.
// Order: sample rate, channels, bits per sample, value 4, value 5, bit rate,
// value 7, VBR mode, value 9, value 10.
struct IDSFCommonAudioSettings : public IUnknown {
    // Copies each value to its pointer; NULL pointers are skipped.
    virtual HRESULT STDMETHODCALLTYPE GetAllSettings(DWORD *pSampleRate, DWORD *pChannels,
                                                     DWORD *pBitsPerSample, DWORD *pValue4,
                                                     DWORD *pValue5, LONG *pBitRate, DWORD *pValue7,
                                                     LONG *pVbrMode, DWORD *pValue9,
                                                     DWORD *pValue10) = 0;
    // Validates and stores all values; rate, channels, bits and bit rate are required.
    virtual HRESULT STDMETHODCALLTYPE SetAllSettings(
        const DWORD *pSampleRate, const DWORD *pChannels, const DWORD *pBitsPerSample,
        const DWORD *pValue4, const DWORD *pValue5, const LONG *pBitRate, const DWORD *pValue7,
        const LONG *pVbrMode, const DWORD *pValue9, const DWORD *pValue10) = 0;
    // S_OK when rate is not 0, channels 1 or 2 and bits 16; else E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE ValidateSettings() = 0;
    // Sample rate in Hz.
    virtual HRESULT STDMETHODCALLTYPE GetSampleRate(DWORD *pValue) = 0;
    // Not supported; use SetAllSettings.
    virtual HRESULT STDMETHODCALLTYPE SetSampleRate(DWORD value) = 0;
    // Channel count.
    virtual HRESULT STDMETHODCALLTYPE GetChannels(DWORD *pValue) = 0;
    // Not supported; use SetAllSettings.
    virtual HRESULT STDMETHODCALLTYPE SetChannels(DWORD value) = 0;
    // Bits per sample.
    virtual HRESULT STDMETHODCALLTYPE GetBitsPerSample(DWORD *pValue) = 0;
    // Not supported; use SetAllSettings.
    virtual HRESULT STDMETHODCALLTYPE SetBitsPerSample(DWORD value) = 0;
    // Value 4: the FLAC compression level (see KAWRITER_FLAC_LEVEL_BASE).
    virtual HRESULT STDMETHODCALLTYPE GetValue4(DWORD *pValue) = 0;
    // Not supported; use SetAllSettings.
    virtual HRESULT STDMETHODCALLTYPE SetValue4(DWORD value) = 0;
    // Value 5 (stored, not interpreted).
    virtual HRESULT STDMETHODCALLTYPE GetValue5(DWORD *pValue) = 0;
    // Not supported; use SetAllSettings.
    virtual HRESULT STDMETHODCALLTYPE SetValue5(DWORD value) = 0;
    // Requested Windows Media Audio bit rate in bits per second.
    virtual HRESULT STDMETHODCALLTYPE GetBitRate(LONG *pValue) = 0;
    // Not supported; use SetAllSettings.
    virtual HRESULT STDMETHODCALLTYPE SetBitRate(LONG value) = 0;
    // Value 7 (stored, not interpreted).
    virtual HRESULT STDMETHODCALLTYPE GetValue7(DWORD *pValue) = 0;
    // Not supported; use SetAllSettings.
    virtual HRESULT STDMETHODCALLTYPE SetValue7(DWORD value) = 0;
    // Value 10 (stored, not interpreted).
    virtual HRESULT STDMETHODCALLTYPE GetValue10(DWORD *pValue) = 0;
    // Not supported; use SetAllSettings.
    virtual HRESULT STDMETHODCALLTYPE SetValue10(DWORD value) = 0;
};

// Unicode comments and the metadata that the file formats carry.
struct IKaAudioWriterMetadata : public IUnknown {
    // Stores a comment given as UTF-16; same store as IDSFCommonAudioComments.
    virtual HRESULT STDMETHODCALLTYPE SetCommentW(LPCWSTR pszKey, LPCWSTR pszValue) = 0;
    // Copies out a comment as UTF-16, cut to cchValue - 1 characters plus a zero.
    virtual HRESULT STDMETHODCALLTYPE GetCommentW(LPCWSTR pszKey, LPWSTR pszValue,
                                                  DWORD cchValue) = 0;
    // Chooses the KAWRITER_META_* options; they apply from the next output opened.
    virtual HRESULT STDMETHODCALLTYPE SetMetadataFlags(DWORD dwFlags) = 0;
    // The options last set.
    virtual HRESULT STDMETHODCALLTYPE GetMetadataFlags(DWORD *pdwFlags) = 0;
    // The three-letter ISO 639-2 language of the ID3v2 COMM frame ("eng" by default).
    virtual HRESULT STDMETHODCALLTYPE SetCommentLanguage(const char *pszLanguage) = 0;
    // Copies out the language: three letters and a zero (4 bytes).
    virtual HRESULT STDMETHODCALLTYPE GetCommentLanguage(char *pszLanguage) = 0;
};

// Switching to the next file while the graph runs, with no sample lost or
// doubled between the files. The switch is taken by the next sample that
// carries data, on the streaming thread, before any of its bytes are written:
// the current file is finished as Finalize finishes it (sizes, trailer, tags),
// and the next one begins with the same format and comments. The first-sample
// alignment is not applied again, the graph is not stopped, and GetCurFile
// answers the new name from then on. In WMA mode the runtime's writer ends the
// current file (EndWriting) and a new writer begins the next (BeginWriting),
// its sample times starting at zero. A named file that no sample has reached
// is finished as a valid empty file. Stop leaves a pending switch for the next
// sample; SetFileName and Finalize drop it without an event.
struct IKaAudioWriterFileSwitch : public IUnknown {
    // Names the file that follows the current one; *pdwCookie (never 0) comes
    // back in the switch's events. A second call before a sample took the first
    // replaces it. E_POINTER for NULL arguments; E_INVALIDARG for an empty name
    // or the name of the file being written, which the switch would truncate.
    virtual HRESULT STDMETHODCALLTYPE SwitchToFile(LPCOLESTR pszFileName, DWORD *pdwCookie) = 0;
};

// What the writer put into the output being written, or into the last one it
// finished; reset when the next output opens.
struct IKaAudioWriterReport : public IUnknown {
    // KAWRITER_WROTE_* of the output.
    virtual HRESULT STDMETHODCALLTYPE GetWrittenParts(DWORD *pdwParts) = 0;
    // The comments written into the output's LIST/INFO chunk, one bit each:
    // 1 title, 2 artist, 4 album, 8 year, 16 comment, 32 track, 64 genre. A
    // comment that the ANSI code page cannot carry exactly is left out of INFO.
    virtual HRESULT STDMETHODCALLTYPE GetInfoFields(DWORD *pdwFields) = 0;
};

// Markers, the time reference of bext, and the free-space guard. A marker is a
// position in sample frames of the file it falls in, with an optional label;
// they are written at each file's finish as a "cue " chunk and LIST/adtl "labl"
// entries, in WAV and RF64 (also past 4 GiB; a frame beyond 32 bits is left
// out). In a switched series each marker goes to the file its position falls in.
struct IKaAudioWriterMarkers : public IUnknown {
    // A marker at the current write position (the frames taken so far); pszLabel
    // NULL or empty: none. *pullFrame (may be NULL): its frame in the current file.
    // VFW_E_WRONG_STATE when the connection is not PCM.
    virtual HRESULT STDMETHODCALLTYPE AddMarker(LPCWSTR pszLabel, ULONGLONG *pullFrame) = 0;
    // A marker at a stream time of the current run (100 ns units; 0 is the run's
    // first sample frame after alignment). E_INVALIDARG for a negative time or one
    // in a file already finished.
    virtual HRESULT STDMETHODCALLTYPE AddMarkerAt(LONGLONG rtStream, LPCWSTR pszLabel) = 0;
    // Below cbMinFree free bytes on the output's volume (asked at most once a
    // second while samples are written) the writer finishes the file and sends
    // EC_KAWRITER_DISK_LOW. 0 (a new filter's value) turns the guard off.
    virtual HRESULT STDMETHODCALLTYPE SetMinFreeSpace(ULONGLONG cbMinFree) = 0;
    // The threshold last set.
    virtual HRESULT STDMETHODCALLTYPE GetMinFreeSpace(ULONGLONG *pcbMinFree) = 0;
    // The bext origin of the next output's first frame: the local date and the
    // samples since its midnight (a time code, say); later files of a switched
    // series count on from it by the frames before them. wYear 0 goes back to the
    // wall clock. E_INVALIDARG for a date that does not exist.
    virtual HRESULT STDMETHODCALLTYPE SetTimeReference(WORD wYear, WORD wMonth, WORD wDay,
                                                       ULONGLONG ullSamplesSinceMidnight) = 0;
};

// Write-behind: samples are copied into a bounded queue and written by a thread
// of the output's own, so a slow disk does not hold up the source. Off in a new
// filter (every accepted byte is in the file when Receive returns). The settings
// take effect from the next output opened.
struct IKaAudioWriterWriteBehind : public IUnknown {
    // dwBoundMs: the queue's size in milliseconds of audio (0: write-behind off);
    // dwBoundBytes: its size in bytes for a stream without a byte rate (0: one
    // MiB per second of dwBoundMs); dwOverflow: KAWRITER_OVERFLOW_*; dwFlushSeconds:
    // flush the file to the device after a size refresh at most this often (0:
    // never). E_INVALIDARG for a policy not listed, a bound past 600000 ms or
    // 256 MiB, or a flush interval past 3600 s.
    virtual HRESULT STDMETHODCALLTYPE SetWriteBehind(DWORD dwBoundMs, DWORD dwBoundBytes,
                                                     DWORD dwOverflow, DWORD dwFlushSeconds) = 0;
    // The settings as set. E_POINTER for a NULL argument.
    virtual HRESULT STDMETHODCALLTYPE GetWriteBehind(DWORD *pdwBoundMs, DWORD *pdwBoundBytes,
                                                     DWORD *pdwOverflow,
                                                     DWORD *pdwFlushSeconds) = 0;
    // The queue of the output being written, or of the last one finished: bytes
    // queued now, the most it has held (bytes and milliseconds), samples refused
    // by the drop policy and their length in milliseconds. All 0 without
    // write-behind. E_POINTER for a NULL argument.
    virtual HRESULT STDMETHODCALLTYPE GetWriteBehindStats(LONGLONG *pcbQueued,
                                                          LONGLONG *pcbHighWater,
                                                          DWORD *pdwHighWaterMs, DWORD *pdwDrops,
                                                          LONGLONG *pllDroppedMs) = 0;
};

// Multi-start control; both operations answer S_FALSE.
struct IDSFCommonMultiStartContriol : public IUnknown {
    // Reserved operation; answers S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE MultiStartOp1(DWORD value) = 0;
    // Reserved operation; answers S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE MultiStartOp2(DWORD value) = 0;
};

#endif // __cplusplus

#endif // NORVAUDIOWRITER_H
