// The recorded-video list of the left pane over a save folder: time until the first screen of
// tiles is filled, until every row is listed and every thumbnail has arrived, the longest time
// the UI thread was kept from its events meanwhile (and how much of that it only waited for a
// CPU), the memory the list holds then, and the cost of one scrolled frame. Run by hand
// (bench/file_list/file_list.sh).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "ListCtrlLocalFile.h"
#include "Tarquo.h"
#include "ThumbNailCache.h"
#include "ZBSkinLoader.h"

namespace {

long RssKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The time this thread has waited for a CPU so far, in ns (-1 where the kernel keeps none): a
// hold made by other programs' load rather than by the list.
long long RunQueueWaitNs()
{
    std::ifstream schedstat("/proc/thread-self/schedstat");
    long long running = 0, waiting = -1;
    schedstat >> running >> waiting;
    return waiting;
}

// Counts the thumbnails as they arrive, instead of walking every row on each look.
class CountingList : public CListCtrlLocalFile {
public:
    int thumbnails = 0;
    // The workers dispatch through this class's table: they end before it does.
    ~CountingList() override { StopWorkers(); }

protected:
    int OnThumbnailReady(std::unique_ptr<LIST_THUMB_INFO> info) override
    {
        const int row = CListCtrlLocalFile::OnThumbnailReady(std::move(info));
        if (row >= 0) ++thumbnails;
        return row;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [label]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const char* label = argc > 2 ? argv[2] : "";
    const int files = int(QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot).size());
    Tarquo_InitLib();
    {
        ZBSkinLoader skin;
        skin.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin);
        QWidget pane;
        pane.resize(300, 800);
        CountingList list;
        if (!list.Create(&pane, 10002, &skin)) return 1;
        list.setGeometry(0, 32, 300, 522);  // the left pane's list at 300 x 800
        list.SetViewMode(PJLISTCTRL_VIEW_ICON);
        list.SetTileMetrics(265, 128, 10, 10);
        LOCAL_FILE_QUERY q;
        q.typeFilter = LOCAL_FILE_VIDEO;
        q.AddSortKey(QStringLiteral("CREATETIME"), 0);
        list.SetQuery(q);
        pane.show();
        QCoreApplication::processEvents();
        const long rss0 = RssKb();

        QElapsedTimer t;
        qint64 firstScreen = -1, allRows = -1, allThumbs = -1;
        // A screen is full once the tiles reach below the list's bottom edge.
        const int perScreen = (522 - 2) / (128 + 10) + 1;
        // A 1 ms timer on the UI thread: the gap between two of its turns is how long the
        // thread was kept from its events (input, paints) meanwhile.
        qint64 lastTick = 0, longestGap = 0, rowsGap = 0, firstPaint = 0;
        long long lastWait = RunQueueWaitNs(), longestGapWait = 0;
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = t.elapsed();
            const long long wait = RunQueueWaitNs();
            if (now - lastTick > longestGap) {
                longestGap = now - lastTick;
                longestGapWait = wait - lastWait;
            }
            lastTick = now;
            lastWait = wait;
            if (firstScreen < 0 && list.GetItemCount() >= perScreen) {
                list.viewport()->repaint();
                firstScreen = t.elapsed();
                firstPaint = firstScreen - now;
                lastTick = firstScreen;  // the bench's own paint, reported apart
                lastWait = RunQueueWaitNs();
            }
            if (allRows < 0 && list.GetItemCount() == files && QApplication::overrideCursor() == nullptr) {
                allRows = t.elapsed();
                rowsGap = longestGap;
                std::printf("file_list %s: all %d rows listed in %lld ms, UI thread held %lld ms longest meanwhile\n",
                            label, files, static_cast<long long>(allRows), static_cast<long long>(rowsGap));
                std::fflush(stdout);
            }
            if ((allRows >= 0 && list.thumbnails >= files) || now > 600000) {
                if (allRows >= 0 && list.thumbnails >= files) allThumbs = now;
                loop.quit();
            }
        });
        t.start();
        list.SetFolder(folder);
        lastTick = t.elapsed();
        tick.start(1);
        loop.exec();
        tick.stop();
        const long rss1 = RssKb();

        // Scrolling: one wheel step (100 px) and one full paint per frame, top to bottom.
        QElapsedTimer s;
        int frames = 0;
        s.start();
        while (list.GetScrollPos(Qt::Vertical) < list.verticalScrollBar()->maximum() && frames < 5000) {
            QWheelEvent ev(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list.viewport(), &ev);
            list.viewport()->repaint();
            ++frames;
        }
        const double perFrame = frames ? double(s.nsecsElapsed()) / 1e6 / frames : 0;

        std::printf("file_list %s: %d files, rows %d, thumbnails %d\n", label, files, list.GetItemCount(),
                    list.thumbnails);
        std::printf("  first screen of rows  %8lld ms (its first paint %lld ms)\n", static_cast<long long>(firstScreen),
                    static_cast<long long>(firstPaint));
        std::printf("  all rows listed       %8lld ms\n", static_cast<long long>(allRows));
        std::printf("  all thumbnails        %8lld ms\n", static_cast<long long>(allThumbs));
        std::printf("  UI thread held        %8lld ms longest (%lld ms until all rows were listed)\n",
                    static_cast<long long>(longestGap), static_cast<long long>(rowsGap));
        if (longestGapWait >= 0)
            std::printf("                        %8.1f ms of the longest waiting for a CPU (other load)\n",
                        longestGapWait / 1e6);
        std::printf("  memory held           %8ld KiB (resident, after all thumbnails)\n", rss1 - rss0);
        std::printf("  scrolling             %8.3f ms per frame (%d frames of 100 px)\n", perFrame, frames);
    }
    FreeThumbNailCache();
    Tarquo_FiniLib();
    return 0;
}
