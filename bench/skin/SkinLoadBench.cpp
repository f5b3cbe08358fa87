// Start-up cost of the skin: parsing a built-in document, loading its atlases and filling the
// tables, for each language; the parse alone; an atlas decoded against one mapped from the cache.
#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <chrono>

#include "SkinPictureCache.h"
#include "ZBSkinLoader.h"

namespace {

void LoadSkin(benchmark::State& state)
{
    const unsigned id = unsigned(state.range(0));
    if (!QFile::exists(ZBSkinLoader::BuiltInResources() + '/' + QString::number(id) + ".xml")) {
        state.SkipWithError("built-in skin missing from this build");
        return;
    }
    const bool untilPixels = state.range(1) != 0;
    for (auto _ : state) {
        ZBSkinLoader loader;
        const auto start = std::chrono::steady_clock::now();
        if (!loader.Load(ZBSkinLoader::BuiltInResources(), id))
            state.SkipWithError("load failed");
        // Atlases without a cache entry decode in the background; the first paint waits for them.
        if (untilPixels) {
            for (const auto& [name, image] : loader.Images())
                benchmark::DoNotOptimize(image->picture->Image().bits());
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
// Second argument: 0 the load alone, 1 until every picture's pixels are ready.
BENCHMARK(LoadSkin)
    ->Args({ZBSkinLoader::kChineseSkin, 0})
    ->Args({ZBSkinLoader::kEnglishSkin, 0})
    ->Args({ZBSkinLoader::kChineseSkin, 1})
    ->Args({ZBSkinLoader::kEnglishSkin, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void ParseDocument(benchmark::State& state)
{
    QFile file(ZBSkinLoader::BuiltInResources() + '/' + QString::number(state.range(0)) + ".xml");
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("built-in skin missing from this build");
        return;
    }
    const QByteArray bytes = file.readAll();
    for (auto _ : state) {
        auto root = ZBXMLParse(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(ParseDocument)->Arg(ZBSkinLoader::kChineseSkin)->Arg(ZBSkinLoader::kEnglishSkin)->Unit(benchmark::kMicrosecond);

// Second argument: 0 decodes the PNG, 1 maps the entry the build left beside this program.
void LoadAtlas(benchmark::State& state)
{
    const unsigned id = unsigned(state.range(0));
    const QString cache = state.range(1) ? SkinPictureCache::DefaultFolder() : QString();
    if (state.range(1) && !QFile::exists(SkinPictureCache::EntryPath(cache, id))) {
        state.SkipWithError("no cache entry beside this program");
        return;
    }
    for (auto _ : state) {
        ZBImage picture;
        if (!picture.LoadFromResource(ZBSkinLoader::BuiltInResources(), id, cache))
            state.SkipWithError("picture missing from this build");
        benchmark::DoNotOptimize(picture.Image().constBits());
    }
}
BENCHMARK(LoadAtlas)->Args({300, 0})->Args({301, 0})->Args({300, 1})->Args({301, 1})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
