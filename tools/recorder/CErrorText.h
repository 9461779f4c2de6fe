// CErrorText: failure codes of the system, COM and DirectShow in words.
#pragma once

#include <windows.h>

#include <string>

// Messages name what failed and why: "file not found (0x80070002)". Short
// phrases for the codes a recording commonly meets come first; the system's
// and the DirectShow runtime's message tables answer the rest.
class CErrorText {
public:
    // The reason in words followed by the code in hexadecimal.
    static std::wstring Describe(HRESULT hr);
    // The reason alone, without the code; empty when nothing is known.
    static std::wstring Reason(HRESULT hr);
};
