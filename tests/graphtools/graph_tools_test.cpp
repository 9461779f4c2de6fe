// The writer as graph tools and capture applications meet it: created by
// class through the registration, saved and loaded with a graph's filters
// (OLE's stream helpers, and the graph manager's own IPersistStream where the
// runtime has one), and placed by the capture graph builder's
// SetOutputFileName. Where the runtime lacks a service the test says so and
// skips.
#include <gtest/gtest.h>

#include "CAxModule.h"
#include "CComEnvironment.h"
#include "CRegistrationProbe.h"
#include "CTempFile.h"
#include "NorvAudioWriter.h"

#include <control.h>
#include <ole2.h>
#include <strmif.h>
#include <uuids.h>

#include <string>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

GUID GuidOf(const wchar_t *pszText) {
    GUID g = {};
    EXPECT_EQ(S_OK, CLSIDFromString(pszText, &g)) << "bad GUID text in the test";
    return g;
}

const wchar_t kClsid[] = L"{E6228C35-5373-4824-BC22-0D9696E53DFE}";
const wchar_t kMp3[] = L"{B2A21E65-AB7C-4A27-9A61-522C83121C19}";

std::string Narrow(const std::wstring &w) {
    return std::string(w.begin(), w.end());
}

template <class T> T *Query(IUnknown *pUnk, REFIID riid) {
    T *p = nullptr;
    EXPECT_EQ(S_OK, pUnk->QueryInterface(riid, reinterpret_cast<void **>(&p)));
    return p;
}

// The module registered for the test's duration: these paths create the
// filter by class, as a graph tool does.
class Registered : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CAxModule::Instance().Loaded());
        ASSERT_EQ(S_OK, CAxModule::Instance().RegisterServer());
    }
    void TearDown() override { EXPECT_EQ(S_OK, CAxModule::Instance().UnregisterServer()); }
};

// Names the file, picks MP3 and sets a comment on a writer.
void Configure(IUnknown *pWriter, const std::wstring &file) {
    IFileSinkFilter *pSink = Query<IFileSinkFilter>(pWriter, IID_IFileSinkFilter);
    IKaAudioWriter *pAudio = Query<IKaAudioWriter>(pWriter, IID_IKaAudioWriter);
    IDSFCommonAudioComments *pComments =
        Query<IDSFCommonAudioComments>(pWriter, IID_IDSFCommonAudioComments);
    ASSERT_TRUE(pSink && pAudio && pComments);
    EXPECT_EQ(S_OK, pSink->SetFileName(file.c_str(), nullptr));
    EXPECT_EQ(S_OK, pAudio->SetOutputFormat(GuidOf(kMp3)));
    EXPECT_EQ(S_OK, pComments->SetComment("title", "saved with the graph"));
    pComments->Release();
    pAudio->Release();
    pSink->Release();
}

// Checks that a writer holds what Configure gave it.
void ExpectConfigured(IUnknown *pWriter, const std::wstring &file) {
    IFileSinkFilter *pSink = Query<IFileSinkFilter>(pWriter, IID_IFileSinkFilter);
    IKaAudioWriter *pAudio = Query<IKaAudioWriter>(pWriter, IID_IKaAudioWriter);
    IDSFCommonAudioComments *pComments =
        Query<IDSFCommonAudioComments>(pWriter, IID_IDSFCommonAudioComments);
    ASSERT_TRUE(pSink && pAudio && pComments);
    LPOLESTR pszName = nullptr;
    EXPECT_EQ(S_OK, pSink->GetCurFile(&pszName, nullptr));
    EXPECT_EQ(Narrow(file), Narrow(pszName ? pszName : L""));
    CoTaskMemFree(pszName);
    GUID format = {};
    EXPECT_EQ(S_OK, pAudio->GetOutputFormat(&format));
    EXPECT_TRUE(IsEqualGUID(GuidOf(kMp3), format));
    char title[64] = {};
    EXPECT_EQ(S_OK, pComments->GetComment("title", title, sizeof(title)));
    EXPECT_STREQ("saved with the graph", title);
    pComments->Release();
    pAudio->Release();
    pSink->Release();
}

// What a graph file holds for each filter: its class, then its stream.
// Graph tools list the registered filters by their category's monikers and
// create the one picked through it. The moniker hands the new object its
// own property bag (CLSID, FriendlyName, FilterData) when the object loads
// from bags: the writer must come up from it, as a new writer.
TEST_F(Registered, CategoryMonikerCreatesTheWriter) {
    ICreateDevEnum *pDevEnum = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICreateDevEnum, reinterpret_cast<void **>(&pDevEnum)));
    IEnumMoniker *pEnum = nullptr;
    ASSERT_EQ(S_OK, pDevEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &pEnum, 0));
    IMoniker *pFound = CRegistrationProbe::MonikerOfClass(pEnum, kClsid);
    pEnum->Release();
    pDevEnum->Release();
    ASSERT_NE(nullptr, pFound) << "the category lists the writer";

    IBaseFilter *pWriter = nullptr;
    EXPECT_EQ(S_OK, pFound->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                         reinterpret_cast<void **>(&pWriter)));
    pFound->Release();
    ASSERT_NE(nullptr, pWriter);
    IKaAudioWriter *pAudio = Query<IKaAudioWriter>(pWriter, IID_IKaAudioWriter);
    GUID format = {};
    EXPECT_EQ(S_OK, pAudio->GetOutputFormat(&format));
    EXPECT_TRUE(IsEqualGUID(GuidOf(L"{FAD40D11-DD16-4DBA-8B86-2E7910EB78F8}"), format))
        << "a new writer: WAV";
    pAudio->Release();
    EXPECT_EQ(0u, pWriter->Release());
}

TEST_F(Registered, OleStreamHelpersSaveAndRecreateTheWriter) {
    const std::wstring file = CTempFile::Path(L"graphtools_ole", L".mp3");
    IStream *pStream = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &pStream));
    {
        IUnknown *pWriter = nullptr;
        ASSERT_EQ(S_OK, CoCreateInstance(GuidOf(kClsid), nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IUnknown, reinterpret_cast<void **>(&pWriter)));
        Configure(pWriter, file);
        IPersistStream *pPersist = Query<IPersistStream>(pWriter, IID_IPersistStream);
        ASSERT_NE(nullptr, pPersist);
        EXPECT_EQ(S_OK, OleSaveToStream(pPersist, pStream));
        pPersist->Release();
        EXPECT_EQ(0u, pWriter->Release());
    }
    LARGE_INTEGER zero = {};
    ASSERT_EQ(S_OK, pStream->Seek(zero, STREAM_SEEK_SET, nullptr));
    IBaseFilter *pLoaded = nullptr;
    ASSERT_EQ(S_OK,
              OleLoadFromStream(pStream, IID_IBaseFilter, reinterpret_cast<void **>(&pLoaded)));
    ExpectConfigured(pLoaded, file);
    EXPECT_EQ(0u, pLoaded->Release());
    pStream->Release();
    CTempFile::Remove(file);
}

TEST_F(Registered, GraphManagerSavesAndLoadsTheWriter) {
    const std::wstring file = CTempFile::Path(L"graphtools_graph", L".mp3");
    IGraphBuilder *pGraph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void **>(&pGraph)));
    IPersistStream *pGraphPersist = nullptr;
    const HRESULT hrQuery =
        pGraph->QueryInterface(IID_IPersistStream, reinterpret_cast<void **>(&pGraphPersist));
    if (hrQuery == E_NOINTERFACE) {
        pGraph->Release();
        GTEST_SKIP() << "the runtime's filter graph has no IPersistStream: graph files cannot "
                        "be saved through it here (Wine 8 answers E_NOINTERFACE)";
    }
    ASSERT_EQ(S_OK, hrQuery);
    IBaseFilter *pWriter = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(GuidOf(kClsid), nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void **>(&pWriter)));
    Configure(pWriter, file);
    ASSERT_EQ(S_OK, pGraph->AddFilter(pWriter, L"KA Audio Writer"));
    pWriter->Release();
    IStream *pStream = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &pStream));
    EXPECT_EQ(S_OK, pGraphPersist->Save(pStream, TRUE));
    pGraphPersist->Release();
    pGraph->Release();

    LARGE_INTEGER zero = {};
    ASSERT_EQ(S_OK, pStream->Seek(zero, STREAM_SEEK_SET, nullptr));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void **>(&pGraph)));
    ASSERT_EQ(S_OK, pGraph->QueryInterface(IID_IPersistStream,
                                           reinterpret_cast<void **>(&pGraphPersist)));
    EXPECT_EQ(S_OK, pGraphPersist->Load(pStream));
    IBaseFilter *pLoaded = nullptr;
    ASSERT_EQ(S_OK, pGraph->FindFilterByName(L"KA Audio Writer", &pLoaded));
    ExpectConfigured(pLoaded, file);
    pLoaded->Release();
    pGraphPersist->Release();
    pGraph->Release();
    pStream->Release();
    CTempFile::Remove(file);
}

// SetOutputFileName with a writer's class creates the filter, adds it to the
// graph and names the file through its IFileSinkFilter.
TEST_F(Registered, CaptureGraphBuilderPlacesTheWriterByClass) {
    const std::wstring file = CTempFile::Path(L"graphtools_capture", L".wav");
    IGraphBuilder *pGraph = nullptr;
    ICaptureGraphBuilder2 *pBuilder = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void **>(&pGraph)));
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICaptureGraphBuilder2, reinterpret_cast<void **>(&pBuilder)));
    ASSERT_EQ(S_OK, pBuilder->SetFiltergraph(pGraph));
    const GUID clsid = GuidOf(kClsid);
    IBaseFilter *pWriter = nullptr;
    IFileSinkFilter *pSink = nullptr;
    const HRESULT hr = pBuilder->SetOutputFileName(&clsid, file.c_str(), &pWriter, &pSink);
    if (hr == E_NOTIMPL) {
        pBuilder->Release();
        pGraph->Release();
        GTEST_SKIP() << "the runtime's capture graph builder does not implement "
                        "SetOutputFileName (Wine 8 answers E_NOTIMPL for every type)";
    }
    ASSERT_EQ(S_OK, hr);
    ASSERT_NE(nullptr, pWriter);
    ASSERT_NE(nullptr, pSink);
    CLSID created = {};
    EXPECT_EQ(S_OK, pWriter->GetClassID(&created));
    EXPECT_TRUE(IsEqualGUID(clsid, created)) << "the builder created this writer";
    FILTER_INFO info = {};
    EXPECT_EQ(S_OK, pWriter->QueryFilterInfo(&info));
    EXPECT_EQ(static_cast<IFilterGraph *>(pGraph), info.pGraph) << "and added it to the graph";
    if (info.pGraph)
        info.pGraph->Release();
    LPOLESTR pszName = nullptr;
    EXPECT_EQ(S_OK, pSink->GetCurFile(&pszName, nullptr));
    EXPECT_EQ(Narrow(file), Narrow(pszName ? pszName : L"")) << "and named the file";
    CoTaskMemFree(pszName);
    pSink->Release();
    pWriter->Release();
    pBuilder->Release();
    pGraph->Release();
    CTempFile::Remove(file);
}

} // namespace
