// CComEnvironment: the process-wide COM set-up of a test program.
#pragma once

#include <gtest/gtest.h>

// Joins an apartment before the first test and leaves it after the last.
// Most programs join the multithreaded apartment, so every test thread and
// every object of the runtime (graph manager, allocators) shares one
// apartment as a host's worker threads would. Programs that show user
// interface (a property frame) need a single-threaded apartment with OLE on
// the main thread instead.
class CComEnvironment : public ::testing::Environment {
public:
    explicit CComEnvironment(bool bOle) : m_bOle(bOle) {}
    void SetUp() override;
    void TearDown() override;

    // Adds the multithreaded environment to GoogleTest once per program; call
    // it from a namespace-scope initialiser of each test file that needs COM.
    static const ::testing::Environment *Register();
    // As Register, for the single-threaded apartment with OLE. A program uses
    // one of the two.
    static const ::testing::Environment *RegisterWithOle();

private:
    bool m_bOle;
};
