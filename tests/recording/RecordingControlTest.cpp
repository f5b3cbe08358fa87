#include "RecordingControl.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

TEST(RecordingFinish, SizeRules) {
    struct Case {
        std::deque<int64_t> sizes;  // what successive reads report
        FinishResult result;
        int waits;
    };
    const Case cases[] = {
        {{1000}, FinishResult::Deleted, 0},
        {{0, 70000}, FinishResult::Kept, 1},
        {{0, 0}, FinishResult::Deleted, 1},
        {{65536}, FinishResult::Kept, 0},
        {{65535}, FinishResult::Deleted, 0},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.path() + "/QX_0001.mp4";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        std::deque<int64_t> sizes = c.sizes;
        int waits = 0;
        const FinishResult r = CheckRecordedFile(
            path,
            [&](const QString&) {
                const int64_t s = sizes.front();
                if (sizes.size() > 1) sizes.pop_front();
                return s;
            },
            [&] { ++waits; });
        EXPECT_EQ(r, c.result) << c.sizes.front();
        EXPECT_EQ(waits, c.waits);
        EXPECT_EQ(QFileInfo::exists(path), r == FinishResult::Kept);
    }
    EXPECT_EQ(CheckRecordedFile(QString(), [](const QString&) { return int64_t(1); }, [] {}), FinishResult::Missing);
}
