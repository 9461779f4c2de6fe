// CKaAudioWriter persistence and property pages: IPersistStream through
// CKaWriterState, IPersistPropertyBag through CKaWriterStateBag, and
// ISpecifyPropertyPages naming the module's page.
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

#include "dsfilters/norvaudiowriter/CKaWriterState.h"
#include "dsfilters/norvaudiowriter/CKaWriterStateBag.h"

#include <new>

// Whatever the comments store takes, the saved state holds: every entry's
// records (24 bytes of framing), its key, and its value in both forms (an
// ANSI form of at most 3 bytes per UTF-16 unit and the UTF-16 one), beside
// a file name of at most 32767 characters, stay under the records' limit,
// and the property bag takes as many entries as the store.
static_assert(CBaseCommonAudioComments::kMaxEntries * 24 +
                      CBaseCommonAudioComments::kMaxTextUnits * 5 + 32767 * 2 + 1024 <
                  CKaWriterState::kMaxRecordBytes,
              "a full comments store fits the saved state");
static_assert(CBaseCommonAudioComments::kMaxEntries <=
                  static_cast<size_t>(CKaWriterStateBag::kMaxComments),
              "the property bag loads every entry of a full store");

// --- IPersist -------------------------------------------------------------

STDMETHODIMP CKaAudioWriter::GetClassID(CLSID *pClsID) {
    return CBaseFilter::GetClassID(pClsID);
}

// --- IPersistStream -------------------------------------------------------
// The state is read and given back through the filter's own interfaces,
// which take the filter lock themselves; the filter lock is held here only
// around the remembered stream.

HRESULT CKaAudioWriter::CurrentStateBytes(std::vector<BYTE> *pBytes) {
    CKaWriterState state;
    HRESULT hr = state.Capture(GetOwner());
    if (SUCCEEDED(hr))
        hr = state.Serialize(pBytes);
    return hr;
}

STDMETHODIMP CKaAudioWriter::IsDirty() {
    std::vector<BYTE> bytes;
    HRESULT hr = CurrentStateBytes(&bytes);
    if (FAILED(hr))
        return hr;
    CAutoLock lock(&m_csFilter);
    // A filter never saved or loaded has something to save.
    return (m_bPersisted && bytes == m_PersistedState) ? S_FALSE : S_OK;
}

STDMETHODIMP CKaAudioWriter::Load(IStream *pStm) {
    if (!pStm)
        return E_POINTER;
    CKaWriterState state;
    HRESULT hr = state.Read(pStm);
    if (FAILED(hr))
        return hr;
    return TakeLoadedState(state);
}

STDMETHODIMP CKaAudioWriter::Save(IStream *pStm, BOOL fClearDirty) {
    if (!pStm)
        return E_POINTER;
    std::vector<BYTE> bytes;
    HRESULT hr = CurrentStateBytes(&bytes);
    if (FAILED(hr))
        return hr;
    ULONG cbWritten = 0;
    hr = pStm->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &cbWritten);
    if (FAILED(hr))
        return hr;
    if (cbWritten != bytes.size())
        return STG_E_MEDIUMFULL;
    if (fClearDirty) {
        CAutoLock lock(&m_csFilter);
        m_PersistedState.swap(bytes);
        m_bPersisted = true;
    }
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetSizeMax(ULARGE_INTEGER *pcbSize) {
    if (!pcbSize)
        return E_POINTER;
    std::vector<BYTE> bytes;
    HRESULT hr = CurrentStateBytes(&bytes);
    if (FAILED(hr))
        return hr;
    pcbSize->QuadPart = bytes.size();
    return S_OK;
}

HRESULT CKaAudioWriter::TakeLoadedState(const CKaWriterState &state) {
    HRESULT hr = state.ApplyTo(GetOwner());
    if (FAILED(hr))
        return hr;
    RememberCleanState();
    return S_OK;
}

void CKaAudioWriter::RememberCleanState() {
    std::vector<BYTE> bytes;
    if (SUCCEEDED(CurrentStateBytes(&bytes))) {
        CAutoLock lock(&m_csFilter);
        m_PersistedState.swap(bytes);
        m_bPersisted = true;
    }
}

// --- IPersistPropertyBag --------------------------------------------------
// The same state as the stream, as named properties; the same dirty flag.

STDMETHODIMP CKaAudioWriter::InitNew() {
    // A new filter already holds the defaults.
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::Load(IPropertyBag *pPropBag, IErrorLog *pErrorLog) {
    if (!pPropBag)
        return E_POINTER;
    CKaWriterState state;
    HRESULT hr = CKaWriterStateBag::Read(pPropBag, pErrorLog, &state);
    if (FAILED(hr))
        return hr;
    // Nothing of the writer's in the bag: the filter stays as it is, as
    // after InitNew. The filter category's moniker creates the filter so.
    if (hr == CKaWriterStateBag::kNoWriterState)
        return S_OK;
    return TakeLoadedState(state);
}

STDMETHODIMP CKaAudioWriter::Save(IPropertyBag *pPropBag, BOOL fClearDirty,
                                  BOOL /*fSaveAllProperties*/) {
    if (!pPropBag)
        return E_POINTER;
    // Every property is written every time: a loader needs the whole state.
    CKaWriterState state;
    HRESULT hr = state.Capture(GetOwner());
    if (SUCCEEDED(hr))
        hr = CKaWriterStateBag::Write(state, pPropBag);
    if (FAILED(hr))
        return hr;
    if (fClearDirty)
        RememberCleanState();
    return S_OK;
}

// --- ISpecifyPropertyPages ------------------------------------------------

STDMETHODIMP CKaAudioWriter::GetPages(CAUUID *pPages) {
    if (!pPages)
        return E_POINTER;
    pPages->cElems = 0;
    pPages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pPages->pElems)
        return E_OUTOFMEMORY;
    pPages->pElems[0] = CLSID_KaAudioWriterPropertyPage;
    pPages->cElems = 1;
    return S_OK;
}
