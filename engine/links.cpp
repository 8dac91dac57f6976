#include "links.h"

#include <cassert>

#include "document.h"
#include "platform.h"

EngineLinks gEngineLinks;

static i32 gFallbackUntitledCounter;
static u64 gUiThread;  // 0 until the shell names its thread

void EngineSetUiThread() { gUiThread = PlatThreadId(); }

bool EngineOnUiThread() { return !gUiThread || PlatThreadId() == gUiThread; }

void EngineNotifyChange(Document *doc, u32 flags, Rect r) {
    if (doc && !doc->shown) return;
    // Only the UI thread may reach the shell: it repaints windows and refreshes panels.
    assert(EngineOnUiThread());
    if (gEngineLinks.notifyChange) gEngineLinks.notifyChange(doc, flags, r);
}

void EngineToolCancel(Document *doc) {
    if (gEngineLinks.toolCancel) gEngineLinks.toolCancel(doc);
}

i32 EngineNextUntitledNumber() {
    i32 *c = gEngineLinks.untitledCounter ? gEngineLinks.untitledCounter : &gFallbackUntitledCounter;
    return ++*c;
}
