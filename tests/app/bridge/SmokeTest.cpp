/*
 * Round-trips one short text through the shared bridge.
 */
#include <gtest/gtest.h>
#include "BridgeTestSupport.h"
using namespace bridgetest;
TEST(Smoke, OpensAndReadsBack) {
    auto& b = sharedBridge();
    call(b, "open", {1, "hello", "text", false, false});
    auto v = call(b, "text", {1});
    // Stops the test here, so an empty answer is never dereferenced.
    ASSERT_TRUE(v);
    EXPECT_EQ(v->toString(), "hello");
}
