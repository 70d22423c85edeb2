// A fresh simulated machine for each host test: sim::Reset on a folder of the test's own
// under the build tree, emptied first, so that tests never see each other's files.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim.h"

// <folder of the test program>/sim/<suite>.<test>, emptied; the characters of parameterised
// test names that do not belong in a folder name become '_'.
std::string FreshSimRoot();

// Runs a program's entry routine until the simulated process ends and gives its exit code
// (99, and a failure naming `name`, if the routine returned instead).
unsigned RunToExit(void (*program)(), const char* name);

// Resets the simulated machine on FreshSimRoot() before each test. Derive a fixture from it
// (or from SimMachineTestWithParam<T> for parameterised tests) and reset the program's own
// state in SetUp after calling the base.
template <class Base>
class SimMachineBase : public Base {
protected:
    void SetUp() override {
        simRoot = FreshSimRoot();
        sim::Reset(simRoot);
    }
    std::string simRoot;
};

using SimMachineTest = SimMachineBase<::testing::Test>;
template <class T>
using SimMachineTestWithParam = SimMachineBase<::testing::TestWithParam<T>>;
