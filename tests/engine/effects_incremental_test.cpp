// The incremental render of the gradient overlays, the strokes and bloom against a render of
// the whole layer (the other effects are checked in effects_test.cpp, all of them at once in
// effects_combined_test.cpp).
#include "effects_test_util.h"

namespace {

TEST_F(EffectsTest, IncrementalRenderEqualsFullRenderForGradientsStrokesAndBloom) {
    ExpectIncrementalRenderEqualsFullRender(8, kSetupCount - 1);
}

}  // namespace
