// CScriptObject: reference counting and the live-object count of the
// scripted runtime.
#include "CScriptObject.h"

// Starts each object with one reference, owned by its creator, and deletes it when the last is
// released, keeping the shared live count in step.
const IID IID_ScriptObject = {
    0x7d3c9a51, 0x42e1, 0x4b8f, {0x9a, 0x10, 0x5e, 0x22, 0x6b, 0x01, 0x3c, 0x77}};

CScriptObject::CScriptObject() : m_cRef(1) {
    InterlockedIncrement(&CScriptState::s_cLiveObjects);
}

CScriptObject::~CScriptObject() {
    InterlockedDecrement(&CScriptState::s_cLiveObjects);
}

ULONG CScriptObject::AddRefObject() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG CScriptObject::ReleaseObject() {
    LONG c = InterlockedDecrement(&m_cRef);
    if (c == 0)
        delete this;
    return static_cast<ULONG>(c);
}
