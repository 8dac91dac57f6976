// The incremental render of a layer with every effect on at once against a render of the
// whole layer (each effect alone is checked in effects_test.cpp and effects_incremental_test.cpp).
#include "effects_test_util.h"

namespace {

TEST_F(EffectsTest, IncrementalRenderEqualsFullRenderWithEveryEffectAtOnce) {
    ExpectIncrementalRenderEqualsFullRender(kSetupCount - 1, kSetupCount);
}

}  // namespace
