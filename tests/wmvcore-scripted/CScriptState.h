// CScriptState: the script of the scripted Windows Media runtime: codec
// table, failure rules, writer input override and the call log.
#pragma once

#include <windows.h>

#include "dsbase/CCritSec.h"

#include <map>
#include <string>
#include <vector>

struct ScriptFormat {
    WORD wChannels;
    DWORD dwSamplesPerSec;
    WORD wBitsPerSample;
    DWORD dwBitRate;
    bool bFormatBlock;
};

// One per process. Every runtime object records its calls here and asks it
// whether a call is scripted to fail.
class CScriptState {
public:
    static CScriptState &Instance();

    void Reset();
    void ClearCodecs();
    int AddCodec();
    int AddFormat(int codec, const ScriptFormat &format);
    void FailCall(const char *pszName, HRESULT hr, int nth);
    void SetWriterInputs(int count, int audioIndex);
    int GetLog(char *pBuffer, int cbBuffer);

    // Records one call "<name> <details>" and answers S_OK or the scripted failure.
    HRESULT Call(const char *pszName, const std::string &details = std::string());
    // Answers the scripted failure of a call that is not recorded (queries).
    HRESULT Silent(const char *pszName);

    std::vector<std::vector<ScriptFormat>> Codecs();
    void WriterInputs(int *pCount, int *pAudioIndex);

    static LONG s_cLiveObjects;

private:
    CScriptState();
    HRESULT Check(const char *pszName);

    struct Rule {
        HRESULT hr;
        int nth;
        int seen;
    };
    // Guards every member; runtime objects call in from any thread.
    CCritSec m_cs;
    std::vector<std::vector<ScriptFormat>> m_Codecs;
    std::map<std::string, Rule> m_Rules;
    std::string m_Log;
    int m_nInputCount;
    int m_nAudioInput;
};

// Formatting helpers shared by the objects' log lines.
std::string ScriptFormatText(const char *pszFormat, ...);
std::string ScriptWide(const WCHAR *psz);
