// CComEnvironment: the process-wide COM set-up of a test program.
#pragma once

#include <gtest/gtest.h>

// Joins the multithreaded apartment before the first test and leaves it after
// the last, so every test thread and every object of the runtime (graph
// manager, allocators) shares one apartment as a host's worker threads would.
class CComEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    // Adds the environment to GoogleTest once per program; call it from a
    // namespace-scope initialiser of each test file that needs COM.
    static const ::testing::Environment *Register();
};
