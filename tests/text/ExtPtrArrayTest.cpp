/*
 * Checks order, bounds and hand-over of ownership in an array of object pointers, and that later
 * objects get higher serial numbers.
 */
#include <gtest/gtest.h>

#include "text/ExtPtrArray.h"
#include "text/StringBuffer.h"

using namespace quorvan;

TEST(ExtPtrArray, GrowsAndRemoves) {
    ExtPtrArray a;
    EXPECT_EQ(a.lastElement(), nullptr);
    EXPECT_EQ(a.pop(), nullptr);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(a.appendPtr(new quorvan::StringBuffer(std::to_string(i).c_str())));
    EXPECT_EQ(a.getSize(), 50);
    EXPECT_EQ(a.elementAt(50), nullptr);
    EXPECT_EQ(a.elementAt(-1), nullptr);
    // removeAt and pop return the object to the caller, who deletes it; the 48 left are given up
    // to removeAllObjects. Later elements move down, so index 10 then holds "11".
    auto* removed = static_cast<quorvan::StringBuffer*>(a.removeAt(10));
    EXPECT_STREQ(removed->getString(), "10");
    delete removed;
    EXPECT_STREQ(static_cast<quorvan::StringBuffer*>(a.elementAt(10))->getString(), "11");
    auto* last = static_cast<quorvan::StringBuffer*>(a.pop());
    EXPECT_STREQ(last->getString(), "49");
    delete last;
    EXPECT_EQ(a.getSize(), 48);
    a.removeAllObjects();
    EXPECT_EQ(a.getSize(), 0);
}

TEST(QuorvanObject, SerialsIncrease) {
    quorvan::StringBuffer a;
    quorvan::StringBuffer b;
    // Only the order is checked, since other objects may take serials too.
    EXPECT_GT(b.getObjectSerial(), a.getObjectSerial());
    EXPECT_GT(a.getObjectSerial(), 100);
}
