// Blocks posted with a message: recorded when posted, taken once by the receiver, and never
// confused with a value that some other program put in a message of the same number.
#include "shell/posted_block.h"

#include <gtest/gtest.h>

namespace {

const UINT kMessage = WM_APP + 40;

HWND MakeWindow() {
    return CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

TEST(PostedBlock, ABlockIsTakenOnceAndOnlyWithTheMessageItWasPostedWith) {
    HWND window = MakeWindow();
    void *block = XMalloc(8);
    ASSERT_TRUE(PostedBlockPost(window, kMessage, 0, block));
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, window, kMessage, kMessage, PM_REMOVE));
    EXPECT_EQ(m.lParam, (LPARAM)block);
    EXPECT_TRUE(PostedBlockKnown(kMessage, m.lParam));
    EXPECT_EQ(PostedBlockTake(kMessage + 1, m.lParam), nullptr) << "another message";
    EXPECT_EQ(PostedBlockTake(kMessage, (LPARAM)0x4141414141414140ull), nullptr) << "another value";
    EXPECT_EQ(PostedBlockTake(kMessage, 0), nullptr);
    EXPECT_EQ(PostedBlockTake(kMessage, m.lParam), block);
    EXPECT_FALSE(PostedBlockKnown(kMessage, m.lParam));
    EXPECT_EQ(PostedBlockTake(kMessage, m.lParam), nullptr) << "taken twice";
    XFree(block);

    // A post that fails (the window is gone) records nothing; the block stays the caller's.
    DestroyWindow(window);
    block = XMalloc(8);
    EXPECT_FALSE(PostedBlockPost(window, kMessage, 0, block));
    EXPECT_FALSE(PostedBlockKnown(kMessage, (LPARAM)block));
    XFree(block);
}

}  // namespace
