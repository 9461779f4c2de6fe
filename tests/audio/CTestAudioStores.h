// A test-only object that derives from both stores and answers IUnknown for
// them, the way the filter does.
#pragma once

#include "common/audio/CBaseCommonAudioComments.h"
#include "common/audio/CBaseCommonAudioSettings.h"

// Created with one reference; the last Release deletes it and returns 0.
class CTestAudioStores : public CBaseCommonAudioComments, public CBaseCommonAudioSettings {
public:
    static CTestAudioStores *Create() { return new CTestAudioStores(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    IDSFCommonAudioComments *Comments() { return this; }
    IDSFCommonAudioSettings *Settings() { return this; }

private:
    CTestAudioStores() : m_cRef(1) {}
    ~CTestAudioStores() override {}

    LONG m_cRef;
};
