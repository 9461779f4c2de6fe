// CCommandArg: one option of the command line, "--name" or "--name=value".
#pragma once

#include <string>

class CCommandArg {
public:
    // The argument at argv[i].
    CCommandArg(int argc, wchar_t **argv, int i);

    // The option's name, without any "=value".
    const std::wstring &Name() const { return m_Name; }
    // The value given after '=' (empty without one).
    const std::wstring &Value() const { return m_Value; }
    // True when the argument carries its value after '='.
    bool HasValue() const { return m_bHasValue; }

    // The option's value: the one after '=', else the next argument.
    // *pUsed: the arguments it takes (1 or 2). False, with "option 'NAME'
    // needs a value" in *pError, when the command line ends first.
    bool TakeValue(std::wstring *pValue, int *pUsed, std::wstring *pError) const;

private:
    int m_argc;
    wchar_t **m_argv;
    int m_i;
    std::wstring m_Name;
    std::wstring m_Value;
    bool m_bHasValue = false;
};
