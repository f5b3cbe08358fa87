// Clip items over generated pictures and a short file.
#include "ClipItem.h"

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "PlayerTestUtil.h"

using enginetest::Blank;

// The cases run in order on one clip, and each starts from the range the one before left. That is
// how a refusal, code 2, shows that it changed nothing: the expected values are still those of the
// first row. An end of 0 or less means open, so 1000 to 0 is 5000 - 1000 = 4000 ms long. Negative
// values are stored as given but count as the whole clip.
TEST(ClipItem, RangeRules) {
    CClipItem clip;
    ASSERT_EQ(clip.Load(Blank(5000, 32, 32).c_str(), true), 0);
    struct Case {
        int start, end, place;
        int rc;
        int expectStart, expectEnd, expectLength;
    } cases[] = {
        {1000, 5000, 0, 0, 1000, 0, 4000},   // an end at the duration is the open end
        {5000, 5000, 0, 2, 1000, 0, 4000},   // refused: nothing changes
        {5000, 3000, 0, 2, 1000, 0, 4000},
        {0, 6000, 0, 2, 1000, 0, 4000},      // beyond the media
        {6000, 0, 0, 2, 1000, 0, 4000},
        {0, 0, 0, 0, 0, 0, 5000},
        {-5, -5, 0, 0, -5, -5, 5000},
        {500, 2500, 0, 0, 500, 2500, 2000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clip.SetRange(c.start, c.end, c.place), c.rc) << c.start << ".." << c.end;
        EXPECT_EQ(clip.RangeStart(), c.expectStart) << c.start << ".." << c.end;
        EXPECT_EQ(clip.RangeEnd(), c.expectEnd) << c.start << ".." << c.end;
        int len = -1;
        ASSERT_EQ(clip.GetRangeLength(&len), 0);
        EXPECT_EQ(len, c.expectLength) << c.start << ".." << c.end;
    }
    // The place only moves by a positive value.
    EXPECT_EQ(clip.SetRange(0, 0, 3000), 0);
    EXPECT_EQ(clip.Place(), 3000);
    // Zero and negative places are accepted with code 0 but ignored, so a clip once moved cannot
    // be put back to 0 this way.
    EXPECT_EQ(clip.SetRange(0, 0, 0), 0);
    EXPECT_EQ(clip.SetRange(0, 0, -1), 0);
    EXPECT_EQ(clip.Place(), 3000);

    CClipItem empty;  // no decoder: nothing is known
    int len = 0;
    EXPECT_EQ(empty.SetRange(0, 0, 0), 4);
    EXPECT_EQ(empty.GetRangeLength(&len), 4);
    EXPECT_EQ(empty.GetResolution(&len, &len), 4);
}

TEST(ClipItem, NameIsCopiedAndCleared) {
    CClipItem clip;
    // There is no terminating zero, so SetName has to go by the length and add the zero to its own
    // copy.
    const char bytes[] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(clip.SetName(bytes, 3), 0);
    ASSERT_NE(clip.Name(), nullptr);
    EXPECT_STREQ(clip.Name(), "abc");
    EXPECT_EQ(clip.NameLength(), 3);
    EXPECT_EQ(clip.SetName(bytes, 0), 0);
    EXPECT_EQ(clip.Name(), nullptr);
    EXPECT_EQ(clip.SetName(bytes, 2), 0);
    // A null pointer clears the name whatever the length says; a length of 0 does the same.
    EXPECT_EQ(clip.SetName(nullptr, 5), 0);
    EXPECT_EQ(clip.Name(), nullptr);
    EXPECT_EQ(clip.NameLength(), 0);
}

TEST(ClipItem, ClonesCompareBySourceAndRange) {
    const std::string path = enginetest::MediaFixtures::Get().ShortBFrames();
    CClipItem clip;
    ASSERT_EQ(clip.Load(path.c_str(), true), 0);
    ASSERT_EQ(clip.SetRange(200, 1500, 0), 0);
    std::unique_ptr<CClipItem> a, b;
    ASSERT_EQ(CClipItem::Clone(&clip, a), 0);
    ASSERT_EQ(CClipItem::Clone(&clip, b), 0);
    EXPECT_TRUE(CClipItem::IsSame(a.get(), b.get()));
    EXPECT_TRUE(CClipItem::IsSame(a.get(), &clip));
    // A clone is the same by source and range but has its own decoder, so the two can be used
    // independently.
    EXPECT_NE(a->Decoder(), clip.Decoder());
    // Only the original's range changes here; the clones keep 200 to 1500, which is why they no
    // longer match it.
    ASSERT_EQ(clip.SetRange(300, 1500, 0), 0);
    EXPECT_FALSE(CClipItem::IsSame(a.get(), &clip));
    EXPECT_FALSE(CClipItem::IsSame(a.get(), nullptr));

    CClipItem blank;
    ASSERT_EQ(blank.Load(Blank(1000, 16, 16).c_str(), true), 0);
    std::unique_ptr<CClipItem> c;
    EXPECT_EQ(CClipItem::Clone(&blank, c), 7);  // generated pictures cannot be cloned
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(CClipItem::Clone(nullptr, c), 5);
}
