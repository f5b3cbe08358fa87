// The timeline editor on a timeline of 3 layers: 50 clips of 1.2 s (60 s), 20 subtitles and 10
// transitions. Prints the cost of edits with their undo records, of painting the layers and the
// ruler as a repaint does, and of exporting the 60 s against the ffmpeg CLI running an
// equivalent filter graph at the same time. Run by hand (bench/timeline/timeline.sh
// [keep-folder]).
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "BenchEngine.h"
#include "TimelineMaterials.h"
#include "TimelineModel.h"
#include "TimelineRender.h"

namespace {

using bench::CpuSeconds;

// Times edits, layer painting and a full export on one generated timeline and prints the figures.
// Each measurement fills its own model through Build, so edits made in one leave no trace in the
// next. The in-process work runs through Micros, while the export is timed against a child process
// started on a second thread. main creates the source clip first, because the models and the
// command line both refer to it. The filter graph shares only the constants and SourceStart with
// Build, so a change to Build's subtitle or transition times has to be repeated there.
constexpr int kClips = 50, kClipMs = 1200, kSubtitles = 20, kTransitions = 10;
constexpr int kWidth = 1280, kHeight = 720;

// Returns the mean microseconds per call over reps runs, so each closure has to put back the state
// it started from, and reps must be above zero.
double Micros(const std::function<void()>& fn, int reps)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i)
        fn();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / reps;
}

// Clip i plays a second of the source picked out of order, so that every clip seeks.
int SourceStart(int i)
{
    // 7 and 50 share no factor, so the 50 clips use every 1.2 s piece exactly once. Clip 1 starts
    // at 8400 ms and clip 8 at 56 % 50 = 6 pieces, or 7200 ms; the last piece ends at 60000 ms,
    // just inside the source.
    return (i * 7 % kClips) * kClipMs;
}

void Build(CTimelineModel& tl, const QString& source)
{
    CLayerTrack* video = tl.Track(LAYER_VIDEO);
    for (int i = 0; i < kClips; ++i) {
        auto m = std::make_unique<CVideoMaterial>(source, kClips * kClipMs);
        m->m_segments = {{SourceStart(i), kClipMs}};
        m->RecalcDuration();
        // The start is set before Attach because the track's materials are looked up by start
        // time, as EditCosts does with find.
        m->m_nStart = i * kClipMs;
        m->m_nWidth = kWidth;
        m->m_nHeight = kHeight;
        video->Attach(std::move(m));
    }
    CLayerTrack* subtitles = tl.Track(LAYER_SUBTITLE);
    for (int i = 0; i < kSubtitles; ++i) {
        auto m = std::make_unique<CTextMaterial>(
            editortest::Subtitle(QStringLiteral("Subtitle line %1").arg(i), 0xFFFFFF, 0.5f, 0.95f, 32));
        // One subtitle every 3 s with a gap of half a second; the last runs from 57000 to 59500
        // ms, within the 60 s of video.
        m->m_nStart = i * 3000;
        m->m_nDuration = 2500;
        subtitles->Attach(std::move(m));
    }
    CLayerTrack* transitions = tl.Track(LAYER_TRANSITION);
    for (int i = 0; i < kTransitions; ++i) {
        // Odd indexes are mosaics and even ones fades, five of each; ExportCost repeats this
        // choice and the times below.
        auto m = std::make_unique<CZhuanChangMaterial>(i % 2 ? MATERIAL_MOSAIC : MATERIAL_FADE, QStringLiteral("fx"));
        m->m_nStart = i * 6000 + 2000;
        m->m_nDuration = 1000;
        transitions->Attach(std::move(m));
    }
    tl.ClearSelection();
}

void EditCosts(const QString& source)
{
    CTimelineModel tl;
    Build(tl, source);
    tl.Ruler().SetZoom(4);
    CLayerTrack* video = tl.Track(LAYER_VIDEO);
    CEditHistory& h = tl.History();
    const int reps = 500;

    // A drop at 0 pushes all 50 clips: one compound record.
    const double drop = Micros([&] {
        tl.SetDropTime(0);
        video->AddPicture(QStringLiteral("/p.png"), kWidth, kHeight);
        h.Undo();
    }, reps);
    // Relies on the last round above having ended in Undo, so there is a record to redo. Each
    // round makes two history steps, hence the division by two.
    const double undoDrop = Micros([&] { h.Redo(), h.Undo(); }, reps) / 2;

    // An edge drag of one clip: one modify record.
    CMaterial* mid = video->Materials().find(25 * kClipMs)->second.get();
    const double edge = Micros([&] {
        video->Select(mid);
        video->BeginDrag(TRACK_RIGHT_EDGE, 0);
        // The drag works in ruler pixels, so the target time, half way through the clip at 30600
        // ms, is converted at the zoom set above.
        video->SetRightEdge(tl.Ruler().XAtTime(mid->m_nStart + 600));
        video->EndDrag();
        h.Undo();
    }, reps);

    // A cut in the middle of a clip: a split and 25 moved clips.
    const double cut = Micros([&] {
        // A cut may leave more than one record, so the loop below undoes back to this position
        // instead of calling Undo once.
        const int records = h.Cursor();
        video->Select(mid);
        // Passed by address, so it is set afresh in each round; the cut covers 30300 to 30600 ms.
        int from = mid->m_nStart + 300;
        video->CutRange(&from, mid->m_nStart + 600);
        while (h.Cursor() > records)
            h.Undo();
    }, reps);

    std::printf("edit + undo record, 50 clips: drop with push %.1f us (incl. its undo), undo/redo of it %.1f us, "
                "edge drag %.1f us (incl. undo), middle cut %.1f us (incl. undoing its records)\n",
                drop, undoDrop, edge, cut);
}

void PaintCost(const QString& source)
{
    CTimelineModel tl;
    Build(tl, source);
    CRulerBar& ruler = tl.Ruler();
    ruler.SetZoom(3);
    // No widget lays the ruler out here, so its rectangle is set by hand before anything is drawn.
    ruler.m_rcRuler = RECT{CRulerBar::kLeft, 0, 1600, CRulerBar::kHeight};
    QImage window(1600, 254, QImage::Format_RGB32);
    const int reps = 200;
    const double us = Micros([&] {
        // Made anew in each round, so the cost of beginning and ending a paint is part of the
        // figure.
        QPainter dc(&window);
        dc.fillRect(window.rect(), QColor(40, 40, 40));
        int row = 0;
        for (const auto& track : tl.Tracks()) {
            // Rows are 50 pixels high below the first 40, so four layers take 40 to 240 of the 254
            // pixel image.
            const int top = 40 + row++ * 50;
            for (const auto& [start, m] : track->Materials()) {
                const int x0 = ruler.XAtTime(start), x1 = ruler.XAtTime(m->End());
                // Clips wholly left of the ruler's start or right of the image are skipped, so
                // only the visible part of the 60 s is paid for.
                if (x1 < CRulerBar::kLeft || x0 > window.width())
                    continue;
                m->DrawOnTimeline(dc, RECT{x0, top, x1, top + 50}, false, nullptr);
            }
        }
        ruler.Draw(dc, nullptr);
    }, reps);
    std::printf("paint of the 4 layers and the ruler (model's painting, 1600x254, zoom 75%%): %.0f us\n", us);
}

std::string Quote(std::string s)
{
    // Each quote becomes four characters that close the string, add an escaped quote and reopen
    // it. Stepping by 4 passes over them, otherwise the search would find the inserted quotes and
    // never end.
    for (std::size_t p = 0; (p = s.find('\'', p)) != std::string::npos; p += 4)
        s.replace(p, 1, "'\\''");
    return "'" + s + "'";
}

int ExportCost(const std::string& src, const std::filesystem::path& dir)
{
    CTimelineModel tl;
    Build(tl, QString::fromStdString(src));
    const auto snapshot = tl.Snapshot();
    const std::string viaEngine = (dir / "engine.mp4").string();
    const std::string viaCli = (dir / "cli.mp4").string();

    // The same timeline as one filter graph: 50 trimmed pieces concatenated, 20 drawtext, a
    // black layer fading out for each fade and a white fill for each mosaic second.
    std::string font;
    {
        FILE* p = popen("fc-match -f '%{file}' 'Liberation Sans:bold'", "r");
        char buf[1024] = {};
        if (p && std::fgets(buf, sizeof buf, p))
            font = buf;
        if (p)
            pclose(p);
    }
    // A filter output can be consumed only once, so the source is split into one copy per clip,
    // for video and audio alike.
    std::string graph = "[0:v]split=" + std::to_string(kClips);
    for (int i = 0; i < kClips; ++i)
        graph += "[vs" + std::to_string(i) + "]";
    graph += ";[0:a]asplit=" + std::to_string(kClips);
    for (int i = 0; i < kClips; ++i)
        graph += "[as" + std::to_string(i) + "]";
    graph += ";";
    std::string pieces;
    for (int i = 0; i < kClips; ++i) {
        // Clip 1 becomes trim 8.400 to 9.600; the timestamps are then reset to zero, as concat
        // expects of each piece.
        const double a = SourceStart(i) / 1000.0, b = a + kClipMs / 1000.0;
        const std::string n = std::to_string(i);
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "[vs%s]trim=start=%.3f:end=%.3f,setpts=PTS-STARTPTS[v%s];"
                      "[as%s]atrim=start=%.3f:end=%.3f,asetpts=PTS-STARTPTS[a%s];",
                      n.c_str(), a, b, n.c_str(), n.c_str(), a, b, n.c_str());
        graph += buf;
        pieces += "[v" + n + "][a" + n + "]";
    }
    // concat takes its inputs as video and audio per segment, in timeline order, which is how
    // pieces was gathered. The open [cv] at the end feeds the drawtext chain.
    graph += pieces + "concat=n=" + std::to_string(kClips) + ":v=1:a=1[cv][ca];[cv]";
    for (int i = 0; i < kSubtitles; ++i) {
        char buf[512];
        std::snprintf(buf, sizeof buf,
                      "drawtext=fontfile=%s:text='Subtitle line %d':fontsize=32:fontcolor=white:"
                      "x=(w-tw)/2:y=h*0.95-th:enable='between(t,%.1f,%.1f)',",
                      font.c_str(), i, i * 3.0, i * 3.0 + 2.5);
        graph += buf;
    }
    // Takes up the comma left by the last drawtext and gives the chain's output a label.
    graph += "null[t0];";
    int layer = 0;
    for (int i = 0; i < kTransitions; ++i) {
        const double a = (i * 6000 + 2000) / 1000.0;
        char buf[512];
        // Each transition reads label t<layer> and writes the next one, so the ten steps chain
        // from t0 to t10.
        if (i % 2) {
            std::snprintf(buf, sizeof buf, "[t%d]drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(t,%.1f,%.1f)'[t%d];",
                          layer, a, a + 1, layer + 1);
        } else {
            // The one-second black source starts at zero and is shifted to the transition's time,
            // 14 s for i = 2. Once it ends, eof_action=pass lets the picture through unchanged.
            std::snprintf(buf, sizeof buf,
                          "color=black:s=%dx%d:r=25:d=1,format=rgba,fade=t=out:d=1:alpha=1,setpts=PTS+%.1f/TB[k%d];"
                          "[t%d][k%d]overlay=eof_action=pass[t%d];",
                          kWidth, kHeight, a, i, layer, i, layer + 1);
        }
        graph += buf;
        ++layer;
    }
    graph += "[t" + std::to_string(layer) + "]null[ov]";
    // The graph holds single quotes of its own around the texts and enable expressions, so it must
    // go through Quote to reach ffmpeg as one argument.
    const std::string cli = "ffmpeg -nostdin -loglevel error -y -i " + Quote(src) + " -filter_complex " + Quote(graph) +
                            " -map '[ov]' -map '[ca]' -c:v libx264 -b:v 1300000 -maxrate 1560000 -minrate 1040000 "
                            "-g 12 -r 25 -pix_fmt yuv420p -c:a aac -b:a 64000 -ac 1 -ar 44100 " + Quote(viaCli);

    // Both run at once, so that the load of a shared machine weighs on them alike; the
    // command line is a child, the engine this process.
    TarquoInstance conv = nullptr;
    // Obtained before the thread starts, so this early return leaves no running thread behind.
    if (Tarquo_GetNewInstance(TARQUO_TASK_CONVERT, &conv) != 0)
        return 1;
    int cliRc = -1;
    double cliWall = 0;
    // Children's time counts only once they have been waited for. The baseline removes the earlier
    // fc-match and source-making runs.
    const double child0 = CpuSeconds(RUSAGE_CHILDREN);
    std::thread cliRun([&] {
        const auto t1 = std::chrono::steady_clock::now();
        cliRc = std::system(cli.c_str());
        cliWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    });
    const bench::ExportRun engine = bench::TimedExport(
        conv, viaEngine, [&] { return GetExportTimelineRender().LoadTimeline(conv, true, 1, *snapshot) == 0; });
    const double engineWall = engine.wall, engineCpu = engine.cpu;
    Tarquo_RemoveAllVideoFile(conv);
    Tarquo_FreeInstance(conv);
    // cliRc and cliWall are written by the thread, and the child's CPU time is complete only after
    // system returns, so nothing of them is read before this. The failure return also comes after
    // it, since destroying a joinable std::thread ends the program.
    cliRun.join();
    const double cliCpu = CpuSeconds(RUSAGE_CHILDREN) - child0;
    if (!engine.started)
        return 1;

    std::printf("export 60 s (50 clips, 20 subtitles, 10 transitions), result %d, ffmpeg exit %d\n", engine.result,
                cliRc);
    std::printf("engine: wall %.2f s, cpu %.2f s\n", engineWall, engineCpu);
    std::printf("ffmpeg: wall %.2f s, cpu %.2f s\n", cliWall, cliCpu);
    // A ratio below 1 means the engine took less than ffmpeg.
    std::printf("ratio engine/ffmpeg: wall %.2f, cpu %.2f\n", engineWall / cliWall, engineCpu / cliCpu);
    return engine.result == 0 && cliRc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A folder given as argument is kept, and a source.mp4 already in it is used again; without
    // one, a folder named after the process id is made and removed at the end.
    const bool keep = argc > 1;
    const std::filesystem::path dir =
        keep ? std::filesystem::path(argv[1])
             : std::filesystem::temp_directory_path() / ("timeline_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string src = (dir / "source.mp4").string();
    if (!std::filesystem::exists(src)) {
        // Size and duration are written out here and have to match kWidth, kHeight and kClips *
        // kClipMs, or the last pieces would reach past the source.
        const std::string make =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=60 "
            "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -c:v libx264 -preset veryfast -g 25 "
            "-pix_fmt yuv420p -c:a aac -shortest " + Quote(src);
        if (std::system(make.c_str()) != 0)
            return 1;
    }
    Tarquo_InitLib();
    EditCosts(QString::fromStdString(src));
    PaintCost(QString::fromStdString(src));
    const int rc = ExportCost(src, dir);
    Tarquo_FiniLib();
    if (!keep)
        std::filesystem::remove_all(dir);
    return rc;
}
