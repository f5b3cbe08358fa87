#pragma once
// Shared pieces of the edit-dialog tests: fixtures made by the ffmpeg CLI, frames decoded back
// as RGB, and dialogs whose export runs without its boxes and whose messages are recorded.
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "../engine/MediaFixtures.h"
#include "DlgExportProgress.h"
#include "EditorTestEnv.h"
#include "Settings.h"

namespace dialogtest {

// A clip of one colour (ffmpeg colour name), with a sine sound.
inline std::string ColourClip(const std::string& name, const std::string& colour, int w, int h, double seconds)
{
    const std::string secs = std::to_string(seconds);
    return enginetest::MediaFixtures::Get().Make(
        name, "-f lavfi -i color=c=" + colour + ":size=" + std::to_string(w) + "x" + std::to_string(h) +
                  ":rate=25:duration=" + secs + " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + secs +
                  " -ac 2 -c:a aac -c:v libx264 -preset ultrafast -pix_fmt yuv420p -shortest");
}

// Decoded RGB24 frames of a file, top row first; `select` picks frames by number (empty: all).
struct Frames {
    int width = 0, height = 0;
    std::vector<std::vector<unsigned char>> pictures;
    const unsigned char* Pixel(std::size_t frame, int x, int y) const
    {
        return pictures[frame].data() + (std::size_t(y) * width + x) * 3;
    }
};

inline Frames Decode(const std::string& path, const std::string& select = {})
{
    Frames f;
    f.width = std::atoi(enginetest::MediaFixtures::Probe(path, "stream=width", "v:0").c_str());
    f.height = std::atoi(enginetest::MediaFixtures::Probe(path, "stream=height", "v:0").c_str());
    if (f.width <= 0 || f.height <= 0)
        return f;
    const std::string vf = select.empty() ? std::string() : " -vf \"select='" + select + "'\" -vsync 0";
    // Binary output: read with fread, not line by line.
    std::string raw;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen(("ffmpeg -nostdin -loglevel error -i '" + path + "'" + vf + " -f rawvideo -pix_fmt rgb24 - 2>/dev/null")
                  .c_str(),
              "r"),
        pclose);
    if (!pipe)
        return f;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;)
        raw.append(buf, n);
    const std::size_t size = std::size_t(f.width) * f.height * 3;
    for (std::size_t off = 0; off + size <= raw.size(); off += size)
        f.pictures.emplace_back(raw.begin() + long(off), raw.begin() + long(off + size));
    return f;
}

inline bool IsRed(const unsigned char* p) { return p[0] > 180 && p[1] < 70 && p[2] < 70; }
inline bool IsBlue(const unsigned char* p) { return p[0] < 70 && p[1] < 70 && p[2] > 180; }

// An export runner without its result dialog and error box.
class QuietRunner : public CDlgExportProgress {
public:
    explicit QuietRunner(QWidget* parent) : CDlgExportProgress(editortest::Skin(), parent) {}
    std::vector<QString> errors;

protected:
    int ShowResultDialog() override { return 2; }
    void ShowError(const QString& text) override { errors.push_back(text); }
};

// A dialog whose messages are recorded and whose export runs quietly.
template <class Dialog>
class Quiet : public Dialog {
public:
    template <class... Args>
    explicit Quiet(Args&&... args) : Dialog(editortest::Skin(), nullptr, std::forward<Args>(args)...)
    {
        // Default outputs land below the test home; tests read the name each export took.
        GetSettings().Write(setting::SavePath, editortest::Q(editortest::Home() / "saved"));
    }
    std::vector<QString> messages;
    // The messages shown as error boxes (also in messages).
    std::vector<QString> errorBoxes;

protected:
    std::unique_ptr<CDlgExportProgress> NewExportRunner() override { return std::make_unique<QuietRunner>(this); }
    void ShowMessage(const QString& text) override { messages.push_back(text); }
    void ShowErrorBox(const QString& text) override
    {
        messages.push_back(text);
        errorBoxes.push_back(text);
    }
};

}  // namespace dialogtest
