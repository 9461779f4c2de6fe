// CScriptedRuntime: the test side of the scripted wmvcore.dll: loads it by
// name (so the code under test gets the same module) and reads its log.
#pragma once

#include "../wmvcore-scripted/WmvScriptedApi.h"

#include <string>
#include <vector>

class CScriptedRuntime {
public:
    // Loads the DLL beside the test program; Loaded() tells whether it worked.
    CScriptedRuntime();
    bool Loaded() const { return m_hModule != nullptr; }

    void Reset() const { m_pfnReset(); }
    void ClearCodecs() const { m_pfnClearCodecs(); }
    int AddCodec() const { return m_pfnAddCodec(); }
    int AddFormat(int codec, WORD channels, DWORD rate, WORD bits, DWORD bitRate,
                  bool withFormatBlock = true) const {
        return m_pfnAddFormat(codec, channels, rate, bits, bitRate, withFormatBlock ? TRUE : FALSE);
    }
    void FailCall(const char *pszName, HRESULT hr, int nth = 0) const {
        m_pfnFailCall(pszName, hr, nth);
    }
    void SetWriterInputs(int count, int audioIndex) const {
        m_pfnSetWriterInputs(count, audioIndex);
    }
    int LiveObjects() const { return m_pfnGetLiveObjects(); }

    // The log, one entry per call.
    std::vector<std::string> Log() const;
    // The log entries that start with prefix.
    std::vector<std::string> Calls(const std::string &prefix) const;
    // The whole log as one text, for failure messages.
    std::string LogText() const;

private:
    HMODULE m_hModule;
    PFN_ScriptReset m_pfnReset;
    PFN_ScriptClearCodecs m_pfnClearCodecs;
    PFN_ScriptAddCodec m_pfnAddCodec;
    PFN_ScriptAddFormat m_pfnAddFormat;
    PFN_ScriptFailCall m_pfnFailCall;
    PFN_ScriptSetWriterInputs m_pfnSetWriterInputs;
    PFN_ScriptGetLog m_pfnGetLog;
    PFN_ScriptGetLiveObjects m_pfnGetLiveObjects;
};
