// The objects of the scripted Windows Media runtime (buffer, stream
// configuration, profile, profile manager, input properties, writer, file
// sink) and the exported creation and control functions. Each object records
// its calls in CScriptState; none encodes anything.
#include "CScriptState.h"
#include "WmvScriptedApi.h"

#include "wmsdk/NorvWmsdk.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Answers the object behind one of our interfaces (a private query).
const IID IID_ScriptObject = {0x7d3c9a51, 0x42e1, 0x4b8f, {0x9a, 0x10, 0x5e, 0x22, 0x6b, 0x01, 0x3c, 0x77}};

// The one script state that the objects and the exports share. Setters ask it before they change
// their own field, so when it answers a failure the object keeps its former value and the caller
// gets the scripted HRESULT.
CScriptState &State()
{
    return CScriptState::Instance();
}

// Needs a non-null pmt; the SetMediaType methods check for null before they build this text. The
// result is one line of key=value pairs, with GUIDs cut down to a word or to the first 32 bits so
// that the text is easy to compare.
std::string MediaTypeText(const WM_MEDIA_TYPE *pmt)
{
    std::string text = ScriptFormatText(
        "major=%s sub=%08lX fixed=%d temporal=%d sample=%lu ftype=%s unk=%d cbFormat=%lu",
        IsEqualGUID(pmt->majortype, WMMEDIATYPE_Audio) ? "audio" : "other",
        static_cast<unsigned long>(pmt->subtype.Data1), pmt->bFixedSizeSamples ? 1 : 0,
        pmt->bTemporalCompression ? 1 : 0, static_cast<unsigned long>(pmt->lSampleSize),
        IsEqualGUID(pmt->formattype, WMFORMAT_WaveFormatEx) ? "wfx" : "other",
        pmt->pUnk != nullptr ? 1 : 0, static_cast<unsigned long>(pmt->cbFormat));
    // Both tests are needed before the cast: the pointer must exist and the block must be long
    // enough for a whole WAVEFORMATEX. A block of 10 bytes passes neither this branch nor the
    // next, so its text ends at cbFormat=10.
    if (pmt->pbFormat != nullptr && pmt->cbFormat >= sizeof(WAVEFORMATEX)) {
        const WAVEFORMATEX *pwfx = reinterpret_cast<const WAVEFORMATEX *>(pmt->pbFormat);
        text += ScriptFormatText(" tag=%u ch=%u rate=%lu avg=%lu align=%u bits=%u cbSize=%u",
                                 pwfx->wFormatTag, pwfx->nChannels,
                                 static_cast<unsigned long>(pwfx->nSamplesPerSec),
                                 static_cast<unsigned long>(pwfx->nAvgBytesPerSec),
                                 pwfx->nBlockAlign, pwfx->wBitsPerSample, pwfx->cbSize);
    } else if (pmt->pbFormat == nullptr) {
        // Marks a type without a block apart from one whose block is too short to read, which gets
        // no suffix at all.
        text += " format=none";
    }
    return text;
}

// A media type with its own copy of the format block.
struct MediaTypeCopy {
    // After Assign, mt.pbFormat still holds the source's address. It is good only for the question
    // whether there was a block; the bytes must be read from format, because the source may be
    // gone by then.
    WM_MEDIA_TYPE mt;
    // The owned bytes of the format block. Copying a MediaTypeCopy copies this vector too, which
    // is what lets a cloned stream outlive the one it came from.
    std::vector<BYTE> format;
    // Tells a type that was assigned from the zeroed one of the constructor. Text() reads it;
    // CopyOut does not, and answers the zeroed structure for a type that was not assigned.
    bool bSet;

    MediaTypeCopy() : mt(), bSet(false) {}
    void Assign(const WM_MEDIA_TYPE *pmt)
    {
        mt = *pmt;
        // The copy takes no reference on the object behind pUnk, so it must not keep the pointer
        // either.
        mt.pUnk = nullptr;
        // With a null pbFormat both ends of the range are null, which gives an empty vector
        // whatever cbFormat says. Otherwise exactly cbFormat bytes are copied, so the caller must
        // have that many behind the pointer.
        format.assign(pmt->pbFormat, pmt->pbFormat == nullptr ? pmt->pbFormat
                                                               : pmt->pbFormat + pmt->cbFormat);
        bSet = true;
    }
    // Meant to be called twice: first with a null pType to learn the size, then with a buffer of
    // at least that size. A buffer that is too small gives E_INVALIDARG and leaves both the buffer
    // and *pcbType as they were.
    HRESULT CopyOut(WM_MEDIA_TYPE *pType, DWORD *pcbType) const
    {
        if (pcbType == nullptr)
            return E_POINTER;
        // The structure and its block share one buffer. For a plain WAVEFORMATEX, which is 18
        // bytes, this is sizeof(WM_MEDIA_TYPE) + 18; without a block it is the structure alone.
        const DWORD cbNeeded = sizeof(WM_MEDIA_TYPE) + static_cast<DWORD>(format.size());
        if (pType == nullptr) {
            *pcbType = cbNeeded;
            return S_OK;
        }
        if (*pcbType < cbNeeded)
            return E_INVALIDARG;
        *pType = mt;
        if (mt.pbFormat != nullptr) {
            // The block goes straight behind the structure, and pbFormat is turned to point there.
            // Without this the caller would receive the address kept from Assign. The caller frees
            // one buffer and must not free pbFormat by itself.
            pType->pbFormat = reinterpret_cast<BYTE *>(pType + 1);
            std::memcpy(pType->pbFormat, format.data(), format.size());
        }
        *pcbType = cbNeeded;
        return S_OK;
    }
    std::string Text() const
    {
        if (!bSet)
            return "none";
        // Works on a shallow copy so that this const method can put the address of the owned bytes
        // in pbFormat before the text is made; the stored mt keeps its old pointer. The const_cast
        // is harmless because MediaTypeText only reads.
        WM_MEDIA_TYPE copy = mt;
        copy.pbFormat = mt.pbFormat != nullptr ? const_cast<BYTE *>(format.data()) : nullptr;
        return MediaTypeText(&copy);
    }
};

// Reference counting shared by every object; the count of live objects lets
// a test prove that its code released everything.
class CScriptObject {
public:
    // A new object starts with one reference, which belongs to whoever called new. That is why the
    // creation methods hand out the pointer without an AddRef, while Answer adds one for each
    // query.
    CScriptObject() : m_cRef(1) { InterlockedIncrement(&CScriptState::s_cLiveObjects); }
    // Virtual because ReleaseObject deletes through this base class; the derived destructors,
    // which release streams and sinks or close the file, depend on it.
    virtual ~CScriptObject() { InterlockedDecrement(&CScriptState::s_cLiveObjects); }
    ULONG AddRefObject() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    // The count is kept in a local variable because the member no longer exists once the object
    // has deleted itself. Nothing after the delete may touch this.
    ULONG ReleaseObject()
    {
        LONG c = InterlockedDecrement(&m_cRef);
        if (c == 0)
            delete this;
        return static_cast<ULONG>(c);
    }

private:
    LONG m_cRef;
};

// One set of IUnknown methods for a class that inherits them through several interfaces: the
// overrides serve all of those bases, so they share one count. A class using the macro must derive
// from CScriptObject and supply its own Query.
#define SCRIPT_IUNKNOWN                                                                      \
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override { return Query(riid, ppv); } \
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefObject(); }                         \
    STDMETHODIMP_(ULONG) Release() override { return ReleaseObject(); }

// Takes the interface pointer already cast by the caller. With multiple inheritance each interface
// can lie at a different address in the object, so passing this without a cast would store the
// wrong address in the void pointer.
template <class T> HRESULT Answer(T *p, void **ppv)
{
    p->AddRef();
    *ppv = p;
    return S_OK;
}

// --- Buffer ----------------------------------------------------------------

class CScriptBuffer : public CScriptObject, public INSSBuffer {
public:
    // The whole capacity is allocated and zeroed at once, but the used length starts at 0. A
    // writer of bytes must call SetLength afterwards, or readers that go by GetBufferAndLength see
    // an empty buffer.
    explicit CScriptBuffer(DWORD cbMax) : m_Data(cbMax), m_cbLength(0) {}
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv)
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_INSSBuffer)
            return Answer(static_cast<INSSBuffer *>(this), ppv);
        return E_NOINTERFACE;
    }
    STDMETHODIMP GetLength(DWORD *pdwLength) override
    {
        HRESULT hr = State().Silent("Buffer.GetLength");
        if (FAILED(hr))
            return hr;
        *pdwLength = m_cbLength;
        return S_OK;
    }
    STDMETHODIMP SetLength(DWORD dwLength) override
    {
        HRESULT hr = State().Silent("Buffer.SetLength");
        if (FAILED(hr))
            return hr;
        // The length may reach the capacity but not pass it. For a buffer made with 4096, 4096 is
        // accepted and 4097 gives E_INVALIDARG with the old length kept. This bound keeps readers
        // that trust the length inside the vector.
        if (dwLength > m_Data.size())
            return E_INVALIDARG;
        m_cbLength = dwLength;
        return S_OK;
    }
    STDMETHODIMP GetMaxLength(DWORD *pdwLength) override
    {
        *pdwLength = static_cast<DWORD>(m_Data.size());
        return S_OK;
    }
    STDMETHODIMP GetBuffer(BYTE **ppBuffer) override
    {
        HRESULT hr = State().Silent("Buffer.GetBuffer");
        if (FAILED(hr))
            return hr;
        *ppBuffer = m_Data.data();
        return S_OK;
    }
    // This pair is read without asking State(), unlike GetBuffer and GetLength. The writer and the
    // file sink use it to look at a sample, so their own reads go past the scripted results of
    // those two calls.
    STDMETHODIMP GetBufferAndLength(BYTE **ppBuffer, DWORD *pdwLength) override
    {
        *ppBuffer = m_Data.data();
        *pdwLength = m_cbLength;
        return S_OK;
    }
    const BYTE *Bytes() const { return m_Data.data(); }
    DWORD Length() const { return m_cbLength; }

private:
    // Not resized after construction, so the address given out by GetBuffer stays valid for as
    // long as the caller holds a reference.
    std::vector<BYTE> m_Data;
    DWORD m_cbLength;
};

// --- Stream configuration --------------------------------------------------

class CScriptStream : public CScriptObject,
                      public IWMStreamConfig3,
                      public IWMMediaProps,
                      public IWMPropertyVault {
public:
    // bCodecFormat: a format of the codec table (its calls are not recorded).
    explicit CScriptStream(bool bCodecFormat)
        : m_bCodecFormat(bCodecFormat), m_guidType(WMMEDIATYPE_Audio), m_wNumber(0),
          m_dwBitRate(0), m_dwWindow(0), m_Transport(WMT_Transport_Type_Unreliable)
    {
    }
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv)
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        // The private query answers the class pointer itself and adds no reference, so its
        // receiver must not release it. The void pointer holds a CScriptStream address and may be
        // cast back to exactly that type.
        if (riid == IID_ScriptObject) {
            *ppv = this;
            return S_OK;
        }
        // IUnknown has to be the same pointer on each query, as COM requires for comparing
        // objects. The class has three IUnknown bases, so the cast names one path, through
        // IWMStreamConfig3, to settle which is meant.
        if (riid == IID_IUnknown || riid == IID_IWMStreamConfig)
            return Answer(static_cast<IWMStreamConfig *>(static_cast<IWMStreamConfig3 *>(this)), ppv);
        // The remaining interfaces are looked up in two steps, name and pointer first, so that one
        // check below serves them all. Each has its own name, so one interface can be refused
        // while the others are still answered.
        const char *pszQuery = nullptr;
        void *pAnswer = nullptr;
        if (riid == IID_IWMStreamConfig2) {
            pszQuery = "Stream.QI.IWMStreamConfig2";
            pAnswer = static_cast<IWMStreamConfig2 *>(this);
        } else if (riid == IID_IWMStreamConfig3) {
            pszQuery = "Stream.QI.IWMStreamConfig3";
            pAnswer = static_cast<IWMStreamConfig3 *>(this);
        } else if (riid == IID_IWMMediaProps) {
            pszQuery = "Stream.QI.IWMMediaProps";
            pAnswer = static_cast<IWMMediaProps *>(this);
        } else if (riid == IID_IWMPropertyVault) {
            pszQuery = "Stream.QI.IWMPropertyVault";
            pAnswer = static_cast<IWMPropertyVault *>(this);
        } else {
            return E_NOINTERFACE;
        }
        HRESULT hr = State().Silent(pszQuery);
        if (FAILED(hr))
            return hr;
        // The reference is added only after the script has agreed; a refused query leaves the
        // count unchanged and *ppv null. AddRefObject is used because pAnswer is a bare void
        // pointer here.
        AddRefObject();
        *ppv = pAnswer;
        return S_OK;
    }

    // Makes an independent copy with one reference, owned by the caller. The profile stores and
    // hands out such copies, so later changes to the caller's stream do not reach the profile
    // until it is passed to ReconfigStream. A new field must be added here too, or it is lost on
    // the way into a profile.
    CScriptStream *Clone() const
    {
        // The copy is an ordinary stream even when the source is a codec format, so calls on it
        // are recorded from then on.
        CScriptStream *p = new CScriptStream(false);
        p->m_guidType = m_guidType;
        p->m_wNumber = m_wNumber;
        p->m_Name = m_Name;
        p->m_Connection = m_Connection;
        p->m_dwBitRate = m_dwBitRate;
        p->m_dwWindow = m_dwWindow;
        p->m_Transport = m_Transport;
        p->m_Language = m_Language;
        p->m_Type = m_Type;
        p->m_Properties = m_Properties;
        return p;
    }
    std::string Text() const
    {
        std::string text = ScriptFormatText(
            "number=%u name=%s connection=%s bitrate=%lu window=%lu transport=%d language=%s",
            m_wNumber, ScriptWide(m_Name.c_str()).c_str(), ScriptWide(m_Connection.c_str()).c_str(),
            static_cast<unsigned long>(m_dwBitRate), static_cast<unsigned long>(m_dwWindow),
            static_cast<int>(m_Transport), ScriptWide(m_Language.c_str()).c_str());
        // The map keeps its keys sorted, so properties appear by name and not in the order they
        // were set. Two callers that set the same values in a different order get the same text.
        for (const auto &property : m_Properties)
            text += ScriptFormatText(" %s=%lu", ScriptWide(property.first.c_str()).c_str(),
                                     static_cast<unsigned long>(property.second));
        return text + " " + m_Type.Text();
    }
    WORD Number() const { return m_wNumber; }
    const GUID &StreamType() const { return m_guidType; }
    // Fills the stream with a complete audio type made from one row of the codec table. It writes
    // the fields directly and so asks State() for nothing. The rate, channels and sample size come
    // from the table; the rest is the same for each format.
    void SetCodecFormat(const ScriptFormat &format)
    {
        m_dwBitRate = format.dwBitRate;
        WM_MEDIA_TYPE mt = {};
        mt.majortype = WMMEDIATYPE_Audio;
        mt.subtype = WMMEDIASUBTYPE_WMAudioV9;
        // Overwrites only the first field of the GUID. That is the part MediaTypeText prints, so
        // the type shows as sub=00000161, in step with the format tag below.
        mt.subtype.Data1 = 0x161;
        mt.bFixedSizeSamples = TRUE;
        mt.lSampleSize = 2973;
        mt.formattype = WMFORMAT_WaveFormatEx;
        WAVEFORMATEX wfx = {};
        wfx.wFormatTag = 0x161;
        wfx.nChannels = format.wChannels;
        wfx.nSamplesPerSec = format.dwSamplesPerSec;
        // Bits to bytes, by integer division: 128000 bits per second give 16000, and a remainder
        // is dropped.
        wfx.nAvgBytesPerSec = format.dwBitRate / 8;
        wfx.nBlockAlign = 2973;
        wfx.wBitsPerSample = format.wBitsPerSample;
        // Without a block, cbFormat and pbFormat keep the zero and null of the initialiser, and
        // readers get a type that carries no WAVEFORMATEX.
        if (format.bFormatBlock) {
            mt.cbFormat = sizeof(wfx);
            mt.pbFormat = reinterpret_cast<BYTE *>(&wfx);
        }
        // pbFormat points at the local wfx, so the copy must be made before this method returns.
        m_Type.Assign(&mt);
    }

    // IWMStreamConfig
    STDMETHODIMP GetStreamType(GUID *pguid) override
    {
        *pguid = m_guidType;
        return S_OK;
    }
    STDMETHODIMP GetStreamNumber(WORD *pw) override
    {
        *pw = m_wNumber;
        return S_OK;
    }
    STDMETHODIMP SetStreamNumber(WORD w) override
    {
        // The pattern of the setters: record the attempt with its value, then store the value only
        // on success. A refused setting is therefore passed to the script with its argument but
        // does not show up in Text() or in the getters.
        HRESULT hr = Record("Stream.SetStreamNumber", ScriptFormatText("%u", w));
        if (SUCCEEDED(hr))
            m_wNumber = w;
        return hr;
    }
    STDMETHODIMP GetStreamName(WCHAR *, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE psz) override
    {
        HRESULT hr = Record("Stream.SetStreamName", ScriptWide(psz));
        if (SUCCEEDED(hr))
            m_Name = psz;
        return hr;
    }
    STDMETHODIMP GetConnectionName(WCHAR *, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE psz) override
    {
        HRESULT hr = Record("Stream.SetConnectionName", ScriptWide(psz));
        if (SUCCEEDED(hr))
            m_Connection = psz;
        return hr;
    }
    STDMETHODIMP GetBitrate(DWORD *pdw) override
    {
        // Reading a format from the codec table and reading a stream under construction go by
        // different names, so a failure can be aimed at one without touching the other.
        HRESULT hr = State().Silent(m_bCodecFormat ? "CodecFormat.GetBitrate" : "Stream.GetBitrate");
        if (FAILED(hr))
            return hr;
        *pdw = m_dwBitRate;
        return S_OK;
    }
    STDMETHODIMP SetBitrate(DWORD dw) override
    {
        HRESULT hr = Record("Stream.SetBitrate", ScriptFormatText("%lu", static_cast<unsigned long>(dw)));
        if (SUCCEEDED(hr))
            m_dwBitRate = dw;
        return hr;
    }
    STDMETHODIMP GetBufferWindow(DWORD *pdw) override
    {
        *pdw = m_dwWindow;
        return S_OK;
    }
    STDMETHODIMP SetBufferWindow(DWORD dw) override
    {
        HRESULT hr = Record("Stream.SetBufferWindow", ScriptFormatText("%lu", static_cast<unsigned long>(dw)));
        if (SUCCEEDED(hr))
            m_dwWindow = dw;
        return hr;
    }
    // IWMStreamConfig2
    STDMETHODIMP GetTransportType(WMT_TRANSPORT_TYPE *p) override
    {
        *p = m_Transport;
        return S_OK;
    }
    STDMETHODIMP SetTransportType(WMT_TRANSPORT_TYPE t) override
    {
        HRESULT hr = Record("Stream.SetTransportType", ScriptFormatText("%d", static_cast<int>(t)));
        if (SUCCEEDED(hr))
            m_Transport = t;
        return hr;
    }
    STDMETHODIMP AddDataUnitExtension(GUID, WORD, BYTE *, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDataUnitExtensionCount(WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetDataUnitExtension(WORD, GUID *, WORD *, BYTE *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAllDataUnitExtensions() override { return E_NOTIMPL; }
    // IWMStreamConfig3
    STDMETHODIMP GetLanguage(WCHAR *, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetLanguage(LPWSTR psz) override
    {
        HRESULT hr = Record("Stream.SetLanguage", ScriptWide(psz));
        // A null language counts as an empty one, since a std::wstring cannot be assigned from a
        // null pointer.
        if (SUCCEEDED(hr))
            m_Language = psz != nullptr ? psz : L"";
        return hr;
    }
    // IWMMediaProps
    STDMETHODIMP GetType(GUID *pguid) override
    {
        *pguid = m_guidType;
        return S_OK;
    }
    STDMETHODIMP GetMediaType(WM_MEDIA_TYPE *pType, DWORD *pcbType) override
    {
        HRESULT hr = State().Silent(m_bCodecFormat ? "CodecFormat.GetMediaType" : "Stream.GetMediaType");
        if (FAILED(hr))
            return hr;
        // The size query and the copy both come through here, so a caller that does both asks the
        // script twice under the same name.
        return m_Type.CopyOut(pType, pcbType);
    }
    STDMETHODIMP SetMediaType(WM_MEDIA_TYPE *pType) override
    {
        // Checked before the text is built, because MediaTypeText reads through the pointer.
        if (pType == nullptr)
            return E_POINTER;
        HRESULT hr = Record("Stream.SetMediaType", MediaTypeText(pType));
        if (SUCCEEDED(hr))
            m_Type.Assign(pType);
        return hr;
    }
    // IWMPropertyVault
    STDMETHODIMP GetPropertyCount(DWORD *p) override
    {
        *p = static_cast<DWORD>(m_Properties.size());
        return S_OK;
    }
    STDMETHODIMP GetPropertyByName(const WCHAR *, WMT_ATTR_DATATYPE *, BYTE *, DWORD *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetProperty(const WCHAR *name, WMT_ATTR_DATATYPE type, BYTE *value, DWORD size) override
    {
        // Only values of exactly four bytes are read. A null value or any other size is logged and
        // stored as 0, while the true size still appears in the log, so size=8 with value=0 means
        // a value that was not read.
        DWORD dwValue = 0;
        if (value != nullptr && size == sizeof(DWORD))
            std::memcpy(&dwValue, value, sizeof(DWORD));
        HRESULT hr = Record("Vault.SetProperty",
                            ScriptFormatText("%s type=%d value=%lu size=%lu", ScriptWide(name).c_str(),
                                             static_cast<int>(type), static_cast<unsigned long>(dwValue),
                                             static_cast<unsigned long>(size)));
        // Setting a name again replaces its value, so Text() lists a property once.
        if (SUCCEEDED(hr))
            m_Properties[name] = dwValue;
        return hr;
    }
    STDMETHODIMP GetPropertyByIndex(DWORD, WCHAR *, DWORD *, WMT_ATTR_DATATYPE *, BYTE *, DWORD *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP CopyPropertiesFrom(IWMPropertyVault *) override { return E_NOTIMPL; }
    STDMETHODIMP Clear() override
    {
        m_Properties.clear();
        return S_OK;
    }

private:
    // Sends the setters of this class to one of two places. For a format of the codec table the
    // details are dropped and the script is asked silently; for other streams the call goes in
    // with its details. Both ways can return a failure.
    HRESULT Record(const char *pszName, const std::string &details)
    {
        return m_bCodecFormat ? State().Silent(pszName) : State().Call(pszName, details);
    }

    // Fixed at construction. Clone does not carry it over.
    bool m_bCodecFormat;
    GUID m_guidType;
    WORD m_wNumber;
    std::wstring m_Name;
    std::wstring m_Connection;
    DWORD m_dwBitRate;
    DWORD m_dwWindow;
    WMT_TRANSPORT_TYPE m_Transport;
    std::wstring m_Language;
    // Owns its format block, so the stream does not depend on the memory passed to SetMediaType.
    MediaTypeCopy m_Type;
    std::map<std::wstring, DWORD> m_Properties;
};

// Gets from an interface pointer to the class behind it, or null when p is null or belongs to
// another implementation. The result carries no reference and lives only as long as the caller's
// p. The profile answers the same private IID with its own class, so p must come from a stream
// parameter.
CScriptStream *StreamOf(IUnknown *p)
{
    void *pv = nullptr;
    if (p == nullptr || FAILED(p->QueryInterface(IID_ScriptObject, &pv)))
        return nullptr;
    return static_cast<CScriptStream *>(pv);
}

// --- Profile ---------------------------------------------------------------

class CScriptProfile : public CScriptObject, public IWMProfile3 {
public:
    CScriptProfile() {}
    // Each held stream is a clone whose single reference belongs to this profile, so one Release
    // apiece destroys them unless somebody else has added a reference.
    ~CScriptProfile() override
    {
        for (CScriptStream *p : m_Streams)
            p->Release();
    }
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv)
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        // As with the stream, no reference is added; SetProfile of the writer uses the answer
        // within its own call and does not keep it.
        if (riid == IID_ScriptObject) {
            *ppv = this;
            return S_OK;
        }
        if (riid == IID_IUnknown || riid == IID_IWMProfile || riid == IID_IWMProfile2)
            return Answer(static_cast<IWMProfile3 *>(this), ppv);
        // The answer is the same pointer as above, but this IID asks the script first. A failure
        // here gives a profile that still works through IWMProfile and IWMProfile2 while refusing
        // the newer interface.
        if (riid == IID_IWMProfile3) {
            HRESULT hr = State().Silent("Profile.QI.IWMProfile3");
            if (FAILED(hr))
                return hr;
            return Answer(static_cast<IWMProfile3 *>(this), ppv);
        }
        return E_NOINTERFACE;
    }
    // The stream texts follow in the order the streams were added, each in square brackets, so one
    // line shows the whole profile at the moment it was given to the writer.
    std::string Text() const
    {
        std::string text = ScriptFormatText("name=%s description=%s streams=%u",
                                            ScriptWide(m_Name.c_str()).c_str(),
                                            ScriptWide(m_Description.c_str()).c_str(),
                                            static_cast<unsigned>(m_Streams.size()));
        for (const CScriptStream *p : m_Streams)
            text += " [" + p->Text() + "]";
        return text;
    }
    const std::vector<CScriptStream *> &Streams() const { return m_Streams; }

    STDMETHODIMP GetVersion(WMT_VERSION *p) override
    {
        *p = WMT_VER_9_0;
        return S_OK;
    }
    STDMETHODIMP GetName(WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetName(const WCHAR *psz) override
    {
        HRESULT hr = State().Call("Profile.SetName", ScriptWide(psz));
        if (SUCCEEDED(hr))
            m_Name = psz;
        return hr;
    }
    STDMETHODIMP GetDescription(WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetDescription(const WCHAR *psz) override
    {
        HRESULT hr = State().Call("Profile.SetDescription", ScriptWide(psz));
        if (SUCCEEDED(hr))
            m_Description = psz;
        return hr;
    }
    STDMETHODIMP GetStreamCount(DWORD *p) override
    {
        *p = static_cast<DWORD>(m_Streams.size());
        return S_OK;
    }
    STDMETHODIMP GetStream(DWORD, IWMStreamConfig **) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamByNumber(WORD w, IWMStreamConfig **pp) override
    {
        *pp = nullptr;
        HRESULT hr = State().Call("Profile.GetStreamByNumber", ScriptFormatText("%u", w));
        if (FAILED(hr))
            return hr;
        // The first stream with the number wins, as AddStream does not compare numbers. The caller
        // gets a clone, and changes to it take effect only after ReconfigStream.
        for (CScriptStream *p : m_Streams) {
            if (p->Number() == w) {
                *pp = p->Clone();
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    STDMETHODIMP RemoveStream(IWMStreamConfig *) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveStreamByNumber(WORD) override { return E_NOTIMPL; }
    STDMETHODIMP AddStream(IWMStreamConfig *pConfig) override
    {
        CScriptStream *p = StreamOf(pConfig);
        // The call is recorded before the stream is judged, so an attempt with an object of
        // another implementation is logged as "foreign" and then fails with E_INVALIDARG.
        HRESULT hr = State().Call("Profile.AddStream", p != nullptr ? p->Text() : "foreign");
        if (FAILED(hr))
            return hr;
        if (p == nullptr)
            return E_INVALIDARG;
        // Storing a clone freezes the stream as it is now. The caller keeps its own reference and
        // may go on to change or release its object.
        m_Streams.push_back(p->Clone());
        return S_OK;
    }
    STDMETHODIMP ReconfigStream(IWMStreamConfig *pConfig) override
    {
        CScriptStream *p = StreamOf(pConfig);
        HRESULT hr = State().Call("Profile.ReconfigStream", p != nullptr ? p->Text() : "foreign");
        if (FAILED(hr))
            return hr;
        if (p == nullptr)
            return E_INVALIDARG;
        // Iterates by reference to the stored pointer, so that the replacement lands in the vector
        // and keeps its place. The stream is found by number; one whose number was changed since
        // it was added matches nothing, or another stream.
        for (CScriptStream *&pHeld : m_Streams) {
            if (pHeld->Number() == p->Number()) {
                // Releasing before cloning works because p is not the held stream: held streams
                // leave the profile as clones, so the caller's p is a separate object.
                pHeld->Release();
                pHeld = p->Clone();
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    STDMETHODIMP CreateNewStream(REFGUID guid, IWMStreamConfig **pp) override
    {
        *pp = nullptr;
        HRESULT hr = State().Call("Profile.CreateNewStream",
                                  IsEqualGUID(guid, WMMEDIATYPE_Audio) ? "audio" : "other");
        if (FAILED(hr))
            return hr;
        *pp = new CScriptStream(false);
        return S_OK;
    }
    STDMETHODIMP GetMutualExclusionCount(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetMutualExclusion(DWORD, IWMMutualExclusion **) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveMutualExclusion(IWMMutualExclusion *) override { return E_NOTIMPL; }
    STDMETHODIMP AddMutualExclusion(IWMMutualExclusion *) override { return E_NOTIMPL; }
    STDMETHODIMP CreateNewMutualExclusion(IWMMutualExclusion **) override { return E_NOTIMPL; }
    STDMETHODIMP GetProfileID(GUID *) override { return E_NOTIMPL; }
    STDMETHODIMP GetStorageFormat(WMT_STORAGE_FORMAT *) override { return E_NOTIMPL; }
    STDMETHODIMP SetStorageFormat(WMT_STORAGE_FORMAT) override { return E_NOTIMPL; }
    STDMETHODIMP GetBandwidthSharingCount(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetBandwidthSharing(DWORD, IWMBandwidthSharing **) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveBandwidthSharing(IWMBandwidthSharing *) override { return E_NOTIMPL; }
    STDMETHODIMP AddBandwidthSharing(IWMBandwidthSharing *) override { return E_NOTIMPL; }
    STDMETHODIMP CreateNewBandwidthSharing(IWMBandwidthSharing **) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamPrioritization(IWMStreamPrioritization **) override { return E_NOTIMPL; }
    STDMETHODIMP SetStreamPrioritization(IWMStreamPrioritization *) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveStreamPrioritization() override { return E_NOTIMPL; }
    STDMETHODIMP CreateNewStreamPrioritization(IWMStreamPrioritization **) override { return E_NOTIMPL; }
    STDMETHODIMP GetExpectedPacketCount(QWORD, QWORD *) override { return E_NOTIMPL; }

private:
    std::wstring m_Name;
    std::wstring m_Description;
    // Owning pointers, one reference each. The order is the order of adding, and it becomes the
    // order of the writer's inputs.
    std::vector<CScriptStream *> m_Streams;
};

// --- Profile manager and codec information ---------------------------------

class CScriptProfileManager : public CScriptObject, public IWMProfileManager, public IWMCodecInfo3 {
public:
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv)
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IWMProfileManager)
            return Answer(static_cast<IWMProfileManager *>(this), ppv);
        // All three codec interfaces go by one name in the script, so a failure set for it refuses
        // them together. They get the same pointer, since IWMCodecInfo3 extends the other two.
        if (riid == IID_IWMCodecInfo || riid == IID_IWMCodecInfo2 || riid == IID_IWMCodecInfo3) {
            HRESULT hr = State().Silent("ProfileManager.QI.IWMCodecInfo3");
            if (FAILED(hr))
                return hr;
            return Answer(static_cast<IWMCodecInfo3 *>(this), ppv);
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP CreateEmptyProfile(WMT_VERSION version, IWMProfile **pp) override
    {
        *pp = nullptr;
        HRESULT hr = State().Call("ProfileManager.CreateEmptyProfile",
                                  ScriptFormatText("version=0x%X", static_cast<unsigned>(version)));
        if (FAILED(hr))
            return hr;
        *pp = new CScriptProfile();
        return S_OK;
    }
    STDMETHODIMP LoadProfileByID(REFGUID, IWMProfile **) override { return E_NOTIMPL; }
    STDMETHODIMP LoadProfileByData(const WCHAR *, IWMProfile **) override { return E_NOTIMPL; }
    STDMETHODIMP SaveProfile(IWMProfile *, WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetSystemProfileCount(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP LoadSystemProfile(DWORD, IWMProfile **) override { return E_NOTIMPL; }

    // For a type other than audio the count is 0 with S_OK, so a caller's loop over codecs simply
    // does not run. The two methods below treat such a type as an invalid argument instead.
    STDMETHODIMP GetCodecInfoCount(REFGUID guid, DWORD *count) override
    {
        HRESULT hr = State().Call("CodecInfo.GetCodecInfoCount");
        if (FAILED(hr))
            return hr;
        *count = IsEqualGUID(guid, WMMEDIATYPE_Audio)
                     ? static_cast<DWORD>(State().Codecs().size())
                     : 0;
        return S_OK;
    }
    STDMETHODIMP GetCodecFormatCount(REFGUID guid, DWORD codec, DWORD *count) override
    {
        HRESULT hr = State().Call("CodecInfo.GetCodecFormatCount",
                                  ScriptFormatText("codec=%lu", static_cast<unsigned long>(codec)));
        if (FAILED(hr))
            return hr;
        // Works on a local copy of the table, so the size check and the access see the same rows.
        std::vector<std::vector<ScriptFormat>> codecs = State().Codecs();
        if (!IsEqualGUID(guid, WMMEDIATYPE_Audio) || codec >= codecs.size())
            return E_INVALIDARG;
        *count = static_cast<DWORD>(codecs[codec].size());
        return S_OK;
    }
    STDMETHODIMP GetCodecFormat(REFGUID guid, DWORD codec, DWORD format, IWMStreamConfig **pp) override
    {
        *pp = nullptr;
        HRESULT hr = State().Call("CodecInfo.GetCodecFormat",
                                  ScriptFormatText("codec=%lu format=%lu", static_cast<unsigned long>(codec),
                                                   static_cast<unsigned long>(format)));
        if (FAILED(hr))
            return hr;
        std::vector<std::vector<ScriptFormat>> codecs = State().Codecs();
        // The order of the tests matters: codec must be known to be in range before codecs[codec]
        // is read. With two codecs of three formats each, codec 1 format 2 is the last valid pair;
        // codec 2 stops at the second test and format 3 at the third.
        if (!IsEqualGUID(guid, WMMEDIATYPE_Audio) || codec >= codecs.size() ||
            format >= codecs[codec].size())
            return E_INVALIDARG;
        // Each call builds a new stream from the table row, so changing a format that was handed
        // out does not change the table or the next caller's copy.
        CScriptStream *p = new CScriptStream(true);
        p->SetCodecFormat(codecs[codec][format]);
        *pp = p;
        return S_OK;
    }
    STDMETHODIMP GetCodecName(REFGUID, DWORD, WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetCodecFormatDesc(REFGUID, DWORD, DWORD, IWMStreamConfig **, WCHAR *, DWORD *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetCodecFormatProp(REFGUID, DWORD, DWORD, const WCHAR *, WMT_ATTR_DATATYPE *, BYTE *,
                                    DWORD *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetCodecProp(REFGUID, DWORD, const WCHAR *, WMT_ATTR_DATATYPE *, BYTE *, DWORD *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetCodecEnumerationSetting(REFGUID, DWORD, const WCHAR *, WMT_ATTR_DATATYPE, const BYTE *,
                                            DWORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetCodecEnumerationSetting(REFGUID, DWORD, const WCHAR *, WMT_ATTR_DATATYPE *, BYTE *,
                                            DWORD *) override
    {
        return E_NOTIMPL;
    }
};

// --- Writer input properties -----------------------------------------------

class CScriptInputProps : public CScriptObject, public IWMInputMediaProps {
public:
    // Holds its input number just to name it in the log; there is no link back to the writer.
    CScriptInputProps(DWORD dwInput, const GUID &guidType) : m_dwInput(dwInput), m_guidType(guidType) {}
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv)
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IWMMediaProps || riid == IID_IWMInputMediaProps)
            return Answer(static_cast<IWMInputMediaProps *>(this), ppv);
        return E_NOINTERFACE;
    }
    STDMETHODIMP GetType(GUID *pguid) override
    {
        HRESULT hr = State().Silent("InputProps.GetType");
        if (FAILED(hr))
            return hr;
        *pguid = m_guidType;
        return S_OK;
    }
    STDMETHODIMP GetMediaType(WM_MEDIA_TYPE *pType, DWORD *pcb) override { return m_Type.CopyOut(pType, pcb); }
    STDMETHODIMP SetMediaType(WM_MEDIA_TYPE *pType) override
    {
        if (pType == nullptr)
            return E_POINTER;
        // The input number is put in front of the type, so the log tells which input a format was
        // meant for even though Writer.SetInputProps records no format.
        HRESULT hr = State().Call("InputProps.SetMediaType",
                                  ScriptFormatText("input=%lu ", static_cast<unsigned long>(m_dwInput)) +
                                      MediaTypeText(pType));
        if (SUCCEEDED(hr))
            m_Type.Assign(pType);
        return hr;
    }
    STDMETHODIMP GetConnectionName(WCHAR *, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetGroupName(WCHAR *, WORD *) override { return E_NOTIMPL; }

private:
    DWORD m_dwInput;
    GUID m_guidType;
    // Empty until SetMediaType succeeds. Until then GetMediaType answers a zeroed structure with
    // no format block.
    MediaTypeCopy m_Type;
};

// --- File sink ---------------------------------------------------------------

// Writes the header block and every data unit to the named file, unencoded.
class CScriptFileSink : public CScriptObject, public IWMWriterFileSink2 {
public:
    CScriptFileSink() : m_hFile(INVALID_HANDLE_VALUE), m_cbFile(0) {}
    ~CScriptFileSink() override { CloseFile(); }
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv)
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IWMWriterSink || riid == IID_IWMWriterFileSink)
            return Answer(static_cast<IWMWriterFileSink2 *>(this), ppv);
        if (riid == IID_IWMWriterFileSink2) {
            HRESULT hr = State().Silent("FileSink.QI.IWMWriterFileSink2");
            if (FAILED(hr))
                return hr;
            return Answer(static_cast<IWMWriterFileSink2 *>(this), ppv);
        }
        return E_NOINTERFACE;
    }
    // Header and data units take the same path and differ only in the name they are recorded
    // under. Both are appended at the current position of the file, so the file holds the units in
    // the order the writer delivered them.
    STDMETHODIMP OnHeader(INSSBuffer *pHeader) override
    {
        return WriteBuffer("FileSink.OnHeader", pHeader);
    }
    STDMETHODIMP IsRealTime(WINBOOL *pf) override
    {
        *pf = FALSE;
        return S_OK;
    }
    STDMETHODIMP AllocateDataUnit(DWORD cb, INSSBuffer **pp) override
    {
        *pp = new CScriptBuffer(cb);
        return S_OK;
    }
    STDMETHODIMP OnDataUnit(INSSBuffer *pUnit) override { return WriteBuffer("FileSink.OnDataUnit", pUnit); }
    STDMETHODIMP OnEndWriting() override
    {
        // The file is closed whatever the script answers, so that a scripted failure does not
        // leave it open; the failure is still returned.
        HRESULT hr = State().Call("FileSink.OnEndWriting");
        CloseFile();
        return hr;
    }
    STDMETHODIMP Open(const WCHAR *pszName) override
    {
        HRESULT hr = State().Call("FileSink.Open", ScriptWide(pszName));
        if (FAILED(hr))
            return hr;
        // Reached only when the script allows the call. A file still open from an earlier Open is
        // closed first, because its handle would otherwise be overwritten and leak.
        CloseFile();
        // CREATE_ALWAYS empties an existing file, and FILE_SHARE_READ lets others read it while
        // the sink is still writing.
        m_hFile = CreateFileW(pszName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_hFile == INVALID_HANDLE_VALUE)
            return HRESULT_FROM_WIN32(GetLastError());
        // The count starts again with each file that was opened. Closing does not reset it, so
        // GetFileSize still answers the size of the last file after the end of writing.
        m_cbFile = 0;
        return S_OK;
    }
    STDMETHODIMP Start(QWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stop(QWORD) override { return E_NOTIMPL; }
    STDMETHODIMP IsStopped(BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP GetFileDuration(QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetFileSize(QWORD *pcb) override
    {
        HRESULT hr = State().Call("FileSink.GetFileSize");
        if (FAILED(hr))
            return hr;
        *pcb = m_cbFile;
        return S_OK;
    }
    STDMETHODIMP Close() override
    {
        CloseFile();
        return S_OK;
    }
    STDMETHODIMP IsClosed(BOOL *pf) override
    {
        *pf = m_hFile == INVALID_HANDLE_VALUE;
        return S_OK;
    }

private:
    // The one way into the file. The call is recorded with its byte count before the handle is
    // checked, so a unit that arrives with no file open is recorded and then fails with E_FAIL. A
    // null or unreadable buffer gives E_POINTER and is not recorded.
    HRESULT WriteBuffer(const char *pszName, INSSBuffer *pBuffer)
    {
        BYTE *pBytes = nullptr;
        DWORD cb = 0;
        if (pBuffer == nullptr || FAILED(pBuffer->GetBufferAndLength(&pBytes, &cb)))
            return E_POINTER;
        HRESULT hr = State().Call(pszName, ScriptFormatText("bytes=%lu", static_cast<unsigned long>(cb)));
        if (FAILED(hr))
            return hr;
        DWORD cbWritten = 0;
        if (m_hFile == INVALID_HANDLE_VALUE || !WriteFile(m_hFile, pBytes, cb, &cbWritten, nullptr))
            return E_FAIL;
        // Counts the bytes the system reports as written, not the bytes asked for. Units of 100
        // and 50 bytes after a header of H bytes bring it to H + 150.
        m_cbFile += cbWritten;
        return S_OK;
    }
    // May be called any number of times: resetting the handle makes a second call do nothing.
    // Close, Open, OnEndWriting and the destructor rely on that.
    void CloseFile()
    {
        if (m_hFile != INVALID_HANDLE_VALUE) {
            CloseHandle(m_hFile);
            m_hFile = INVALID_HANDLE_VALUE;
        }
    }

    // INVALID_HANDLE_VALUE stands for no open file. IsClosed, WriteBuffer and CloseFile all test
    // for it.
    HANDLE m_hFile;
    QWORD m_cbFile;
};

// --- Writer -------------------------------------------------------------------

class CScriptWriter : public CScriptObject,
                      public IWMWriter,
                      public IWMWriterAdvanced,
                      public IWMHeaderInfo3 {
public:
    CScriptWriter() : m_bWriting(false) {}
    // Gives back the reference AddSink took for each sink that was not removed. A sink whose last
    // reference this is closes its file as it is destroyed.
    ~CScriptWriter() override
    {
        for (IWMWriterSink *p : m_Sinks)
            p->Release();
    }
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv)
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IWMWriter)
            return Answer(static_cast<IWMWriter *>(this), ppv);
        if (riid == IID_IWMWriterAdvanced) {
            HRESULT hr = State().Silent("Writer.QI.IWMWriterAdvanced");
            if (FAILED(hr))
                return hr;
            return Answer(static_cast<IWMWriterAdvanced *>(this), ppv);
        }
        if (riid == IID_IWMHeaderInfo || riid == IID_IWMHeaderInfo2 || riid == IID_IWMHeaderInfo3) {
            HRESULT hr = State().Silent("Writer.QI.IWMHeaderInfo3");
            if (FAILED(hr))
                return hr;
            return Answer(static_cast<IWMHeaderInfo3 *>(this), ppv);
        }
        return E_NOINTERFACE;
    }

    // IWMWriter
    STDMETHODIMP SetProfileByID(REFGUID guid) override
    {
        // A GUID outside this list is logged as "unknown" but not refused; it sets up one audio
        // input like the others.
        const char *pszName = "unknown";
        if (IsEqualGUID(guid, WMProfile_V80_32StereoAudio))
            pszName = "V80_32StereoAudio";
        else if (IsEqualGUID(guid, WMProfile_V80_48StereoAudio))
            pszName = "V80_48StereoAudio";
        else if (IsEqualGUID(guid, WMProfile_V80_64StereoAudio))
            pszName = "V80_64StereoAudio";
        else if (IsEqualGUID(guid, WMProfile_V80_96StereoAudio))
            pszName = "V80_96StereoAudio";
        else if (IsEqualGUID(guid, WMProfile_V80_128StereoAudio))
            pszName = "V80_128StereoAudio";
        HRESULT hr = State().Call("Writer.SetProfileByID", pszName);
        if (FAILED(hr))
            return hr;
        // A system profile here means one audio input. The override comes second because it
        // replaces the whole list when the script has set one.
        m_InputTypes.assign(1, WMMEDIATYPE_Audio);
        ApplyInputOverride();
        return S_OK;
    }
    STDMETHODIMP SetProfile(IWMProfile *pProfile) override
    {
        // Same private query as for streams: p stays null for a null profile or one of another
        // implementation, which is logged as "foreign" and then refused. Nothing of the profile is
        // kept after this method but the types of its streams.
        void *pv = nullptr;
        CScriptProfile *p = nullptr;
        if (pProfile != nullptr && SUCCEEDED(pProfile->QueryInterface(IID_ScriptObject, &pv)))
            p = static_cast<CScriptProfile *>(pv);
        HRESULT hr = State().Call("Writer.SetProfile", p != nullptr ? p->Text() : "foreign");
        if (FAILED(hr))
            return hr;
        if (p == nullptr)
            return E_INVALIDARG;
        // One input per stream, in the profile's order, replacing the inputs of any earlier
        // profile.
        m_InputTypes.clear();
        for (const CScriptStream *pStream : p->Streams())
            m_InputTypes.push_back(pStream->StreamType());
        ApplyInputOverride();
        return S_OK;
    }
    STDMETHODIMP SetOutputFilename(const WCHAR *) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputCount(DWORD *pc) override
    {
        HRESULT hr = State().Call("Writer.GetInputCount");
        if (FAILED(hr))
            return hr;
        *pc = static_cast<DWORD>(m_InputTypes.size());
        return S_OK;
    }
    STDMETHODIMP GetInputProps(DWORD dwInput, IWMInputMediaProps **pp) override
    {
        *pp = nullptr;
        HRESULT hr = State().Call("Writer.GetInputProps", ScriptFormatText("%lu", static_cast<unsigned long>(dwInput)));
        if (FAILED(hr))
            return hr;
        // With no profile set the list is empty, so input 0 is refused as well. The override can
        // change the valid range: with a count of 3, inputs 0 to 2 are accepted.
        if (dwInput >= m_InputTypes.size())
            return E_INVALIDARG;
        *pp = new CScriptInputProps(dwInput, m_InputTypes[dwInput]);
        return S_OK;
    }
    STDMETHODIMP SetInputProps(DWORD dwInput, IWMInputMediaProps *pInput) override
    {
        // Records whether properties were given and for which input, but stores nothing.
        // GetInputProps makes a new object each time, so a type set on an earlier one is not found
        // on the next.
        return State().Call("Writer.SetInputProps",
                            ScriptFormatText("%lu %s", static_cast<unsigned long>(dwInput),
                                             pInput != nullptr ? "props" : "null"));
    }
    STDMETHODIMP GetInputFormatCount(DWORD, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputFormat(DWORD, DWORD, IWMInputMediaProps **) override { return E_NOTIMPL; }
    STDMETHODIMP BeginWriting() override
    {
        HRESULT hr = State().Call("Writer.BeginWriting");
        if (FAILED(hr))
            return hr;
        // From here on WriteSample passes samples to the sinks; EndWriting ends that state.
        m_bWriting = true;
        // Builds the header in a normal sample buffer, so that the sinks receive it through the
        // same interface as the data units. It is shared by all sinks of the loop below.
        CScriptBuffer *pHeader = new CScriptBuffer(kScriptHeaderBytes);
        BYTE *pBytes = nullptr;
        pHeader->GetBuffer(&pBytes);
        // Zero fill first, text second: the header is the 17 characters of the mark, without a
        // terminator of their own, followed by zeros up to kScriptHeaderBytes. That constant must
        // be at least 17.
        std::memset(pBytes, 0, kScriptHeaderBytes);
        std::memcpy(pBytes, "NORV-SCRIPTED-WMA", 17);
        // A new buffer has length 0, and sinks write as many bytes as the length says; without
        // this call the header in the file would be empty.
        pHeader->SetLength(kScriptHeaderBytes);
        for (IWMWriterSink *p : m_Sinks)
            p->OnHeader(pHeader);
        // Drops the writer's own reference after the last sink has seen the header. A sink that
        // needs it longer has to add a reference during OnHeader.
        pHeader->Release();
        return S_OK;
    }
    STDMETHODIMP EndWriting() override
    {
        HRESULT hr = State().Call("Writer.EndWriting");
        if (FAILED(hr))
            return hr;
        // Also catches a second EndWriting, since the flag is cleared below. The call is recorded
        // even then.
        if (!m_bWriting)
            return E_UNEXPECTED;
        m_bWriting = false;
        for (IWMWriterSink *p : m_Sinks)
            p->OnEndWriting();
        return S_OK;
    }
    STDMETHODIMP AllocateSample(DWORD cb, INSSBuffer **pp) override
    {
        *pp = nullptr;
        HRESULT hr = State().Call("Writer.AllocateSample", ScriptFormatText("%lu", static_cast<unsigned long>(cb)));
        if (FAILED(hr))
            return hr;
        *pp = new CScriptBuffer(cb);
        return S_OK;
    }
    STDMETHODIMP WriteSample(DWORD dwInput, QWORD cnsTime, DWORD dwFlags, INSSBuffer *pSample) override
    {
        BYTE *pBytes = nullptr;
        DWORD cb = 0;
        // A null sample leaves cb at 0, so the loop below does not run and the null pointer is not
        // read.
        if (pSample != nullptr)
            pSample->GetBufferAndLength(&pBytes, &cb);
        // FNV-1a of the bytes, so a test can tell blocks apart without the file.
        DWORD dwHash = 2166136261u;
        // Unsigned arithmetic wraps at 32 bits, as the hash needs. An empty sample keeps the start
        // value and is logged as hash=811C9DC5; a single zero byte gives 050C5D1F. The hash
        // depends on the order of the bytes as well as on their values.
        for (DWORD i = 0; i < cb; ++i)
            dwHash = (dwHash ^ pBytes[i]) * 16777619u;
        HRESULT hr = State().Call(
            "Writer.WriteSample",
            ScriptFormatText("input=%lu time=%llu flags=%lu bytes=%lu hash=%08lX", static_cast<unsigned long>(dwInput),
                             static_cast<unsigned long long>(cnsTime), static_cast<unsigned long>(dwFlags),
                             static_cast<unsigned long>(cb), static_cast<unsigned long>(dwHash)));
        if (FAILED(hr))
            return hr;
        // Tested after the call was recorded, so a sample sent before BeginWriting or after
        // EndWriting is logged with its hash but does not reach a sink.
        if (!m_bWriting)
            return E_UNEXPECTED;
        // The sinks get the caller's own buffer, not a copy, in the order they were added.
        for (IWMWriterSink *p : m_Sinks)
            p->OnDataUnit(pSample);
        return S_OK;
    }
    STDMETHODIMP Flush() override { return E_NOTIMPL; }

    // IWMWriterAdvanced
    STDMETHODIMP GetSinkCount(DWORD *pc) override
    {
        *pc = static_cast<DWORD>(m_Sinks.size());
        return S_OK;
    }
    STDMETHODIMP GetSink(DWORD, IWMWriterSink **) override { return E_NOTIMPL; }
    STDMETHODIMP AddSink(IWMWriterSink *pSink) override
    {
        HRESULT hr = State().Call("Writer.AddSink");
        if (FAILED(hr))
            return hr;
        if (pSink == nullptr)
            return E_POINTER;
        // The writer holds its own reference, so the caller may release the sink right after
        // adding it. A sink added twice is held twice and receives each unit twice. One added
        // after BeginWriting gets no header.
        pSink->AddRef();
        m_Sinks.push_back(pSink);
        return S_OK;
    }
    STDMETHODIMP RemoveSink(IWMWriterSink *pSink) override
    {
        HRESULT hr = State().Call("Writer.RemoveSink");
        if (FAILED(hr))
            return hr;
        // Compares the pointer values, so the sink must be removed through the same IWMWriterSink
        // pointer it was added with. Of a sink that was added twice, one entry goes.
        for (auto it = m_Sinks.begin(); it != m_Sinks.end(); ++it) {
            if (*it == pSink) {
                (*it)->Release();
                m_Sinks.erase(it);
                // Must leave the loop at once, because erase has made the iterator invalid.
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    STDMETHODIMP WriteStreamSample(WORD, QWORD, DWORD, QWORD, DWORD, INSSBuffer *) override { return E_NOTIMPL; }
    STDMETHODIMP SetLiveSource(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP IsRealTime(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP GetWriterTime(QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetStatistics(WORD, WM_WRITER_STATISTICS *) override { return E_NOTIMPL; }
    STDMETHODIMP SetSyncTolerance(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetSyncTolerance(DWORD *) override { return E_NOTIMPL; }

    // IWMHeaderInfo3 (only SetAttribute is of use here)
    STDMETHODIMP GetAttributeCount(WORD, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetAttributeByIndex(WORD, WORD *, WCHAR *, WORD *, WMT_ATTR_DATATYPE *, BYTE *, WORD *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetAttributeByName(WORD *, LPCWSTR, WMT_ATTR_DATATYPE *, BYTE *, WORD *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetAttribute(WORD stream, LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE *value,
                              WORD length) override
    {
        std::string text = ScriptFormatText("stream=%u name=%s type=%d length=%u", stream, ScriptWide(name).c_str(),
                                            static_cast<int>(type), length);
        // Only string values are shown as text; for other types, the log has the type and the
        // length. The length is in bytes, so less than one WCHAR means there is nothing to show.
        if (type == WMT_TYPE_STRING && value != nullptr && length >= sizeof(WCHAR)) {
            // Built with an explicit length so that nothing past the value is read if it has no
            // terminator. On Windows, "AB" with its terminator has length 6 and gives three
            // characters; c_str() below then ends the logged value at the terminator, as value=AB.
            std::wstring wide(reinterpret_cast<const WCHAR *>(value), length / sizeof(WCHAR));
            text += " value=" + ScriptWide(wide.c_str());
        }
        return State().Call("Header.SetAttribute", text);
    }
    STDMETHODIMP GetMarkerCount(WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetMarker(WORD, WCHAR *, WORD *, QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP AddMarker(LPCWSTR_WMSDK_TYPE_SAFE, QWORD) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveMarker(WORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetScriptCount(WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetScript(WORD, WCHAR *, WORD *, WCHAR *, WORD *, QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP AddScript(LPCWSTR_WMSDK_TYPE_SAFE, LPCWSTR_WMSDK_TYPE_SAFE, QWORD) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveScript(WORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetCodecInfoCount(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetCodecInfo(DWORD, WORD *, WCHAR *, WORD *, WCHAR *, WMT_CODEC_INFO_TYPE *, WORD *, BYTE *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetAttributeCountEx(WORD, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetAttributeIndices(WORD, LPCWSTR, WORD *, WORD *, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetAttributeByIndexEx(WORD, WORD, LPWSTR, WORD *, WMT_ATTR_DATATYPE *, WORD *, BYTE *,
                                       DWORD *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP ModifyAttribute(WORD, WORD, WMT_ATTR_DATATYPE, WORD, const BYTE *, DWORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP AddAttribute(WORD, LPCWSTR, WORD *, WMT_ATTR_DATATYPE, WORD, const BYTE *, DWORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP DeleteAttribute(WORD, WORD) override { return E_NOTIMPL; }
    STDMETHODIMP AddCodecInfo(LPCWSTR_WMSDK_TYPE_SAFE, LPCWSTR_WMSDK_TYPE_SAFE, WMT_CODEC_INFO_TYPE, WORD,
                              BYTE *) override
    {
        return E_NOTIMPL;
    }

private:
    // Lets the script decide how many inputs the writer shows, whatever the profile holds. Both
    // SetProfile methods call it last, so an override set after them has no effect until the next
    // profile is set.
    void ApplyInputOverride()
    {
        int count = -1;
        int audio = -1;
        State().WriterInputs(&count, &audio);
        // A negative count means no override, and the inputs of the profile stay. A count of 0 is
        // an override too and leaves the writer with no inputs.
        if (count < 0)
            return;
        const GUID guidOther = WMMEDIASUBTYPE_PCM; // any type but audio
        m_InputTypes.assign(count, guidOther);
        // With count 3 and audio 1 the inputs become other, audio, other. An index outside the
        // range, such as -1, leaves no audio input at all, which is how a caller's search for one
        // can be made to fail.
        if (audio >= 0 && audio < count)
            m_InputTypes[audio] = WMMEDIATYPE_Audio;
    }

    bool m_bWriting;
    // Media type of each input, indexed by input number. It is filled when a profile is set and
    // not changed by writing.
    std::vector<GUID> m_InputTypes;
    // One counted reference per entry, in the order of delivery.
    std::vector<IWMWriterSink *> m_Sinks;
};

} // namespace

// --- Exports -------------------------------------------------------------------

extern "C" {

// The object comes with the one reference of its constructor, which the caller takes over and must
// release; ScriptGetLiveObjects counts the object until then.
HRESULT WINAPI WMCreateWriter(IUnknown *pUnkCert, IWMWriter **ppWriter)
{
    if (ppWriter == nullptr)
        return E_POINTER;
    *ppWriter = nullptr;
    HRESULT hr = State().Call("WMCreateWriter", pUnkCert != nullptr ? "cert" : "null");
    if (FAILED(hr))
        return hr;
    *ppWriter = new CScriptWriter();
    return S_OK;
}

HRESULT WINAPI WMCreateWriterFileSink(IWMWriterFileSink **ppSink)
{
    if (ppSink == nullptr)
        return E_POINTER;
    *ppSink = nullptr;
    HRESULT hr = State().Call("WMCreateWriterFileSink");
    if (FAILED(hr))
        return hr;
    *ppSink = new CScriptFileSink();
    return S_OK;
}

HRESULT WINAPI WMCreateProfileManager(IWMProfileManager **ppManager)
{
    if (ppManager == nullptr)
        return E_POINTER;
    *ppManager = nullptr;
    HRESULT hr = State().Call("WMCreateProfileManager");
    if (FAILED(hr))
        return hr;
    *ppManager = new CScriptProfileManager();
    return S_OK;
}

void __cdecl ScriptReset()
{
    State().Reset();
}

void __cdecl ScriptClearCodecs()
{
    State().ClearCodecs();
}

int __cdecl ScriptAddCodec()
{
    return State().AddCodec();
}

int __cdecl ScriptAddFormat(int codec, WORD channels, DWORD samplesPerSec, WORD bitsPerSample, DWORD bitRate,
                            BOOL withFormatBlock)
{
    // The format goes in as a plain value with the caller's numbers unchecked; SetCodecFormat
    // later turns it into a stream when the codec's formats are read.
    return State().AddFormat(codec, ScriptFormat{channels, samplesPerSec, bitsPerSample, bitRate,
                                                 withFormatBlock != FALSE});
}

void __cdecl ScriptFailCall(const char *name, HRESULT hr, int nth)
{
    if (name != nullptr)
        State().FailCall(name, hr, nth);
}

void __cdecl ScriptSetWriterInputs(int count, int audioIndex)
{
    State().SetWriterInputs(count, audioIndex);
}

int __cdecl ScriptGetLog(char *buffer, int cbBuffer)
{
    return State().GetLog(buffer, cbBuffer);
}

// Counts objects of all kinds in this file, including the clones held by profiles and the buffers
// of samples. A profile with two streams that is still referenced therefore adds three.
int __cdecl ScriptGetLiveObjects()
{
    return static_cast<int>(InterlockedCompareExchange(&CScriptState::s_cLiveObjects, 0, 0));
}

} // extern "C"
