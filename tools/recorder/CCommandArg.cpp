// CCommandArg: splitting "--name=value" and taking an option's value.
#include "CCommandArg.h"

// Splits at the first '=', so "--originator=a=b" has the value "a=b". The value is copied before
// the name is cut, since the cut removes it. "--name=" counts as having a value, an empty one.
CCommandArg::CCommandArg(int argc, wchar_t **argv, int i)
    : m_argc(argc), m_argv(argv), m_i(i), m_Name(argv[i]) {
    const size_t eq = m_Name.find(L'=');
    if (eq != std::wstring::npos) {
        m_Value = m_Name.substr(eq + 1);
        m_Name.erase(eq);
        m_bHasValue = true;
    }
}

bool CCommandArg::TakeValue(std::wstring *pValue, int *pUsed, std::wstring *pError) const {
    if (m_bHasValue) {
        *pValue = m_Value;
        *pUsed = 1;
        return true;
    }
    // Only the option's last-place position fails here; the next argument is otherwise taken as it
    // is.
    if (m_i + 1 >= m_argc) {
        *pError = L"option '" + m_Name + L"' needs a value";
        return false;
    }
    *pValue = m_argv[m_i + 1];
    *pUsed = 2;
    return true;
}
