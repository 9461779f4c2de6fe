// CUnknown, GetInterface and the media type helpers: identity, aggregation,
// object counting and deep copies.
#include "CFakeOuter.h"
#include "CFakePeerPin.h"
#include "TestUtil.h"
#include "dsbase/CUnknown.h"
#include "dsbase/MediaType.h"

#include <gtest/gtest.h>

#include <mmreg.h>
#include <uuids.h>

namespace {

// Checks reference counts and identity on a small COM object, first standing alone and then
// aggregated in a fake outer object, and after that GetInterface and the media type helpers. Most
// checks trace exact counts, so each step depends on the references taken before it. The object
// reports its destruction through a counter owned by the test, and ObjectsActive must return to
// its starting value.
const CLSID CLSID_PersistObject = {
    0x1f0e8c52, 0x3b7d, 0x4a96, {0x8d, 0x2e, 0x61, 0x5a, 0x0c, 0x97, 0x44, 0x13}};

// An aggregatable object with one interface. Its destructor takes and drops
// a reference to itself, as clean-up code sometimes does: with the count
// parked during deletion that must not delete it a second time.
class CPersistObject : public CUnknown, public IPersist {
public:
    CPersistObject(IUnknown *pOuter, int *pcDestroyed)
        : CUnknown(L"Persist object", pOuter), m_pcDestroyed(pcDestroyed) {}
    ~CPersistObject() override {
        // In the aggregated case this pair reaches the outer object instead, whose count must come
        // out unchanged.
        AddRef();
        Release();
        ++*m_pcDestroyed;
    }

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override {
        // Adds IPersist and leaves the rest to the base class, which answers IID_IUnknown with the
        // non-delegating unknown and clears the pointer for unknown interfaces.
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IPersist))
            return GetInterface(static_cast<IPersist *>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetClassID(CLSID *pClsID) override {
        *pClsID = CLSID_PersistObject;
        return S_OK;
    }

private:
    // Belongs to the test and must outlive the object, since the destructor writes to it; a second
    // deletion would show as 2.
    int *const m_pcDestroyed;
};

} // namespace

TEST(Unknown, StandaloneObjectIsItsOwnUnknownAndDiesAtZero) {
    const LONG cBefore = CBaseObject::ObjectsActive();
    int cDestroyed = 0;
    CPersistObject *pObj = new CPersistObject(nullptr, &cDestroyed);
    INonDelegatingUnknown *pInner = pObj;
    EXPECT_EQ(cBefore + 1, CBaseObject::ObjectsActive());
    // INonDelegatingUnknown has the same method layout as IUnknown, so the reinterpreted pointer
    // can be called as one. With no outer object, the owner is the object's own inner unknown.
    EXPECT_EQ(reinterpret_cast<IUnknown *>(pInner), pObj->GetOwner());

    IPersist *pPersist = nullptr;
    ASSERT_EQ(S_OK, pInner->NonDelegatingQueryInterface(IID_IPersist,
                                                        reinterpret_cast<void **>(&pPersist)));
    // Identity: IUnknown from any interface is the non-delegating unknown.
    IUnknown *pUnk = nullptr;
    ASSERT_EQ(S_OK, pPersist->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&pUnk)));
    EXPECT_EQ(reinterpret_cast<IUnknown *>(pInner), pUnk);
    // The two queries brought the count to 2; one is left for pPersist.
    EXPECT_EQ(1u, pUnk->Release());

    // Starting from a non-null value shows that the failed query really clears the pointer.
    void *pv = reinterpret_cast<void *>(1);
    EXPECT_EQ(E_NOINTERFACE, pPersist->QueryInterface(IID_IPin, &pv));
    EXPECT_EQ(nullptr, pv);
    EXPECT_EQ(E_POINTER, pPersist->QueryInterface(IID_IPersist, nullptr));

    EXPECT_EQ(0u, pPersist->Release());
    EXPECT_EQ(1, cDestroyed);
    EXPECT_EQ(cBefore, CBaseObject::ObjectsActive());
}

TEST(Unknown, AggregatedObjectDelegatesToOuterButKeepsItsOwnCount) {
    const LONG cBefore = CBaseObject::ObjectsActive();
    int cDestroyed = 0;
    CFakeOuter outer;
    CPersistObject *pObj = new CPersistObject(&outer, &cDestroyed);
    INonDelegatingUnknown *pInner = pObj;
    // IPersist is implemented by the inner object, so the outer one needs this pointer before it
    // is queried for it below.
    outer.m_pInner = pInner;
    EXPECT_EQ(static_cast<IUnknown *>(&outer), pObj->GetOwner());
    // This is the test's own reference on the inner object; the NonDelegatingRelease at the end
    // drops it and destroys the object.
    EXPECT_EQ(1u, pInner->NonDelegatingAddRef());

    // The inner unknown handed out for IID_IUnknown is the non-delegating
    // one: calls through it as an IUnknown reach the inner count.
    IUnknown *pInnerUnk = nullptr;
    ASSERT_EQ(S_OK, pInner->NonDelegatingQueryInterface(IID_IUnknown,
                                                        reinterpret_cast<void **>(&pInnerUnk)));
    EXPECT_EQ(reinterpret_cast<IUnknown *>(pInner), pInnerUnk);
    EXPECT_EQ(1u, pInnerUnk->Release());
    EXPECT_EQ(1, outer.m_cRef);

    // Interface parts count on the outer object and answer its identity.
    IPersist *pPersist = nullptr;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IPersist, reinterpret_cast<void **>(&pPersist)));
    EXPECT_EQ(2, outer.m_cRef);
    // The outer count goes from 1 to 2 with the query, to 3 here and back to 2.
    EXPECT_EQ(3u, pPersist->AddRef());
    EXPECT_EQ(2u, pPersist->Release());
    const LONG cQueries = outer.m_cQueries;
    IUnknown *pUnk = nullptr;
    ASSERT_EQ(S_OK, pPersist->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&pUnk)));
    EXPECT_EQ(static_cast<IUnknown *>(&outer), pUnk);
    // One more query counted on the outer object proves that the call was delegated, not answered
    // by the inner object.
    EXPECT_EQ(cQueries + 1, outer.m_cQueries);
    pUnk->Release();
    EXPECT_EQ(1u, pPersist->Release());
    EXPECT_EQ(1, outer.m_cRef);

    EXPECT_EQ(0u, pInner->NonDelegatingRelease());
    EXPECT_EQ(1, cDestroyed);
    EXPECT_EQ(1, outer.m_cRef);
    EXPECT_EQ(cBefore, CBaseObject::ObjectsActive());
}

TEST(Unknown, GetInterfaceRefusesNullAndAddRefsThroughThePointer) {
    CFakeOuter outer;
    // The final count of 2 also shows that this refused call added no reference.
    EXPECT_EQ(E_POINTER, GetInterface(static_cast<IUnknown *>(&outer), nullptr));
    void *pv = nullptr;
    EXPECT_EQ(S_OK, GetInterface(static_cast<IUnknown *>(&outer), &pv));
    EXPECT_EQ(static_cast<void *>(static_cast<IUnknown *>(&outer)), pv);
    EXPECT_EQ(2, outer.m_cRef);
}

TEST(MediaType, CopyIsDeepAndFreeReleasesEverything) {
    WAVEFORMATEX wfx = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    // Serves as the pUnk of the media types: its count starts at 1 and rises by one with each
    // copy, to 2 and then 3.
    CFakePeerPin *pHolder = new CFakePeerPin(PINDIR_OUTPUT);
    AM_MEDIA_TYPE src = {};
    src.majortype = MEDIATYPE_Audio;
    src.subtype = MEDIASUBTYPE_PCM;
    src.formattype = FORMAT_WaveFormatEx;
    src.lSampleSize = 4;
    src.cbFormat = sizeof(wfx);
    // Points at a local variable, so src must never be passed to FreeMediaType, which would free
    // it as task memory.
    src.pbFormat = reinterpret_cast<BYTE *>(&wfx);
    src.pUnk = pHolder;

    AM_MEDIA_TYPE copy;
    ASSERT_EQ(S_OK, CopyMediaType(&copy, &src));
    EXPECT_NE(src.pbFormat, copy.pbFormat);
    EXPECT_EQ(0, memcmp(copy.pbFormat, &wfx, sizeof(wfx)));
    EXPECT_EQ(4, copy.lSampleSize);
    EXPECT_EQ(2u, RefCount(pHolder));

    AM_MEDIA_TYPE *pCreated = CreateMediaType(&copy);
    ASSERT_NE(nullptr, pCreated);
    EXPECT_NE(copy.pbFormat, pCreated->pbFormat);
    EXPECT_EQ(3u, RefCount(pHolder));
    // Frees the structure itself as well as its contents, as CreateMediaType allocated both;
    // FreeMediaType leaves the structure to its owner.
    DeleteMediaType(pCreated);
    EXPECT_EQ(2u, RefCount(pHolder));

    FreeMediaType(copy);
    EXPECT_EQ(nullptr, copy.pbFormat);
    EXPECT_EQ(0u, copy.cbFormat);
    EXPECT_EQ(nullptr, copy.pUnk);
    // src only borrowed the pointer, so the reference from new is the last one.
    EXPECT_EQ(0u, pHolder->Release());

    // A type without a format block copies without one.
    AM_MEDIA_TYPE bare = {};
    bare.majortype = MEDIATYPE_Audio;
    // Left uninitialized, so the null format pointer below must have been written by the copy.
    AM_MEDIA_TYPE bareCopy;
    ASSERT_EQ(S_OK, CopyMediaType(&bareCopy, &bare));
    EXPECT_EQ(nullptr, bareCopy.pbFormat);
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Audio, bareCopy.majortype));
    FreeMediaType(bareCopy);
}
