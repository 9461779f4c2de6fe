// CScriptState: codec table, failure rules and call log of the scripted runtime.
#include "CScriptState.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Keeps the script and the call log of the whole process in one object. A test fills the codec
// table, the failure rules and the input override; runtime objects then report calls by name
// through Call or Silent, and both ask Check whether a rule applies. Call also appends a line to
// the log, which GetLog copies out. Check takes no lock itself and relies on its caller holding
// it.
LONG CScriptState::s_cLiveObjects = 0;

CScriptState &CScriptState::Instance() {
    static CScriptState s_State;
    return s_State;
}

CScriptState::CScriptState() : m_nInputCount(-1), m_nAudioInput(-1) {
    Reset();
}

// Restores the default script of one codec with three formats. s_cLiveObjects is left as it is,
// since objects may outlive a reset.
void CScriptState::Reset() {
    CAutoLock lock(&m_cs);
    m_Codecs.clear();
    m_Codecs.push_back(
        {{2, 44100, 16, 64000, true}, {2, 44100, 16, 96000, true}, {2, 44100, 16, 128000, true}});
    m_Rules.clear();
    m_Log.clear();
    // A negative count means no override, so the writer keeps the inputs of its profile.
    m_nInputCount = -1;
    m_nAudioInput = -1;
}

void CScriptState::ClearCodecs() {
    CAutoLock lock(&m_cs);
    m_Codecs.clear();
}

int CScriptState::AddCodec() {
    CAutoLock lock(&m_cs);
    m_Codecs.emplace_back();
    int index = static_cast<int>(m_Codecs.size()) - 1;
    return index;
}

int CScriptState::AddFormat(int codec, const ScriptFormat &format) {
    CAutoLock lock(&m_cs);
    int index = -1;
    if (codec >= 0 && codec < static_cast<int>(m_Codecs.size())) {
        m_Codecs[codec].push_back(format);
        index = static_cast<int>(m_Codecs[codec].size()) - 1;
    }
    return index;
}

// Registering a name again replaces its rule and restarts the count. An nth of 0 applies hr to
// each call of that name.
void CScriptState::FailCall(const char *pszName, HRESULT hr, int nth) {
    CAutoLock lock(&m_cs);
    m_Rules[pszName] = Rule{hr, nth, 0};
}

void CScriptState::SetWriterInputs(int count, int audioIndex) {
    CAutoLock lock(&m_cs);
    m_nInputCount = count;
    m_nAudioInput = audioIndex;
}

void CScriptState::WriterInputs(int *pCount, int *pAudioIndex) {
    CAutoLock lock(&m_cs);
    *pCount = m_nInputCount;
    *pAudioIndex = m_nAudioInput;
}

std::vector<std::vector<ScriptFormat>> CScriptState::Codecs() {
    CAutoLock lock(&m_cs);
    std::vector<std::vector<ScriptFormat>> codecs = m_Codecs;
    return codecs;
}

int CScriptState::GetLog(char *pBuffer, int cbBuffer) {
    CAutoLock lock(&m_cs);
    const int cbNeeded = static_cast<int>(m_Log.size()) + 1;
    if (pBuffer != nullptr && cbBuffer > 0) {
        // Reserves the last byte for the terminator. A 10-character log needs 11 bytes: a buffer
        // of 5 gets 4 characters and the terminator, and the return value is still 11.
        const int cbCopy = cbBuffer < cbNeeded ? cbBuffer - 1 : cbNeeded - 1;
        std::memcpy(pBuffer, m_Log.data(), cbCopy);
        pBuffer[cbCopy] = '\0';
    }
    return cbNeeded;
}

HRESULT CScriptState::Check(const char *pszName) {
    auto it = m_Rules.find(pszName);
    if (it == m_Rules.end())
        return S_OK;
    Rule &rule = it->second;
    ++rule.seen;
    // With nth 2, the first call passes, the second gets hr and the third passes again.
    return (rule.nth == 0 || rule.nth == rule.seen) ? rule.hr : S_OK;
}

HRESULT CScriptState::Call(const char *pszName, const std::string &details) {
    CAutoLock lock(&m_cs);
    HRESULT hr = Check(pszName);
    m_Log += pszName;
    if (!details.empty()) {
        m_Log += ' ';
        m_Log += details;
    }
    if (FAILED(hr))
        m_Log += ScriptFormatText(" -> FAILED 0x%08lX", static_cast<unsigned long>(hr));
    m_Log += '\n';
    return hr;
}

HRESULT CScriptState::Silent(const char *pszName) {
    CAutoLock lock(&m_cs);
    HRESULT hr = Check(pszName);
    return hr;
}

std::string ScriptFormatText(const char *pszFormat, ...) {
    char szText[1024];
    va_list args;
    va_start(args, pszFormat);
    // Text beyond 1023 characters is cut off; vsnprintf still terminates it.
    std::vsnprintf(szText, sizeof(szText), pszFormat, args);
    va_end(args);
    return szText;
}

std::string ScriptWide(const WCHAR *psz) {
    if (psz == nullptr)
        return "(null)";
    char szText[1024];
    int cb = WideCharToMultiByte(CP_UTF8, 0, psz, -1, szText, sizeof(szText), nullptr, nullptr);
    return cb > 0 ? std::string(szText) : std::string("(unconvertible)");
}
