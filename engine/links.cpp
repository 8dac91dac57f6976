#include "links.h"

EngineLinks gEngineLinks;

static i32 gFallbackUntitledCounter;

void EngineNotifyChange(Document *doc, u32 flags, Rect r) {
    if (gEngineLinks.notifyChange) gEngineLinks.notifyChange(doc, flags, r);
}

void EngineToolCancel(Document *doc) {
    if (gEngineLinks.toolCancel) gEngineLinks.toolCancel(doc);
}

i32 EngineNextUntitledNumber() {
    i32 *c = gEngineLinks.untitledCounter ? gEngineLinks.untitledCounter : &gFallbackUntitledCounter;
    return ++*c;
}
