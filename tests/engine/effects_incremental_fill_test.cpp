// Bevels, the colour overlay and the gradients: an area rendered after an edit equals a render of the whole layer.
#include "tests/engine/effects_fixture.h"

namespace {

TEST_F(EffectsTest, IncrementalRenderEqualsFullRender) { CheckIncrementalRender(5, 13); }

}  // namespace
