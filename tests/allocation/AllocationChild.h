#pragma once

// One run of a built bundle with one large allocation failed, in a process of
// its own (BundleAllocationFailureTest.cpp starts it): the test program run as
//   allocation_tests --allocation-child <VST3|LV2> <n>
// prepares an instance (VST3: activated at 96 kHz; LV2: instantiated at
// 96 kHz) with the nth allocation of at least 64 kB failing (0: none), goes on
// as a host that ignores the answer, prepares again and renders, and reports
// what happened on its standard output, one "key value" line each.
// A run that ends otherwise than by returning has taken its host down.

namespace zarn::test::allocation
{
constexpr const char* childFlag = "--allocation-child";

/** The child's work: arguments after childFlag. Returns the exit code. */
int runChild (int argc, char** argv);
} // namespace zarn::test::allocation
