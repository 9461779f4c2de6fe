// CWriterFactory: creates the writer filter, registered or not.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <string>

// Prefers the registered class; when the class is not registered, loads
// NorvAudioWriter.ax from the tool's own folder and asks its class factory,
// so the tool works from a build tree without regsvr32. The module stays
// loaded until the process ends: the filter's code must outlive every
// reference the graph still holds when the tool returns.
class CWriterFactory {
public:
    // On failure, pWhy says in words what was tried.
    static HRESULT Create(IBaseFilter **ppFilter, std::wstring *pWhy);
    // Where the writer came from, for the report: "registered class" or a path.
    static const std::wstring &Origin();

private:
    static std::wstring ModuleBesideTool();
    static std::wstring s_Origin;
};
