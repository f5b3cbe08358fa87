/*
 * Checks that equal font descriptions share one cached QFont, that missing faces go through a
 * limited chain of fallbacks, and that reference counts follow their owners. The cache outlives
 * each test, so the tests compare its size with the size at their start instead of with fixed
 * numbers. A test that expects growth therefore needs descriptions that are not cached yet. Where
 * the installed fonts must not matter, a scope object replaces the check for available faces until
 * the test ends.
 */
#include "FontCache.h"

#include <QStringList>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Makes only the listed faces available for the length of a test.
class FaceCheckScope {
public:
    explicit FaceCheckScope(QStringList faces)
    {
        // The lambda keeps its own copy of the list, because the check is called after the
        // constructor has returned.
        SetFontFaceCheck([faces](const QString& face) { return faces.contains(face); });
    }
    // Runs even when a failed ASSERT leaves the test early, so the override cannot leak into later
    // tests.
    ~FaceCheckScope() { SetFontFaceCheck({}); }
};

TEST(FontCache, OneFontPerDescription)
{
    const size_t before = GetFontCache().size();
    QFont* a = GetCachedFont(CFontDesc("Liberation Sans", -13, 400));
    QFont* b = GetCachedFont(CFontDesc("Liberation Sans", -13, 400));
    QFont* lower = GetCachedFont(CFontDesc("liberation sans", -13, 400));  // faces compare with case
    QFont* bold = GetCachedFont(CFontDesc("Liberation Sans", -13, 700));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, lower);
    EXPECT_NE(a, bold);
    // Four requests make three entries, as the second one repeats the first.
    EXPECT_EQ(GetFontCache().size(), before + 3);

    QFont* styled = GetCachedFont(CFontDesc("Liberation Sans", -17, 700, 1, 0, 0, 0, 1, 1));
    ASSERT_TRUE(styled);
    // The negative height -17 becomes a pixel size of 17.
    EXPECT_EQ(styled->pixelSize(), 17);
    EXPECT_EQ(styled->weight(), QFont::Bold);
    EXPECT_TRUE(styled->underline());
    EXPECT_TRUE(styled->italic());
    EXPECT_TRUE(styled->strikeOut());
}

TEST(FontCache, MissingFaceFallsBackOnce)
{
    FaceCheckScope scope({FontFallbackFace(), FontLastResortFace()});
    const size_t before = GetFontCache().size();
    const CFontDesc missing("No Such Face", -14, 400, 0, 0, 0, 0, 0, 0, 134);
    QFont* font = GetCachedFont(missing);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->family(), FontFallbackFace());
    ASSERT_EQ(GetFontCache().size(), before + 1);
    EXPECT_EQ(GetFontCache().back()->Desc().face, FontFallbackFace());
    // Repeats of the missing face find the fallback font instead of making one each.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GetCachedFont(missing), font);
    EXPECT_EQ(GetFontCache().size(), before + 1);
    // The entry is kept under the face it was made with.
    CFontDesc fallback = missing;
    // All other fields stay equal to the missing description, so only the face differs in this
    // lookup.
    fallback.face = FontFallbackFace();
    EXPECT_EQ(GetCachedFont(fallback), font);
    EXPECT_EQ(GetFontCache().size(), before + 1);
}

TEST(FontCache, FallbackFaceFallsBackToTheLastResort)
{
    FaceCheckScope scope({FontLastResortFace()});
    const size_t before = GetFontCache().size();
    QFont* font = GetCachedFont(CFontDesc(FontFallbackFace(), -15));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->family(), FontLastResortFace());
    // No third attempt: another missing face whose fallback is missing too gives nothing.
    EXPECT_EQ(GetCachedFont(CFontDesc("Other Missing Face", -15)), nullptr);
    // The failed request leaves no entry behind; the one new entry is the last-resort font.
    EXPECT_EQ(GetFontCache().size(), before + 1);
}

TEST(FontCache, FaceAvailability)
{
    // No scope is set here, so the answers depend on the fonts installed on the machine.
    EXPECT_TRUE(IsFontFaceAvailable("Liberation Sans"));
    EXPECT_TRUE(IsFontFaceAvailable("Arial"));  // mapped to its metric twin
    EXPECT_TRUE(IsFontFaceAvailable(FontLastResortFace()));
    EXPECT_FALSE(IsFontFaceAvailable("zz no such face"));
    EXPECT_FALSE(IsFontFaceAvailable(""));
}

TEST(CRefPtr, CountsOwners)
{
    struct Probe : CRefObject {
        explicit Probe(bool* gone) : gone(gone) {}
        ~Probe() override { *gone = true; }
        // Written by the destructor, so the flag must outlive the object; the test declares it
        // outside the inner block.
        bool* gone;
    };
    bool gone = false;
    {
        CRefPtr<Probe> first = MakeRef<Probe>(&gone);
        EXPECT_EQ(first->RefCount(), 1);
        {
            CRefPtr<Probe> second = first;
            EXPECT_EQ(first->RefCount(), 2);
            CRefPtr<Probe> third;
            third = second;
            EXPECT_EQ(first->RefCount(), 3);
            // Self-assignment must neither add nor drop an owner.
            third = third;
            EXPECT_EQ(first->RefCount(), 3);
        }
        // Leaving the block released second and third, taking the count from 3 to 1.
        EXPECT_EQ(first->RefCount(), 1);
        // A move hands over the one reference: the count stays 1 and the source becomes empty.
        CRefPtr<Probe> moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(moved->RefCount(), 1);
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
}

}  // namespace

// Export threads ask for their fonts while the UI thread does: each description still gets
// one font, and every caller the same one.
TEST(FontCache, ThreadsAskingAtOnceShareOneFontPerDescription)
{
    constexpr int kThreads = 4, kSizes = 40;
    const size_t before = GetFontCache().size();
    // All slots exist before the threads start and each thread writes only its own row, so the
    // results need no lock.
    std::vector<std::vector<QFont*>> got(kThreads, std::vector<QFont*>(kSizes));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&got, t] {
            // Heights run from -200 to -239 and weights alternate between 400 and 500, giving 40
            // distinct descriptions.
            for (int i = 0; i < kSizes; ++i)
                got[t][i] = GetCachedFont(CFontDesc(QStringLiteral("sans-serif"), -(200 + i), 400 + 100 * (i % 2)));
        });
    for (auto& th : threads)
        th.join();
    // 4 threads times 40 sizes make 160 requests but only 40 new entries.
    EXPECT_EQ(GetFontCache().size(), before + kSizes);
    for (int i = 0; i < kSizes; ++i) {
        // Without this, threads that all got null would pass as agreeing.
        ASSERT_NE(got[0][i], nullptr);
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(got[t][i], got[0][i]) << i;
    }
}
