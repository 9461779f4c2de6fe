// The writer filter as a COM object: its interface map, aggregation, the
// pin it exposes and the file-sink interface.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CAxModule.h"
#include "CFakeOuterUnknown.h"
#include "CRefCount.h"
#include "CTempFile.h"
#include "NorvAudioWriter.h"

#include <control.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cstring>
#include <string>

namespace {

// Drives the writer filter through its COM interfaces, the way an application or a graph would,
// without sending it a sample. A test creates the filter, asks it for further interfaces and, once
// those are given back, expects the last Release to answer 0, so a reference leaked on the way
// fails the test that leaked it. The aggregation test creates its object under a counting outer
// instead and follows where the calls go. The file-sink tests share a fixture that holds one
// filter, its sink pointer and a temporary path, and removes the file before and after each test.
const ::testing::Environment *const g_com = CComEnvironment::Register();

// Passes no outer, so the object stands alone and the caller owns its single reference. A failed
// creation is recorded and null may come back, which is why callers assert on the pointer before
// using it.
IUnknown *NewWriter() {
    IUnknown *pUnk = nullptr;
    EXPECT_EQ(S_OK, CAxModule::Instance().CreateFilter(nullptr, IID_IUnknown,
                                                       reinterpret_cast<void **>(&pUnk)));
    return pUnk;
}

// The returned pointer carries a reference of its own that the caller must release. T and riid
// have to name the same interface: the cast through void hides a mismatch from the compiler.
template <class T> T *Query(IUnknown *pUnk, REFIID riid) {
    T *p = nullptr;
    EXPECT_EQ(S_OK, pUnk->QueryInterface(riid, reinterpret_cast<void **>(&p)));
    return p;
}

struct Part {
    const char *name;
    const IID *iid;
};

// The order matters: the identity test compares rows 3 and 4 as the two file-sink interfaces, so a
// row added in front of them shifts those indexes.
const Part kParts[] = {
    {"IBaseFilter", &IID_IBaseFilter},
    {"IMediaFilter", &IID_IMediaFilter},
    {"IPersist", &IID_IPersist},
    {"IFileSinkFilter", &IID_IFileSinkFilter},
    {"IFileSinkFilter2", &IID_IFileSinkFilter2},
    {"IAMFilterMiscFlags", &IID_IAMFilterMiscFlags},
    {"IKaAudioWriter", &IID_IKaAudioWriter},
    {"IKaMp3Tags", &IID_IKaMp3Tags},
    {"IDSFCommonAudioComments", &IID_IDSFCommonAudioComments},
    {"IDSFCommonAudioSettings", &IID_IDSFCommonAudioSettings},
    {"IDSFCommonMultiStartContriol", &IID_IDSFCommonMultiStartContriol},
    {"IMediaSeeking", &IID_IMediaSeeking},
    {"IMediaPosition", &IID_IMediaPosition},
};
// A compile-time constant, because it is also the bound of the array of held pointers.
const size_t kPartCount = sizeof(kParts) / sizeof(kParts[0]);

// Keeps all the parts alive at the same time, so a part that counted its references apart from the
// filter would show as a count that fails to rise.
TEST(InterfaceMap, EveryPartSharesOneIdentityAndCount) {
    IUnknown *pUnk = NewWriter();
    ASSERT_NE(nullptr, pUnk);
    IUnknown *held[kPartCount] = {};
    for (size_t i = 0; i < kPartCount; ++i) {
        SCOPED_TRACE(kParts[i].name);
        // Holding the part as IUnknown is valid since a COM interface begins with the three
        // IUnknown methods; the pointer is still the part's own.
        held[i] = Query<IUnknown>(pUnk, *kParts[i].iid);
        ASSERT_NE(nullptr, held[i]);
        IUnknown *pIdentity = Query<IUnknown>(held[i], IID_IUnknown);
        // COM lets two pointers be compared for identity only through IUnknown, so this query must
        // give the same address from whichever part it starts.
        EXPECT_EQ(pUnk, pIdentity) << "QueryInterface(IUnknown) through the part";
        if (pIdentity)
            pIdentity->Release();
        // One reference from creation plus i + 1 held parts: 2 after the first row and 14 after
        // the thirteenth. The identity pointer has to be released before this count.
        EXPECT_EQ(i + 2, CRefCount::Of(pUnk)) << "each part adds to the object's own count";
    }
    EXPECT_EQ(held[3], held[4]) << "IFileSinkFilter and IFileSinkFilter2 are one pointer";

    // Starts as a non-null value, so the null check below proves that the failed query cleared it.
    void *pNone = &pNone;
    EXPECT_EQ(E_NOINTERFACE, pUnk->QueryInterface(IID_IPin, &pNone));
    EXPECT_EQ(nullptr, pNone);
    EXPECT_EQ(E_POINTER, pUnk->QueryInterface(IID_IBaseFilter, nullptr));

    for (size_t i = 0; i < kPartCount; ++i)
        held[i]->Release();
    EXPECT_EQ(0u, pUnk->Release());
}

// Covers the small parts whose answers are constants or depend on there being no connection.
TEST(InterfaceMap, ClassIdMiscFlagsAndMultiStart) {
    IUnknown *pUnk = NewWriter();
    ASSERT_NE(nullptr, pUnk);
    IPersist *pPersist = Query<IPersist>(pUnk, IID_IPersist);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, pPersist->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_KaAudioWriter, clsid));
    pPersist->Release();

    IAMFilterMiscFlags *pFlags = Query<IAMFilterMiscFlags>(pUnk, IID_IAMFilterMiscFlags);
    EXPECT_EQ(static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER), pFlags->GetMiscFlags());
    pFlags->Release();

    IDSFCommonMultiStartContriol *pMulti =
        Query<IDSFCommonMultiStartContriol>(pUnk, IID_IDSFCommonMultiStartContriol);
    // The answer must not depend on the argument, so the lowest, a small and the highest value are
    // tried. The ul suffixes give the list one element type, which the loop needs to deduce it.
    for (DWORD arg : {0ul, 1ul, 0xFFFFFFFFul}) {
        EXPECT_EQ(S_FALSE, pMulti->MultiStartOp1(arg));
        EXPECT_EQ(S_FALSE, pMulti->MultiStartOp2(arg));
    }
    pMulti->Release();

    // Seeking is passed upstream: without a connection there is nobody to ask.
    IMediaSeeking *pSeek = Query<IMediaSeeking>(pUnk, IID_IMediaSeeking);
    GUID timeFormat = GUID_NULL;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pSeek->GetTimeFormat(&timeFormat));
    pSeek->Release();
    EXPECT_EQ(0u, pUnk->Release());
}

// With an outer present, pInner is the non-delegating unknown: its own count governs the inner
// object's life, while the parts obtained through it pass their IUnknown calls to the outer.
TEST(InterfaceMap, AggregatedUnderAnOuterObject) {
    CFakeOuterUnknown outer;
    IUnknown *pInner = nullptr;
    // COM allows aggregation only when IID_IUnknown is asked for, since the outer needs the
    // non-delegating unknown.
    ASSERT_EQ(S_OK, CAxModule::Instance().CreateFilter(&outer, IID_IUnknown,
                                                       reinterpret_cast<void **>(&pInner)));
    ASSERT_NE(nullptr, pInner);
    // The outer can be told of the inner only after creation, and must know it before it is asked
    // for a part below.
    outer.SetInner(pInner);
    EXPECT_NE(static_cast<IUnknown *>(&outer), pInner);

    const IID *probes[] = {&IID_IKaAudioWriter, &IID_IFileSinkFilter2, &IID_IBaseFilter,
                           &IID_IDSFCommonAudioComments, &IID_IMediaSeeking};
    for (const IID *iid : probes) {
        LONG before = outer.RefCount();
        IUnknown *pPart = nullptr;
        ASSERT_EQ(S_OK, pInner->QueryInterface(*iid, reinterpret_cast<void **>(&pPart)));
        EXPECT_EQ(before + 1, outer.RefCount()) << "the inner's AddRef went to the outer";
        // Counts calls, not references, so the delegation is seen directly and not inferred from a
        // balance.
        LONG addRefs = outer.AddRefCalls();
        pPart->AddRef();
        EXPECT_EQ(addRefs + 1, outer.AddRefCalls());
        pPart->Release();
        IUnknown *pIdentity = nullptr;
        LONG queries = outer.QueryCalls();
        ASSERT_EQ(S_OK, pPart->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&pIdentity)));
        EXPECT_EQ(queries + 1, outer.QueryCalls()) << "QueryInterface delegates to the outer";
        EXPECT_EQ(static_cast<IUnknown *>(&outer), pIdentity);
        pIdentity->Release();
        pPart->Release();
        // The part's query, AddRef and identity reference are all undone, so a difference here is
        // a reference lost between inner and outer.
        EXPECT_EQ(before, outer.RefCount());
    }
    // Asking the outer for a part goes through the inner's non-delegating unknown.
    IKaAudioWriter *pWriter = nullptr;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IKaAudioWriter, reinterpret_cast<void **>(&pWriter)));
    pWriter->Release();
    EXPECT_EQ(1, outer.RefCount());
    // Releases on the parts never touched this count, so the creation reference is the last one.
    EXPECT_EQ(0u, pInner->Release()) << "the inner object's own last Release";
}

TEST(Pins, OneInputPinNamedInput) {
    IUnknown *pUnk = NewWriter();
    ASSERT_NE(nullptr, pUnk);
    IBaseFilter *pFilter = Query<IBaseFilter>(pUnk, IID_IBaseFilter);
    IEnumPins *pEnum = nullptr;
    ASSERT_EQ(S_OK, pFilter->EnumPins(&pEnum));
    IPin *pins[2] = {};
    ULONG fetched = 0;
    // Two are asked for and one exists, so the enumerator answers S_FALSE with a count of 1; a
    // second pin would turn this into S_OK.
    EXPECT_EQ(S_FALSE, pEnum->Next(2, pins, &fetched));
    ASSERT_EQ(1u, fetched);
    pEnum->Release();

    IPin *pFound = nullptr;
    ASSERT_EQ(S_OK, pFilter->FindPin(L"Input", &pFound));
    EXPECT_EQ(pins[0], pFound);
    IPin *pNone = nullptr;
    EXPECT_EQ(VFW_E_NOT_FOUND, pFilter->FindPin(L"Output", &pNone));
    EXPECT_EQ(nullptr, pNone);

    PIN_INFO info = {};
    ASSERT_EQ(S_OK, pFound->QueryPinInfo(&info));
    EXPECT_EQ(PINDIR_INPUT, info.dir);
    EXPECT_STREQ(L"Input", info.achName);
    EXPECT_EQ(pFilter, info.pFilter);
    // QueryPinInfo hands out a counted filter pointer; leaving it unreleased would break the final
    // count.
    if (info.pFilter)
        info.pFilter->Release();
    LPWSTR id = nullptr;
    ASSERT_EQ(S_OK, pFound->QueryId(&id));
    EXPECT_STREQ(L"Input", id);
    // The string from QueryId is allocated with the COM task allocator and belongs to the caller.
    CoTaskMemFree(id);

    // A stream end on a pin that nothing delivers to.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pFound->EndOfStream());

    pFound->Release();
    // The same pin was obtained twice, so it takes two releases.
    pins[0]->Release();
    pFilter->Release();
    EXPECT_EQ(0u, pUnk->Release());
}

// ---- IKaMp3Tags ---------------------------------------------------------------

// The trailer is held with its length: each read answers only for the length
// last stored, and a refused read leaves the caller's buffer alone.
TEST(Mp3Tags, ReadsAnswerOnlyForTheLengthHeld) {
    IUnknown *pUnk = NewWriter();
    ASSERT_NE(nullptr, pUnk);
    IKaMp3Tags *pTags = Query<IKaMp3Tags>(pUnk, IID_IKaMp3Tags);
    ASSERT_NE(nullptr, pTags);
    BYTE in125[125], in128[128];
    // The blocks share no byte value: in125 holds 1 to 125 and in128 holds 0x80 to 0xFF, so an
    // answer from the wrong block cannot compare equal.
    for (int i = 0; i < 128; ++i) {
        in128[i] = static_cast<BYTE>(0x80 + i);
        if (i < 125)
            in125[i] = static_cast<BYTE>(i + 1);
    }
    enum Held { kNone, k125, k128 };
    // Tries both reads against one expected state. The buffer is refilled with 0xEE before each
    // read, so a byte written by a refused read shows.
    auto expectHeld = [pTags](Held held, const BYTE *pExpect) {
        BYTE out[128];
        std::memset(out, 0xEE, sizeof(out));
        EXPECT_EQ(held == k125 ? S_OK : E_FAIL, pTags->GetTag125(out));
        if (held == k125) {
            EXPECT_EQ(0, std::memcmp(out, pExpect, 125));
        }
        // After a good 125-byte read the first untouched byte is at index 125; after a refused one
        // even index 0 must be untouched.
        EXPECT_EQ(0xEE, out[held == k125 ? 125 : 0]) << "nothing written beyond the read";
        std::memset(out, 0xEE, sizeof(out));
        EXPECT_EQ(held == k128 ? S_OK : E_FAIL, pTags->GetTag128(out));
        if (held == k128) {
            EXPECT_EQ(0, std::memcmp(out, pExpect, 128));
        } else {
            EXPECT_EQ(0xEE, out[0]);
        }
    };
    {
        SCOPED_TRACE("new filter");
        expectHeld(kNone, nullptr);
    }
    ASSERT_EQ(S_OK, pTags->SetTag125(in125));
    {
        SCOPED_TRACE("after SetTag125");
        expectHeld(k125, in125);
    }
    ASSERT_EQ(S_OK, pTags->SetTag128(in128));
    {
        SCOPED_TRACE("after SetTag128");
        expectHeld(k128, in128);
    }
    EXPECT_EQ(E_POINTER, pTags->SetTag125(nullptr));
    EXPECT_EQ(E_POINTER, pTags->SetTag128(nullptr));
    EXPECT_EQ(E_POINTER, pTags->GetTag125(nullptr));
    EXPECT_EQ(E_POINTER, pTags->GetTag128(nullptr));
    {
        SCOPED_TRACE("after refused NULL blocks");
        expectHeld(k128, in128);
    }
    pTags->Release();
    EXPECT_EQ(0u, pUnk->Release());
}

// ---- IFileSinkFilter2 --------------------------------------------------------

class FileSink : public ::testing::Test {
protected:
    // A fatal assertion leaves SetUp early with the remaining members null, which TearDown allows
    // for. Removing the path first keeps a leftover of an earlier run from passing as new output.
    void SetUp() override {
        m_pUnk = NewWriter();
        ASSERT_NE(nullptr, m_pUnk);
        m_pSink = Query<IFileSinkFilter2>(m_pUnk, IID_IFileSinkFilter2);
        ASSERT_NE(nullptr, m_pSink);
        m_Path = CTempFile::Path(L"filesink", L".wav");
        CTempFile::Remove(m_Path);
    }
    // The sink pointer counts on the filter, so it goes first; only then can the filter's Release
    // answer 0.
    void TearDown() override {
        if (m_pSink)
            m_pSink->Release();
        if (m_pUnk) {
            EXPECT_EQ(0u, m_pUnk->Release());
        }
        CTempFile::Remove(m_Path);
    }
    std::wstring CurFile(AM_MEDIA_TYPE *pmt = nullptr) {
        LPOLESTR name = nullptr;
        EXPECT_EQ(S_OK, m_pSink->GetCurFile(&name, pmt));
        EXPECT_NE(nullptr, name);
        // A string cannot be built from null, and the marker keeps a missing name from passing as
        // an empty one.
        std::wstring s = name ? name : L"<null>";
        CoTaskMemFree(name);
        return s;
    }

    IUnknown *m_pUnk = nullptr;
    IFileSinkFilter2 *m_pSink = nullptr;
    std::wstring m_Path;
};

TEST_F(FileSink, NewFilterHasNoFileAndZeroedType) {
    AM_MEDIA_TYPE mt;
    // A non-zero fill makes a record that was left unwritten differ from the zeroed one.
    std::memset(&mt, 0xCD, sizeof(mt));
    EXPECT_EQ(L"", CurFile(&mt));
    AM_MEDIA_TYPE zero = {};
    EXPECT_EQ(0, std::memcmp(&zero, &mt, sizeof(mt))) << "the media type record is zeroed";
    DWORD mode = 9;
    EXPECT_EQ(S_OK, m_pSink->GetMode(&mode));
    EXPECT_EQ(0u, mode);
}

TEST_F(FileSink, SetFileNameCreatesTheFileAtOnce) {
    ASSERT_FALSE(CTempFile::Exists(m_Path));
    EXPECT_EQ(S_OK, m_pSink->SetFileName(m_Path.c_str(), nullptr));
    EXPECT_EQ(0, CTempFile::Size(m_Path));
    EXPECT_EQ(m_Path, CurFile());
}

TEST_F(FileSink, SetFileNameKeepsAnExistingFilesContents) {
    std::vector<BYTE> old(1000, 0x5A);
    ASSERT_TRUE(CTempFile::Write(m_Path, old));
    EXPECT_EQ(S_OK, m_pSink->SetFileName(m_Path.c_str(), nullptr));
    std::vector<BYTE> now;
    ASSERT_TRUE(CTempFile::Read(m_Path, &now));
    EXPECT_TRUE(now == old);
}

// A refused name leaves the name that was set before it in place, so the
// next output still goes there.
TEST_F(FileSink, MissingDirectoryFailsAndKeepsThePreviousName) {
    // The suffix starts with a separator, so the file lies in a directory that does not exist.
    std::wstring missing = CTempFile::Path(L"filesink_missing", L"\\out.wav");
    EXPECT_TRUE(FAILED(m_pSink->SetFileName(missing.c_str(), nullptr)));
    EXPECT_EQ(L"", CurFile()) << "a new filter had no name";
    ASSERT_EQ(S_OK, m_pSink->SetFileName(m_Path.c_str(), nullptr));
    EXPECT_TRUE(FAILED(m_pSink->SetFileName(missing.c_str(), nullptr)));
    EXPECT_EQ(m_Path, CurFile());
    EXPECT_FALSE(CTempFile::Exists(missing));
}

TEST_F(FileSink, ModeAcceptsOnlyZeroAndOverwrite) {
    DWORD mode = 9;
    EXPECT_EQ(S_OK, m_pSink->SetMode(AM_FILE_OVERWRITE));
    EXPECT_EQ(S_OK, m_pSink->GetMode(&mode));
    EXPECT_EQ(static_cast<DWORD>(AM_FILE_OVERWRITE), mode);
    // AM_FILE_OVERWRITE is 1, so 2 is the first value beyond the accepted pair.
    EXPECT_EQ(E_FAIL, m_pSink->SetMode(2));
    EXPECT_EQ(S_OK, m_pSink->GetMode(&mode));
    EXPECT_EQ(static_cast<DWORD>(AM_FILE_OVERWRITE), mode) << "a refused mode changes nothing";
    EXPECT_EQ(S_OK, m_pSink->SetMode(0));
    EXPECT_EQ(S_OK, m_pSink->GetMode(&mode));
    EXPECT_EQ(0u, mode);
}

TEST_F(FileSink, NullPointersAreRefused) {
    // Only the name is required; the tests above pass a null media type and succeed.
    EXPECT_EQ(E_POINTER, m_pSink->SetFileName(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, m_pSink->GetCurFile(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, m_pSink->GetMode(nullptr));
}

} // namespace
