// Drop shadows and glows: an area rendered after an edit equals a render of the whole layer.
#include "tests/engine/effects_fixture.h"

namespace {

TEST_F(EffectsTest, IncrementalRenderEqualsFullRender) { CheckIncrementalRender(0, 5); }

}  // namespace
