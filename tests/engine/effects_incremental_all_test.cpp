// Every effect at once: an area rendered after an edit equals a render of the whole layer.
#include "tests/engine/effects_fixture.h"

namespace {

TEST_F(EffectsTest, IncrementalRenderEqualsFullRender) { CheckIncrementalRender(18, 19); }

}  // namespace
