// CRecorderOptions: the recorder's command line.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "CBroadcastOptions.h"
#include "CLiveOptions.h"

struct CKaFormatRow;

// What to record, where, in which format and with which comments. Parsing
// never exits: the caller decides what an error or --help means.
class CRecorderOptions {
public:
    // The formats the recorder treats in its own way, and FormatOther for
    // any other row of the writer's format registry, which it records with
    // the writer's defaults.
    enum Format { FormatWav, FormatMp3, FormatRaw, FormatWma, FormatRf64, FormatOther };

    // Parses argv[1..]; false with Error() set when the line is unusable.
    bool Parse(int argc, wchar_t **argv);

    bool HelpRequested() const { return m_bHelp; }
    // --repair FILE: rebuild the sizes of a cut-off WAV or RF64 file instead
    // of recording; --dry-run only says what would change.
    bool RepairRequested() const { return !m_Repair.empty(); }
    const std::wstring &RepairPath() const { return m_Repair; }
    bool DryRun() const { return m_bDryRun; }
    // --truncate-torn: a FLAC repair also cuts off a partial last frame.
    bool TruncateTorn() const { return m_bTruncateTorn; }
    const std::wstring &Error() const { return m_Error; }
    const std::wstring &Input() const { return m_Input; }
    const std::wstring &Output() const { return m_Output; }
    Format OutputFormat() const { return m_Format; }
    // The registry's row of the output format: its GUID, name and label.
    const CKaFormatRow &OutputFormatRow() const;
    const wchar_t *OutputFormatName() const;
    // Comments in the writer's keys ("title", "artist", ...), in the order given.
    const std::vector<std::pair<std::string, std::wstring>> &Comments() const { return m_Comments; }
    // Recording from a capture device; Live().Active() when asked for.
    const CLiveOptions &Live() const { return m_Live; }
    // bext, markers and the free-space guard.
    const CBroadcastOptions &Broadcast() const { return m_Broadcast; }
    // MP3 output as the writer's defaults make it: the stream and an ID3v1
    // tag, without the ID3v2 tag and the Info/Xing frame.
    bool Id3v1Only() const { return m_bId3v1Only; }
    // A recording shorter than its source counts as done (exit 0, with the
    // warning); without it such a recording exits 1.
    bool AllowShort() const { return m_bAllowShort; }
    // --flac-level: 0 to 8, or -1 when not given (the writer's default, 5).
    int FlacLevel() const { return m_flacLevel; }

    static std::wstring Usage();

private:
    bool ParseFormat(const std::wstring &text);
    // The format the output name's extension suggests: for a .wav name (and
    // any name no other format claims) the RF64 mode, a plain WAV file below
    // 4 GiB that becomes RF64 past it; --format wav keeps the classic layout.
    static const CKaFormatRow &FormatFromExtension(const std::wstring &path);
    void TakeFormat(const CKaFormatRow &row);
    // --flac-level goes with an output that takes the level.
    bool CheckLevel();
    // The bext, marker and free-space options against the recording's kind.
    bool FinishBroadcast();

    bool m_bHelp = false;
    bool m_bFormatGiven = false;
    bool m_bId3v1Only = false;
    bool m_bAllowShort = false;
    bool m_bDryRun = false;
    bool m_bTruncateTorn = false;
    int m_flacLevel = -1;
    std::wstring m_Repair;
    std::wstring m_Error;
    std::wstring m_Input;
    std::wstring m_Output;
    Format m_Format = FormatWav;
    const CKaFormatRow *m_pFormatRow = nullptr;
    std::vector<std::pair<std::string, std::wstring>> m_Comments;
    CLiveOptions m_Live;
    CBroadcastOptions m_Broadcast;
};
