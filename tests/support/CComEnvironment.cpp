// CComEnvironment: one multithreaded apartment for the whole test program.
#include "CComEnvironment.h"

#include <windows.h>

#include <objbase.h>

void CComEnvironment::SetUp() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

void CComEnvironment::TearDown() {
    CoUninitialize();
}

const ::testing::Environment *CComEnvironment::Register() {
    static const ::testing::Environment *const s_pEnvironment =
        ::testing::AddGlobalTestEnvironment(new CComEnvironment);
    return s_pEnvironment;
}
