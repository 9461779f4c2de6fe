// CRecorderOptions: parsing "--name value", "--name=value" and two paths.
#include "CRecorderOptions.h"

#include "CCommandArg.h"

#include "CConsoleText.h"
#include "NorvAudioWriter.h"
#include "dsfilters/norvaudiowriter/formats/CKaFormatRegistry.h"

namespace {
// Turns the command line into settings and refuses combinations that cannot work together. Parse
// offers an argument first to its own switches, then to m_Live and m_Broadcast, and last to the
// options with a value, while other words are collected as paths. When the line is read through,
// help and repair return early; otherwise the paths are given their meaning, the format is settled
// by --format or the output's extension, and CheckLevel and FinishBroadcast test the options
// against that format. The first problem found goes into m_Error and ends the parse.
struct CommentOption {
    const wchar_t *pszOption;
    const char *pszKey;
};

// The seven comment keys the writer gives meaning to.
const CommentOption g_CommentOptions[] = {
    {L"--title", "title"},     {L"--artist", "artist"}, {L"--album", "album"}, {L"--year", "year"},
    {L"--comment", "comment"}, {L"--track", "track"},   {L"--genre", "genre"},
};

// "wav|rf64|mp3|...": the names of the registry's formats, for the usage.
std::wstring FormatList() {
    // Rows flagged as aliases are left out. The separator goes in front of each name but the
    // first, so the list has no stray bar at either end.
    std::wstring list;
    for (size_t i = 0; i < CKaFormatRegistry::Count(); ++i) {
        const CKaFormatRow &row = CKaFormatRegistry::At(i);
        if (row.dwSupports & KAFORMAT_ALIAS)
            continue;
        if (!list.empty())
            list += L'|';
        list += row.pszName;
    }
    return list;
}

} // namespace

// The loop only collects; checks between options come after it, so they do not depend on the order
// of the options on the line. Nothing is reset here, so one object serves for one command line.
bool CRecorderOptions::Parse(int argc, wchar_t **argv) {
    std::vector<std::wstring> paths;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        // Reading goes on after a help switch, so an error further along still returns false;
        // without one, help wins over the checks below the loop.
        if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            m_bHelp = true;
            continue;
        }
        if (arg == L"--id3v1-only") {
            m_bId3v1Only = true;
            continue;
        }
        if (arg == L"--allow-short") {
            m_bAllowShort = true;
            continue;
        }
        if (arg == L"--dry-run") {
            m_bDryRun = true;
            continue;
        }
        if (arg == L"--truncate-torn") {
            m_bTruncateTorn = true;
            continue;
        }
        // After a bare -- the rest are paths, even those that begin with dashes, such as a file
        // named --take.wav.
        if (arg == L"--") {
            for (++i; i < argc; ++i)
                paths.push_back(argv[i]);
            break;
        }
        // Only two leading dashes mark an option here, so -take.wav counts as a path.
        if (arg.size() < 2 || arg.compare(0, 2, L"--") != 0) {
            paths.push_back(arg);
            continue;
        }
        // The groups answer with the number of arguments used: 0 passes the argument on, and a
        // negative number is an error that ends the parse. m_Broadcast is asked only when m_Live
        // used nothing.
        int used = m_Live.TakeOption(argc, argv, i, &m_Error);
        if (used == 0)
            used = m_Broadcast.TakeOption(argc, argv, i, &m_Error);
        if (used < 0)
            return false;
        if (used > 0) {
            // The loop's own ++i covers one argument, so an option with a separate value, used =
            // 2, moves i by one here.
            i += used - 1;
            continue;
        }
        const CCommandArg command(argc, argv, i);
        const std::wstring &name = command.Name();
        std::wstring value;
        const CommentOption *pComment = nullptr;
        // Comment options come from the table, so a row added there is accepted here without
        // further code.
        for (const CommentOption &option : g_CommentOptions) {
            if (name == option.pszOption)
                pComment = &option;
        }
        // Unknown names are refused before TakeValue is asked to find a value for them.
        if (name != L"--format" && name != L"--repair" && name != L"--flac-level" &&
            pComment == nullptr) {
            m_Error = L"unknown option '" + name + L"'";
            return false;
        }
        if (!command.TakeValue(&value, &used, &m_Error))
            return false;
        i += used - 1;
        if (name == L"--repair") {
            m_Repair = value;
            continue;
        }
        if (name == L"--flac-level") {
            // The test for a single character refuses 10 and -1 as well, so -1 keeps its meaning
            // of not given.
            if (value.size() != 1 || value[0] < L'0' || value[0] > L'8') {
                m_Error = L"--flac-level takes a level from 0 to 8, not '" + value + L"'";
                return false;
            }
            m_flacLevel = value[0] - L'0';
            continue;
        }
        if (pComment == nullptr) {
            if (!ParseFormat(value))
                return false;
            continue;
        }
        // A repeated comment option replaces the text but keeps the place of the first: --title A
        // --artist B --title C gives title C, then artist B.
        bool bReplaced = false;
        for (auto &entry : m_Comments) {
            if (entry.first == pComment->pszKey) {
                entry.second = value;
                bReplaced = true;
            }
        }
        if (!bReplaced)
            m_Comments.emplace_back(pComment->pszKey, value);
    }
    if (m_bHelp)
        return true;
    // A repair needs no output, format or device, so it returns before these are checked. Past
    // this point --dry-run and --truncate-torn have nothing to act on and are errors.
    if (!m_Repair.empty()) {
        if (!paths.empty()) {
            m_Error = L"--repair takes one file and no other: '" + paths[0] + L"'";
            return false;
        }
        return true;
    }
    if (m_bDryRun) {
        m_Error = L"--dry-run goes with --repair";
        return false;
    }
    if (m_bTruncateTorn) {
        m_Error = L"--truncate-torn goes with --repair";
        return false;
    }
    // The paths go to m_Live first, together with m_Output, because a live recording reads its
    // format from that name next.
    if (!m_Live.Finish(paths, &m_Output, &m_Error))
        return false;
    if (m_Live.Active()) {
        if (!m_bFormatGiven)
            TakeFormat(FormatFromExtension(m_Output));
        // A capture device delivers PCM, and MP3 output is the compressed
        // stream as it comes: the file would hold PCM under an MP3 name.
        if (m_Format == FormatMp3 && !m_Live.ListDevices()) {
            m_Error = L"a recording from a device is PCM and cannot be written as mp3; use " +
                      CKaFormatRegistry::Names(KAFORMAT_MPEG_ONLY);
            return false;
        }
        return CheckLevel() && FinishBroadcast();
    }
    if (paths.size() != 2) {
        // paths[2] is read only when there are more than two names, so the message shows the first
        // surplus one.
        m_Error = paths.size() < 2 ? L"an input file and an output file are needed"
                                   : L"too many file names: '" + paths[2] + L"'";
        return false;
    }
    m_Input = paths[0];
    m_Output = paths[1];
    if (!m_bFormatGiven)
        TakeFormat(FormatFromExtension(m_Output));
    return CheckLevel() && FinishBroadcast();
}

bool CRecorderOptions::FinishBroadcast() {
    // Listing devices records nothing, so it is not passed on as a live recording. The second
    // value tells whether the output is one of the two WAV layouts.
    return m_Broadcast.Finish(m_Live.Active() && !m_Live.ListDevices(),
                              m_Format == FormatWav || m_Format == FormatRf64, &m_Error);
}

bool CRecorderOptions::CheckLevel() {
    // A level of -1, not given, suits any format.
    if (m_flacLevel < 0 || IsEqualGUID(*OutputFormatRow().pId, WRITERFORMAT_FLAC))
        return true;
    m_Error =
        CConsoleText::Format(L"--flac-level goes with flac output, not %ls", OutputFormatName());
    return false;
}

bool CRecorderOptions::ParseFormat(const std::wstring &text) {
    const CKaFormatRow *pRow = CKaFormatRegistry::FindName(text.c_str());
    if (pRow == nullptr) {
        m_Error = L"unknown format '" + text + L"' (use " + CKaFormatRegistry::Names() + L")";
        return false;
    }
    TakeFormat(*pRow);
    m_bFormatGiven = true;
    return true;
}

// Keeps the address of the row, not a copy, so the row has to outlive this object; the callers
// pass rows of the registry. A GUID outside kOwn, FLAC for one, leaves FormatOther, and its
// details are then read from the row.
void CRecorderOptions::TakeFormat(const CKaFormatRow &row) {
    static const struct {
        const GUID *pId;
        Format format;
    } kOwn[] = {
        {&WRITERFORMAT_WAV, FormatWav},   {&WRITERFORMAT_MP3, FormatMp3},
        {&WRITERFORMAT_RAW, FormatRaw},   {&WRITERFORMAT_WMA, FormatWma},
        {&WRITERFORMAT_RF64, FormatRf64},
    };
    m_pFormatRow = &row;
    m_Format = FormatOther;
    for (const auto &own : kOwn) {
        if (IsEqualGUID(*own.pId, *row.pId))
            m_Format = own.format;
    }
}

const CKaFormatRow &CRecorderOptions::OutputFormatRow() const {
    // Before a format is taken the WAV row stands in, in step with m_Format's first value.
    return m_pFormatRow != nullptr ? *m_pFormatRow : *CKaFormatRegistry::Find(WRITERFORMAT_WAV);
}

const wchar_t *CRecorderOptions::OutputFormatName() const {
    return OutputFormatRow().pszName;
}

const CKaFormatRow &CRecorderOptions::FormatFromExtension(const std::wstring &path) {
    // A .wav name, and one no format claims, records in the RF64 mode.
    const CKaFormatRow &rf64 = *CKaFormatRegistry::Find(WRITERFORMAT_RF64);
    // A dot counts only behind the last slash: in C:\rec.d\take the dot at 6 lies before the slash
    // at 8, so the name has no extension.
    size_t dot = path.find_last_of(L'.');
    size_t slash = path.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return rf64;
    const CKaFormatRow *pRow = CKaFormatRegistry::FindExtension(path.substr(dot + 1).c_str());
    if (pRow == nullptr || IsEqualGUID(*pRow->pId, WRITERFORMAT_WAV))
        return rf64;
    return *pRow;
}

std::wstring CRecorderOptions::Usage() {
    // The list of names follows the registry, but the explanations beneath it are fixed text, as
    // are the default level and the exit codes: a change in Parse or in the results of a run has
    // to be made here as well.
    return L"usage: norvrecord [options] INPUT OUTPUT\n"
           L"       norvrecord --repair FILE [--dry-run] [--truncate-torn]\n"
           L"\n"
           L"Records INPUT, any file the DirectShow runtime can read, through the\n"
           L"KA Audio Writer filter into OUTPUT.\n"
           L"\n"
           L"options:\n"
           L"  --format " +
           FormatList() +
           L"\n"
           L"                            output format (default: from OUTPUT's\n"
           L"                            extension; a .wav name, or one no other\n"
           L"                            format claims, gets rf64)\n"
           L"                              wav  RIFF/WAVE file of the stream, the\n"
           L"                                   classic layout (a warning past 4 GiB,\n"
           L"                                   where its sizes cannot describe it)\n"
           L"                              rf64 WAV with a JUNK chunk of room, which\n"
           L"                                   becomes RF64 past 4 GiB\n"
           L"                              mp3  the stream as it comes with an ID3v2.3\n"
           L"                                   tag in front, an Info/Xing frame before\n"
           L"                                   the first frame and an ID3v1 tag at the\n"
           L"                                   end (give an MP3 input: other input\n"
           L"                                   is refused, exit status 2)\n"
           L"                              raw  the stream's bytes exactly as they come\n"
           L"                              wma  Windows Media Audio (needs PCM input and\n"
           L"                                   the Windows Media Format runtime)\n"
           L"                              flac lossless FLAC with Vorbis comments\n"
           L"                                   (needs integer PCM input)\n"
           L"  --flac-level N            flac: compression level 0 (fastest) to 8\n"
           L"                            (smallest); default 5\n"
           L"  --title TEXT              comments, in any script: written to the MP3\n"
           L"  --artist TEXT             tags, the WAV file's LIST/INFO chunk (the\n"
           L"                            fields the ANSI code page holds exactly)\n"
           L"                            and its id3 chunk (all, as Unicode), or the\n"
           L"                            WMA header; the summary says which went\n"
           L"                            where\n"
           L"  --album TEXT\n"
           L"  --year YEAR\n"
           L"  --comment TEXT\n"
           L"  --track NUMBER\n"
           L"  --genre NAME              an ID3v1 genre name, e.g. Rock\n"
           L"  --id3v1-only              mp3: only the stream and the ID3v1 tag, no\n"
           L"                            ID3v2 tag and no Info/Xing frame\n"
           L"  --allow-short             accept a recording that ends before its\n"
           L"                            source does (by more than a frame or 1 %):\n"
           L"                            exit 0 with the warning instead of 1\n"
           L"  --repair FILE             rebuild the sizes of a WAV or RF64 file cut\n"
           L"                            off by a crash, from its length (the audio\n"
           L"                            is not touched), or a FLAC file's STREAMINFO\n"
           L"                            from its whole frames\n"
           L"  --dry-run                 with --repair: only say what would change\n"
           L"  --truncate-torn           with --repair of FLAC: cut off a last frame\n"
           L"                            the crash left partial (default: report it)\n"
           L"  --help                    this text\n" +
           CLiveOptions::Usage() + CBroadcastOptions::Usage() +
           L"\n"
           L"exit status: 0 recorded, 1 the recording failed (nothing delivered, the\n"
           L"recording shorter than its source without --allow-short, a file of a\n"
           L"--split series could not be opened or finished, or the free space fell\n"
           L"below --min-free), 2 bad command line or\n"
           L"an input mp3 output cannot take,\n"
           L"3 a system component failed fatally, 4 ended by a second Ctrl+C;\n"
           L"with --repair: 0 repaired or nothing to repair, 1 the file was refused\n";
}
