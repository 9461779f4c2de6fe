// Tests of the comments store through IDSFCommonAudioComments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CLockWaitWatch.h"
#include "CTestAudioStores.h"
#include "FailingAllocator.h"

namespace {

// Exercises the comment store through its COM interface and pins down its result codes, entry
// order, exact bytes and buffer cuts. The fixture gives each test a fresh store, and most tests
// compare ReadAll's snapshot with an expected list, so content and order are checked in one step.
// Later tests use the FailingAllocator hooks to make an allocation fail, and the last two call the
// store from a second thread to show that its methods exclude each other.
typedef std::vector<std::pair<std::string, std::string>> Entries;

class CommentsStoreTest : public ::testing::Test {
protected:
    // The object starts with one reference, which the fixture owns. m_pStore is the same object
    // seen through its interface and holds no reference of its own.
    void SetUp() override {
        m_pObject = CTestAudioStores::Create();
        m_pStore = m_pObject->Comments();
    }
    // A result of 0 shows that no call in the test left a reference behind. It also deletes the
    // object, so m_pStore is dead from here on.
    void TearDown() override { EXPECT_EQ(0u, m_pObject->Release()); }

    // Every entry, walked by index with buffers larger than any text here.
    Entries ReadAll() {
        Entries entries;
        DWORD count = 0;
        // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and cannot be
        // used in a function that returns Entries.
        EXPECT_EQ(S_OK, m_pStore->GetCommentCount(&count));
        for (DWORD i = 0; i < count; i++) {
            char key[256], value[256];
            // Count and reads are separate calls, so the snapshot is consistent only while no
            // other thread changes the store.
            EXPECT_EQ(S_OK, m_pStore->GetCommentAt(i, key, sizeof(key), value, sizeof(value)));
            entries.emplace_back(key, value);
        }
        return entries;
    }

    CTestAudioStores *m_pObject = nullptr;
    IDSFCommonAudioComments *m_pStore = nullptr;
};

TEST_F(CommentsStoreTest, NewStoreIsEmpty) {
    // Starts at 99 so that a getter which answers S_OK without writing the count cannot pass.
    DWORD count = 99;
    EXPECT_EQ(S_OK, m_pStore->GetCommentCount(&count));
    EXPECT_EQ(0u, count);

    char buffer[8];
    // Filled with 'x' and no terminator: comparing all 8 bytes below then reveals even a single
    // zero written by a failing call.
    memset(buffer, 'x', sizeof(buffer));
    // An empty store answers E_FAIL for a key it lacks; a store with entries answers E_INVALIDARG
    // (see MissingKeyInAFilledStoreLeavesTheBufferAlone).
    EXPECT_EQ(E_FAIL, m_pStore->GetComment("title", buffer, sizeof(buffer)));
    EXPECT_EQ(E_FAIL, m_pStore->GetComment("", buffer, sizeof(buffer)));
    char key[8];
    memset(key, 'x', sizeof(key));
    EXPECT_EQ(E_FAIL, m_pStore->GetCommentAt(0, key, sizeof(key), buffer, sizeof(buffer)));
    EXPECT_EQ(std::string(8, 'x'), std::string(buffer, sizeof(buffer)));
    EXPECT_EQ(std::string(8, 'x'), std::string(key, sizeof(key)));
}

TEST_F(CommentsStoreTest, ReplacingAValueKeepsTheEntryInPlace) {
    EXPECT_EQ(S_OK, m_pStore->SetComment("title", "First"));
    EXPECT_EQ(S_OK, m_pStore->SetComment("artist", "Band"));
    EXPECT_EQ(S_OK, m_pStore->SetComment("album", "Record"));
    // Replaces the oldest of three entries. Had the store erased and appended instead, the order
    // would read artist, album, title.
    EXPECT_EQ(S_OK, m_pStore->SetComment("title", "Second"));
    // An empty value is a value: the entry stays and is still counted.
    EXPECT_EQ(S_OK, m_pStore->SetComment("album", ""));

    const Entries expected = {{"title", "Second"}, {"artist", "Band"}, {"album", ""}};
    EXPECT_EQ(expected, ReadAll());

    char value[32];
    EXPECT_EQ(S_OK, m_pStore->GetComment("title", value, sizeof(value)));
    EXPECT_STREQ("Second", value);
}

TEST_F(CommentsStoreTest, KeysCompareByteForByte) {
    // Keys that differ from "title" by case, length or a space are other
    // keys; a prefix or an extension must not match either.
    const char *const keys[] = {"title",  "Title",  "TITLE",  "titl",
                                "titles", "title ", " title", ""};
    // Each value carries its own key, so a wrong match shows up as the wrong text. Eight keys must
    // give eight entries; folding case would merge the first three.
    for (const char *key : keys) {
        EXPECT_EQ(S_OK, m_pStore->SetComment(key, (std::string("v:") + key).c_str())) << key;
    }
    Entries expected;
    for (const char *key : keys) {
        expected.emplace_back(key, std::string("v:") + key);
    }
    EXPECT_EQ(expected, ReadAll());

    for (const char *key : keys) {
        char value[32];
        EXPECT_EQ(S_OK, m_pStore->GetComment(key, value, sizeof(value))) << key;
        EXPECT_EQ(std::string("v:") + key, value) << key;
    }
}

TEST_F(CommentsStoreTest, MissingKeyInAFilledStoreLeavesTheBufferAlone) {
    ASSERT_EQ(S_OK, m_pStore->SetComment("title", "Song"));
    const char *const missing[] = {"TITLE", "Title", "artist", "titlex", "titl"};
    for (const char *key : missing) {
        char value[8];
        memset(value, 'x', sizeof(value));
        // The store has an entry, so an unknown key gives E_INVALIDARG here and not E_FAIL.
        EXPECT_EQ(E_INVALIDARG, m_pStore->GetComment(key, value, sizeof(value))) << key;
        EXPECT_EQ(std::string(8, 'x'), std::string(value, sizeof(value))) << key;
    }
}

TEST_F(CommentsStoreTest, ValuesAreStoredExactly) {
    // No trimming and no code-page handling: the bytes come back as given.
    const std::string value = "  two spaces, a tab\t, bytes \xE9\xFF\x80 and more  ";
    // The hex escape ends at 'k' because that is no hex digit. A key text starting with a to f
    // would be swallowed into the escape.
    ASSERT_EQ(S_OK, m_pStore->SetComment("\xC4key", value.c_str()));
    char key[16], out[128];
    ASSERT_EQ(S_OK, m_pStore->GetCommentAt(0, key, sizeof(key), out, sizeof(out)));
    EXPECT_EQ(std::string("\xC4key"), key);
    EXPECT_EQ(value, out);
}

TEST_F(CommentsStoreTest, CopyOutCutsToCapacityOrLeavesTheBuffer) {
    const std::string text50 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    // The written counts in the table below are worked out for exactly 50 characters.
    ASSERT_EQ(50u, text50.size());
    ASSERT_EQ(S_OK, m_pStore->SetComment(text50.c_str(), text50.c_str()));

    // written < 0: the buffer stays untouched.
    const struct {
        // The capacity includes the terminating zero: 40 gives 39 characters and a zero, 50 still
        // loses the last character, and 51 is the first that holds the whole text. Zero and
        // anything above 0x7FFFFFFF write nothing.
        DWORD capacity;
        int written;
    } cases[] = {
        {40, 39},         {1, 0},  {50, 49},          {51, 50},          {52, 50},
        {0x7FFFFFFF, 50}, {0, -1}, {0x80000000u, -1}, {0xFFFFFFFFu, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
        std::string expected(64, '#');
        if (c.written >= 0) {
            // Overwrites in place, so the length stays 64. For capacity 40 that is 39 characters,
            // a zero at index 39 and 24 untouched '#', which also proves that the rest of the
            // buffer is not padded.
            expected.replace(0, c.written, text50.substr(0, c.written));
            expected[c.written] = '\0';
        }

        // The buffer is 64 bytes; a capacity above it is safe because no more
        // than the text and a zero is ever written.
        std::string value(64, '#');
        // A cut text, or none written at all, still answers S_OK; the result code does not tell
        // the caller about it.
        EXPECT_EQ(S_OK, m_pStore->GetComment(text50.c_str(), &value[0], c.capacity));
        EXPECT_EQ(expected, value);

        // GetCommentAt applies the rule to each buffer with its own capacity.
        std::string key(64, '#');
        value.assign(64, '#');
        // The value buffer has room for all 50 characters, so a cut or skipped key must not
        // shorten the value. The second call swaps the roles.
        EXPECT_EQ(S_OK, m_pStore->GetCommentAt(0, &key[0], c.capacity, &value[0], 64));
        EXPECT_EQ(expected, key);
        // Compared through c_str() to stop at the zero, since the string itself is still 64 bytes
        // long.
        EXPECT_EQ(text50, value.c_str());
        key.assign(64, '#');
        value.assign(64, '#');
        EXPECT_EQ(S_OK, m_pStore->GetCommentAt(0, &key[0], 64, &value[0], c.capacity));
        EXPECT_EQ(text50, key.c_str());
        EXPECT_EQ(expected, value);
    }
}

TEST_F(CommentsStoreTest, NullPointersAreRefusedBeforeAnythingElse) {
    char key[8], value[8];
    // On the empty store E_POINTER wins over E_FAIL.
    EXPECT_EQ(E_POINTER, m_pStore->GetComment(NULL, value, sizeof(value)));
    EXPECT_EQ(E_POINTER, m_pStore->GetComment("title", NULL, sizeof(value)));
    EXPECT_EQ(E_POINTER, m_pStore->GetCommentAt(0, NULL, sizeof(key), value, sizeof(value)));
    EXPECT_EQ(E_POINTER, m_pStore->GetCommentCount(NULL));

    EXPECT_EQ(E_POINTER, m_pStore->SetComment(NULL, "value"));
    EXPECT_EQ(E_POINTER, m_pStore->SetComment("title", NULL));
    // The refused calls must not have created an entry, not even one with an empty key or value.
    EXPECT_EQ(Entries(), ReadAll());

    ASSERT_EQ(S_OK, m_pStore->SetComment("title", "Song"));
    memset(key, 'x', sizeof(key));
    memset(value, 'x', sizeof(value));
    EXPECT_EQ(E_POINTER, m_pStore->GetCommentAt(0, key, sizeof(key), NULL, sizeof(value)));
    EXPECT_EQ(E_POINTER, m_pStore->GetCommentAt(0, NULL, sizeof(key), value, sizeof(value)));
    // Index 5 is also out of range, yet the null pointer decides the result.
    EXPECT_EQ(E_POINTER, m_pStore->GetCommentAt(5, key, sizeof(key), NULL, sizeof(value)));
    // The key buffer was valid in two of these calls; it must not be filled before the value
    // pointer is checked.
    EXPECT_EQ(std::string(8, 'x'), std::string(key, sizeof(key)));
    EXPECT_EQ(std::string(8, 'x'), std::string(value, sizeof(value)));
    EXPECT_EQ(E_POINTER, m_pStore->SetComment("title", NULL));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((Entries{{"title", "Song"}}), ReadAll());
}

TEST_F(CommentsStoreTest, IndexPastTheEndFails) {
    ASSERT_EQ(S_OK, m_pStore->SetComment("title", "Song"));
    ASSERT_EQ(S_OK, m_pStore->SetComment("artist", "Band"));
    // 2 is the first index past two entries. The last two values are negative as signed 32-bit
    // numbers, so a signed comparison against the count would let them through.
    for (DWORD index : {2u, 3u, 0x80000000u, 0xFFFFFFFFu}) {
        char key[8], value[8];
        memset(key, 'x', sizeof(key));
        memset(value, 'x', sizeof(value));
        EXPECT_EQ(E_FAIL, m_pStore->GetCommentAt(index, key, sizeof(key), value, sizeof(value)))
            << index;
        EXPECT_EQ(std::string(8, 'x'), std::string(key, sizeof(key))) << index;
        EXPECT_EQ(std::string(8, 'x'), std::string(value, sizeof(value))) << index;
    }
}

TEST_F(CommentsStoreTest, ReservedMethodsAreNotImplemented) {
    ASSERT_EQ(S_OK, m_pStore->SetComment("title", "Song"));
    EXPECT_EQ(E_NOTIMPL, m_pStore->Reserved1(0, 0));
    EXPECT_EQ(E_NOTIMPL, m_pStore->Reserved1(1, 0xFFFFFFFF));
    EXPECT_EQ(E_NOTIMPL, m_pStore->Reserved2(0, 0, 0));
    EXPECT_EQ(E_NOTIMPL, m_pStore->Reserved2(0xFFFFFFFF, 2, 3));
    EXPECT_EQ((Entries{{"title", "Song"}}), ReadAll());
}

TEST_F(CommentsStoreTest, ClearRemovesEveryEntry) {
    // Clearing a store that is already empty succeeds as well.
    EXPECT_EQ(S_OK, m_pStore->ClearComments());
    EXPECT_EQ(Entries(), ReadAll());

    ASSERT_EQ(S_OK, m_pStore->SetComment("title", "Song"));
    ASSERT_EQ(S_OK, m_pStore->SetComment("artist", "Band"));
    EXPECT_EQ(S_OK, m_pStore->ClearComments());
    EXPECT_EQ(Entries(), ReadAll());
    char value[8];
    // E_FAIL, not E_INVALIDARG: the cleared store counts as empty again, like a new one.
    EXPECT_EQ(E_FAIL, m_pStore->GetComment("title", value, sizeof(value)));

    // The next key stored becomes index 0 again, with no trace of the old ones.
    ASSERT_EQ(S_OK, m_pStore->SetComment("artist", "Other"));
    EXPECT_EQ((Entries{{"artist", "Other"}}), ReadAll());
}

TEST_F(CommentsStoreTest, FailedAllocationLeavesTheStoreAsItWas) {
    // Texts longer than any short-string buffer, so every copy allocates.
    const std::string longKey(40, 'k');
    const std::string longValue(60, 'v');
    const std::string newValue(80, 'n');
    for (const std::string &key :
         {std::string("first ") + longKey, std::string("second ") + longKey}) {
        ASSERT_EQ(S_OK, m_pStore->SetComment(key.c_str(), longValue.c_str()));
    }
    const Entries before = ReadAll();

    // Let the first, second, ... allocation of each call fail until the call
    // needs no more than it was allowed.
    const struct {
        const char *name;
        std::string key;
    } calls[] = {
        {"new entry", "third " + longKey},
        {"replaced value", "second " + longKey},
    };
    for (const auto &call : calls) {
        SCOPED_TRACE(call.name);
        bool failed = true;
        int allowed = 0;
        // For a call that needs two allocations, rounds 0 and 1 fail, round 2 succeeds, and the
        // increment leaves allowed at 3. The limit of 16 stops a call that would go on allocating.
        for (; failed && allowed < 16; allowed++) {
            // Armed right before the call and disarmed right after it, because the counter is
            // shared by the whole program: the strings made by ReadAll or a test message would
            // otherwise use it up.
            FailAllocationAfter(allowed);
            const HRESULT hr = m_pStore->SetComment(call.key.c_str(), newValue.c_str());
            failed = DisarmAllocationFailure();
            if (failed) {
                EXPECT_EQ(E_OUTOFMEMORY, hr) << "after " << allowed << " allocations";
                EXPECT_EQ(before, ReadAll()) << "after " << allowed << " allocations";
            } else {
                EXPECT_EQ(S_OK, hr);
            }
        }
        EXPECT_FALSE(failed) << "the call kept allocating";
        // A call without allocations succeeds in the first round and leaves allowed at 1, which
        // would mean that no failure was tested.
        EXPECT_GT(allowed, 1) << "the call did not allocate";
        // The successful last round changed the store. Rebuilding it in the old order makes
        // `before` valid for the next call.
        ASSERT_EQ(S_OK, m_pStore->ClearComments());
        for (const auto &entry : before) {
            ASSERT_EQ(S_OK, m_pStore->SetComment(entry.first.c_str(), entry.second.c_str()));
        }
    }
}

// Arguments of ReplaceValues. The pointers are borrowed, so the strings and this struct must
// outlive the thread.
struct ReplaceLoop {
    IDSFCommonAudioComments *pStore;
    const char *pszA;
    const char *pszB;
    int rounds;
};

DWORD WINAPI ReplaceValues(void *pv) {
    const ReplaceLoop *pLoop = static_cast<const ReplaceLoop *>(pv);
    for (int i = 0; i < pLoop->rounds; i++) {
        // Even rounds store pszB and odd ones pszA, so each round changes the length of the value.
        pLoop->pStore->SetComment("title", (i & 1) ? pLoop->pszA : pLoop->pszB);
    }
    return 0;
}

TEST_F(CommentsStoreTest, ReadersNeverSeeAHalfReplacedValue) {
    // Values of different lengths, both beyond the short-string buffer, so an
    // unguarded replacement would free or resize under the reader.
    const std::string a(100, 'a');
    const std::string b(300, 'b');
    ASSERT_EQ(S_OK, m_pStore->SetComment("title", a.c_str()));
    ReplaceLoop loop = {m_pStore, a.c_str(), b.c_str(), 200000};
    HANDLE hThread = CreateThread(NULL, 0, ReplaceValues, &loop, 0, NULL);
    ASSERT_NE(nullptr, hThread);

    int torn = 0;
    // A zero timeout only polls, so the loop reads for as long as the writer runs. When it ends
    // the thread is done, and `loop`, `a` and `b` may go out of scope.
    while (WaitForSingleObject(hThread, 0) == WAIT_TIMEOUT) {
        // 512 bytes hold the longer value, 300 characters and a zero, so a mismatch cannot come
        // from a cut.
        char key[8], value[512];
        if (m_pStore->GetCommentAt(0, key, sizeof(key), value, sizeof(value)) != S_OK ||
            (a != value && b != value)) {
            torn++;
        }
    }
    CloseHandle(hThread);
    EXPECT_EQ(0, torn);
}

// Long enough to need an allocation when stored; built before any test runs.
const std::string kLongTitle(100, 't');

struct StoreCall {
    IDSFCommonAudioComments *pStore;
    // A plain function pointer, so the lambdas given here cannot capture; whatever they need must
    // come from the argument or a global.
    void (*pfnCall)(IDSFCommonAudioComments *);
    HANDLE hEntered, hRelease; // set: pause inside the call's first allocation
};

DWORD WINAPI RunStoreCall(void *pv) {
    const StoreCall *pCall = static_cast<const StoreCall *>(pv);
    if (pCall->hEntered != NULL) {
        // The pause is kept per thread, so it must be set on the thread that makes the call.
        // Nothing may allocate between here and the call, or the pause would happen outside the
        // store's lock.
        PauseNextAllocationOnThisThread(pCall->hEntered, pCall->hRelease);
    }
    pCall->pfnCall(pCall->pStore);
    return 0;
}

TEST_F(CommentsStoreTest, EveryMethodWaitsForACallInProgress) {
    // A SetComment paused inside its allocation holds the store's lock; each
    // method called meanwhile on another thread must wait for it.
    ASSERT_EQ(S_OK, m_pStore->SetComment("artist", "Band"));
    const struct {
        const char *name;
        void (*pfnCall)(IDSFCommonAudioComments *);
    } cases[] = {
        {"SetComment", [](IDSFCommonAudioComments *p) { p->SetComment("album", "Record"); }},
        {"GetComment",
         [](IDSFCommonAudioComments *p) {
             char value[8];
             p->GetComment("artist", value, sizeof(value));
         }},
        {"GetCommentAt",
         [](IDSFCommonAudioComments *p) {
             char key[8], value[8];
             p->GetCommentAt(0, key, sizeof(key), value, sizeof(value));
         }},
        {"GetCommentCount",
         [](IDSFCommonAudioComments *p) {
             DWORD count = 0;
             p->GetCommentCount(&count);
         }},
        {"ClearComments", [](IDSFCommonAudioComments *p) { p->ClearComments(); }},
    };
    // Only the waiting is tested; the results of the calls are ignored. The cases share one store,
    // and ClearComments comes last so that the getters before it still find "artist".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE hEntered = CreateEventW(NULL, TRUE, FALSE, NULL);
        HANDLE hRelease = CreateEventW(NULL, TRUE, FALSE, NULL);
        StoreCall writer = {
            m_pStore,
            [](IDSFCommonAudioComments *p) { p->SetComment("title", kLongTitle.c_str()); },
            hEntered, hRelease};
        HANDLE hWriter = CreateThread(NULL, 0, RunStoreCall, &writer, 0, NULL);
        ASSERT_NE(nullptr, hWriter);
        // hEntered is set from inside operator new, so this also proves that SetComment allocated
        // and is now paused.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hEntered, 10000));
        // The watch sees the other call come to the store's lock while the
        // paused SetComment holds it.
        StoreCall other = {m_pStore, c.pfnCall, NULL, NULL};
        CLockWaitWatch watch(GetModuleHandleW(NULL));
        ASSERT_TRUE(watch.Ok());
        ASSERT_TRUE(watch.Start([&other] { RunStoreCall(&other); }));
        EXPECT_EQ(CLockWaitWatch::Waited, watch.First()) << "ran while SetComment held the store";
        // Released only after the watch has answered, or the other call could find the lock free.
        // The paused allocation gives up by itself after 10 seconds, so the answer has to come
        // sooner.
        SetEvent(hRelease);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hWriter, 10000));
        EXPECT_TRUE(watch.Join(10000));
        CloseHandle(hWriter);
        CloseHandle(hEntered);
        CloseHandle(hRelease);
    }
}

} // namespace
