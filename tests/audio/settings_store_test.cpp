// Tests of the encoder settings store through IDSFCommonAudioSettings.
#include <gtest/gtest.h>

#include <array>

#include "CTestAudioStores.h"

namespace {

// The ten values in interface order; signed ones travel as their bit pattern.
typedef std::array<DWORD, 10> Values;

// Runs each test on a fresh store: SetUp creates the object, and TearDown expects the final
// Release to answer 0, so a leaked reference fails the test. The tests write through SetAll and
// read back through ReadAll, mostly comparing whole ten-value arrays so that a change to an
// unrelated member shows too. Indexes 0, 1, 2 and 5 are the required pointers, the other six are
// optional. Indexes 5 and 7 are LONG in the interface and DWORD in the array, so both helpers
// convert them.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pObject = CTestAudioStores::Create();
        // Borrowed: TearDown releases m_pObject alone, so this pointer must not be used after
        // that.
        m_pStore = m_pObject->Settings();
    }
    void TearDown() override { EXPECT_EQ(0u, m_pObject->Release()); }

    Values ReadAll() {
        Values v;
        // Separate LONG variables because the getter takes LONG pointers for these two; their bits
        // move into v[5] and v[7] afterwards.
        LONG bitRate = 0, vbrMode = 0;
        EXPECT_EQ(S_OK, m_pStore->GetAllSettings(&v[0], &v[1], &v[2], &v[3], &v[4], &bitRate, &v[6],
                                                 &vbrMode, &v[8], &v[9]));
        v[5] = static_cast<DWORD>(bitRate);
        v[7] = static_cast<DWORD>(vbrMode);
        return v;
    }

    // Passes all ten values, with the pointer at each index in `nulls` NULL.
    HRESULT SetAll(const Values &v, std::initializer_list<int> nulls = {}) {
        const DWORD *p[10];
        for (int i = 0; i < 10; i++) {
            p[i] = &v[i];
        }
        for (int i : nulls) {
            p[i] = NULL;
        }
        // Signed and unsigned variants of one type may alias, so the casts hand over the same 32
        // bits, and a NULL stays NULL.
        return m_pStore->SetAllSettings(p[0], p[1], p[2], p[3], p[4],
                                        reinterpret_cast<const LONG *>(p[5]), p[6],
                                        reinterpret_cast<const LONG *>(p[7]), p[8], p[9]);
    }

    CTestAudioStores *m_pObject = nullptr;
    IDSFCommonAudioSettings *m_pStore = nullptr;
};

// A valid set whose values are all different, so a value landing in the wrong
// member shows.
const Values kValid = {48000, 2, 16, 4444, 5555, 128000, 7777, 8888, 9999, 101010};

TEST_F(SettingsStoreTest, NewStoreHoldsZerosAndIsNotValid) {
    EXPECT_EQ(Values{}, ReadAll());
    // Starts at -1 so that the 0 expected below must have been written by the getter.
    LONG bitRate = -1;
    EXPECT_EQ(S_OK, m_pStore->GetBitRate(&bitRate));
    EXPECT_EQ(0, bitRate);
    EXPECT_EQ(E_INVALIDARG, m_pStore->ValidateSettings());
    // Each output pointer of GetAllSettings is optional, so asking for nothing still succeeds.
    EXPECT_EQ(S_OK,
              m_pStore->GetAllSettings(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL));
}

TEST_F(SettingsStoreTest, ValidationOfRateChannelsAndBits) {
    const struct {
        DWORD rate, channels, bits;
        HRESULT expected;
    } cases[] = {
        {48000, 2, 16, S_OK},
        {44100, 1, 16, S_OK},
        {1, 1, 16, S_OK},
        {0xFFFFFFFF, 2, 16, S_OK},
        {0, 2, 16, E_INVALIDARG},
        {48000, 0, 16, E_INVALIDARG},
        {48000, 3, 16, E_INVALIDARG},
        {48000, 0xFFFFFFFF, 16, E_INVALIDARG}, // -1 if compared signed
        {48000, 2, 24, E_INVALIDARG},
        {48000, 2, 8, E_INVALIDARG},
        {48000, 2, 0, E_INVALIDARG},
        {48000, 2, 0x10010, E_INVALIDARG}, // 16 in the low word
    };
    // A valid set itself, so ValidateSettings answers S_OK at the end of a refused case too, when
    // these values are still in the store.
    const Values earlier = {22050, 1, 16, 1, 2, 3, 4, 5, 6, 7};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, " << c.channels << " channels, " << c.bits << " bits");
        ASSERT_EQ(S_OK, SetAll(earlier));
        Values v = kValid;
        v[0] = c.rate;
        v[1] = c.channels;
        v[2] = c.bits;
        EXPECT_EQ(c.expected, SetAll(v));
        // Atomic: a refused set changes none of the ten values.
        EXPECT_EQ(c.expected == S_OK ? v : earlier, ReadAll());
        EXPECT_EQ(S_OK, m_pStore->ValidateSettings());
    }
}

TEST_F(SettingsStoreTest, RequiredPointersAreTestedBeforeTheValues) {
    ASSERT_EQ(S_OK, SetAll(kValid));
    Values v = {44100, 1, 16, 1, 2, 64000, 3, 4, 5, 6};
    // The four required indexes: sample rate, channels, bits per sample and bit rate.
    for (int required : {0, 1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << "NULL value " << required + 1);
        EXPECT_EQ(E_POINTER, SetAll(v, {required}));
        EXPECT_EQ(kValid, ReadAll());
    }
    // An invalid value does not hide the missing pointer.
    Values invalid = v;
    // Three channels alone would give E_INVALIDARG, so E_POINTER below proves that the pointers
    // are tested first.
    invalid[1] = 3;
    EXPECT_EQ(E_POINTER, SetAll(invalid, {5}));
    EXPECT_EQ(kValid, ReadAll());
}

TEST_F(SettingsStoreTest, OptionalPointersLeaveTheirValueAlone) {
    const Values next = {44100, 1, 16, 40, 50, 64000, 70, 80, 90, 100};
    for (int optional : {3, 4, 6, 7, 8, 9}) {
        SCOPED_TRACE(testing::Message() << "NULL value " << optional + 1);
        // Restores the start values in each round; otherwise the value kept for a NULL would come
        // from the round before.
        ASSERT_EQ(S_OK, SetAll(kValid));
        EXPECT_EQ(S_OK, SetAll(next, {optional}));
        Values expected = next;
        // For index 3 the store keeps 4444 instead of taking 40, while the other nine values come
        // from next.
        expected[optional] = kValid[optional];
        EXPECT_EQ(expected, ReadAll());
    }
    ASSERT_EQ(S_OK, SetAll(kValid));
    EXPECT_EQ(S_OK, SetAll(next, {3, 4, 6, 7, 8, 9}));
    EXPECT_EQ((Values{44100, 1, 16, 4444, 5555, 64000, 7777, 8888, 9999, 101010}), ReadAll());
}

TEST_F(SettingsStoreTest, NegativeBitRateAndVbrModeAreStored) {
    Values v = kValid;
    // Travels as 0xFFFFFFFF and must come back as -1; the VBR mode travels as 0xFFFFFFFE and must
    // come back as -2.
    v[5] = static_cast<DWORD>(-1);
    v[7] = static_cast<DWORD>(-2);
    ASSERT_EQ(S_OK, SetAll(v));
    LONG bitRate = 0, vbrMode = 0;
    EXPECT_EQ(S_OK, m_pStore->GetBitRate(&bitRate));
    EXPECT_EQ(-1, bitRate);
    EXPECT_EQ(S_OK, m_pStore->GetAllSettings(NULL, NULL, NULL, NULL, NULL, NULL, NULL, &vbrMode,
                                             NULL, NULL));
    EXPECT_EQ(-2, vbrMode);
}

TEST_F(SettingsStoreTest, SingleGettersAnswerTheirValue) {
    ASSERT_EQ(S_OK, SetAll(kValid));
    // The calling convention is part of the member pointer's type. GetBitRate takes a LONG pointer
    // and does not fit this type, so its NULL case is tested after the loop.
    typedef HRESULT (STDMETHODCALLTYPE IDSFCommonAudioSettings::*Getter)(DWORD *);
    const struct {
        const char *name;
        Getter get;
        DWORD expected;
    } getters[] = {
        {"GetSampleRate", &IDSFCommonAudioSettings::GetSampleRate, kValid[0]},
        {"GetChannels", &IDSFCommonAudioSettings::GetChannels, kValid[1]},
        {"GetBitsPerSample", &IDSFCommonAudioSettings::GetBitsPerSample, kValid[2]},
        {"GetValue4", &IDSFCommonAudioSettings::GetValue4, kValid[3]},
        {"GetValue5", &IDSFCommonAudioSettings::GetValue5, kValid[4]},
        {"GetValue7", &IDSFCommonAudioSettings::GetValue7, kValid[6]},
        {"GetValue10", &IDSFCommonAudioSettings::GetValue10, kValid[9]}, // not value 8
    };
    for (const auto &g : getters) {
        DWORD value = 0;
        EXPECT_EQ(S_OK, (m_pStore->*g.get)(&value)) << g.name;
        EXPECT_EQ(g.expected, value) << g.name;
        EXPECT_EQ(E_POINTER, (m_pStore->*g.get)(NULL)) << g.name;
    }
    EXPECT_EQ(E_POINTER, m_pStore->GetBitRate(NULL));
}

TEST_F(SettingsStoreTest, SingleSettersAreRefused) {
    ASSERT_EQ(S_OK, SetAll(kValid));
    // The arguments are within the ranges that SetAllSettings accepts, so E_NOTIMPL cannot stem
    // from a value test.
    EXPECT_EQ(E_NOTIMPL, m_pStore->SetSampleRate(44100));
    EXPECT_EQ(E_NOTIMPL, m_pStore->SetChannels(1));
    EXPECT_EQ(E_NOTIMPL, m_pStore->SetBitsPerSample(16));
    EXPECT_EQ(E_NOTIMPL, m_pStore->SetValue4(1));
    EXPECT_EQ(E_NOTIMPL, m_pStore->SetValue5(1));
    EXPECT_EQ(E_NOTIMPL, m_pStore->SetBitRate(64000));
    EXPECT_EQ(E_NOTIMPL, m_pStore->SetValue7(1));
    EXPECT_EQ(E_NOTIMPL, m_pStore->SetValue10(1));
    EXPECT_EQ(kValid, ReadAll());
}

} // namespace
