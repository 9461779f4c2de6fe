// CScriptedRuntime: loads the scripted wmvcore.dll and wraps its control API.
#include "CScriptedRuntime.h"

#include <sstream>

namespace {

template <class T> T Proc(HMODULE hModule, const char *pszName) {
    return reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(hModule, pszName)));
}

} // namespace

CScriptedRuntime::CScriptedRuntime()
    : m_hModule(LoadLibraryW(L"wmvcore.dll")), m_pfnReset(nullptr), m_pfnClearCodecs(nullptr),
      m_pfnAddCodec(nullptr), m_pfnAddFormat(nullptr), m_pfnFailCall(nullptr),
      m_pfnSetWriterInputs(nullptr), m_pfnGetLog(nullptr), m_pfnGetLiveObjects(nullptr) {
    if (m_hModule == nullptr)
        return;
    m_pfnReset = Proc<PFN_ScriptReset>(m_hModule, "ScriptReset");
    m_pfnClearCodecs = Proc<PFN_ScriptClearCodecs>(m_hModule, "ScriptClearCodecs");
    m_pfnAddCodec = Proc<PFN_ScriptAddCodec>(m_hModule, "ScriptAddCodec");
    m_pfnAddFormat = Proc<PFN_ScriptAddFormat>(m_hModule, "ScriptAddFormat");
    m_pfnFailCall = Proc<PFN_ScriptFailCall>(m_hModule, "ScriptFailCall");
    m_pfnSetWriterInputs = Proc<PFN_ScriptSetWriterInputs>(m_hModule, "ScriptSetWriterInputs");
    m_pfnGetLog = Proc<PFN_ScriptGetLog>(m_hModule, "ScriptGetLog");
    m_pfnGetLiveObjects = Proc<PFN_ScriptGetLiveObjects>(m_hModule, "ScriptGetLiveObjects");
    // Wine's own wmvcore.dll has none of these: not the scripted runtime.
    if (!m_pfnReset || !m_pfnClearCodecs || !m_pfnAddCodec || !m_pfnAddFormat || !m_pfnFailCall ||
        !m_pfnSetWriterInputs || !m_pfnGetLog || !m_pfnGetLiveObjects)
        m_hModule = nullptr;
}

std::string CScriptedRuntime::LogText() const {
    int cb = m_pfnGetLog(nullptr, 0);
    std::string text(cb, '\0');
    m_pfnGetLog(&text[0], cb);
    text.resize(cb > 0 ? cb - 1 : 0);
    return text;
}

std::vector<std::string> CScriptedRuntime::Log() const {
    std::vector<std::string> lines;
    std::istringstream stream(LogText());
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> CScriptedRuntime::Calls(const std::string &prefix) const {
    std::vector<std::string> lines;
    for (const std::string &line : Log()) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    }
    return lines;
}
