// The entry of every end-to-end test binary: gtest's, except that a run in
// which every test skipped ends with status 77, which ctest shows as skipped
// rather than passed, and says once why.
#include <gtest/gtest.h>

#include <cstdio>

#include "harness.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result == 0 && run.test_to_run_count() > 0 &&
        run.skipped_test_count() == run.test_to_run_count()) {
        fprintf(stderr, "every test skipped: %s\n", check_own_servers().reason.c_str());
        return 77;
    }
    return result;
}
