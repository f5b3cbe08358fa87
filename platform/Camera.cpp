/*
 * Finds the cameras a user can pick. ListCameras asks the V4L2 nodes under /dev in number order,
 * adds the simulated cameras named in the environment and numbers repeated names; FindCamera looks
 * a name up in a fresh list. SplitCameraText takes a stored choice apart into the name and an
 * optional size.
 */
#include "platform/Camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace platform {

namespace {

// Closes the node on each way out of IsCaptureDevice; a failed open leaves -1, which is not
// closed.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

bool IsCaptureDevice(const std::string& path, std::string& card) {
    Fd f{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) return false;
    v4l2_capability cap{};
    int rc;
    do {
        rc = ioctl(f.fd, VIDIOC_QUERYCAP, &cap);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return false;
    // A node of a multi-node device reports its own capabilities apart.
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return false;
    // The card name is a fixed-size array, so the length is bounded by it even if no terminator is
    // found.
    card.assign(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
    return true;
}

// Digits, one x, digits: "640x480" passes; "x480", "640x" and "640x480x2" do not, the last because
// its second x is no digit.
bool IsSizeText(const std::string& s) {
    const auto x = s.find('x');
    if (x == std::string::npos || x == 0 || x + 1 == s.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != x && !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::vector<CameraDevice> ListCameras() {
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code ec;
    // With ec, a /dev that cannot be opened gives an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string file = entry.path().filename().string();
        // A bare "video" has to go here, as the digit test below would accept its empty rest.
        if (file.rfind("video", 0) != 0 || file.size() == 5) continue;
        const std::string num = file.substr(5);
        if (!std::all_of(num.begin(), num.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
        nodes.emplace_back(std::atoi(num.c_str()), entry.path().string());
    }
    // Sorted by number, so video2 comes before video10 and the suffixes below do not depend on
    // directory order.
    std::sort(nodes.begin(), nodes.end());

    std::vector<CameraDevice> out;
    std::map<std::string, int> seen;
    auto addUnique = [&](CameraDevice dev) {
        // Counted by the name before its suffix: three cameras called "Cam" become "Cam", "Cam
        // (2)" and "Cam (3)".
        const int n = ++seen[dev.name];
        if (n > 1) dev.name += " (" + std::to_string(n) + ")";
        out.push_back(std::move(dev));
    };
    for (const auto& [num, path] : nodes) {
        std::string card;
        if (IsCaptureDevice(path, card)) addUnique(CameraDevice{card, path, {}});
    }
    if (const char* sim = std::getenv("TARQUO_SIMULATED_CAMERAS")) {
        const std::string all(sim);
        std::size_t start = 0;
        // The last pair needs no semicolon: its end is the text's size, and start then passes that
        // and ends the loop.
        while (start <= all.size()) {
            const auto end = std::min(all.find(';', start), all.size());
            const std::string pair = all.substr(start, end - start);
            // Only the first equals sign splits, so the graph may hold more of them.
            const auto eq = pair.find('=');
            if (eq != std::string::npos) {
                const std::string name = Trim(pair.substr(0, eq));
                const std::string graph = Trim(pair.substr(eq + 1));
                if (!name.empty() && !graph.empty()) addUnique(CameraDevice{name, {}, graph});
            }
            start = end + 1;
        }
    }
    return out;
}

// Leaves out untouched when no camera has the name.
bool FindCamera(const std::string& name, CameraDevice& out) {
    for (auto& dev : ListCameras()) {
        if (dev.name == name) {
            out = std::move(dev);
            return true;
        }
    }
    return false;
}

// The last colon counts, and only before a size or nothing: "USB: Cam:640x480" gives "USB: Cam"
// and "640x480", while "USB: Cam" stays whole.
void SplitCameraText(const std::string& text, std::string& name, std::string& size) {
    const auto colon = text.rfind(':');
    // "name:" asks for no size.
    if (colon != std::string::npos && (colon + 1 == text.size() || IsSizeText(text.substr(colon + 1)))) {
        name = text.substr(0, colon);
        size = text.substr(colon + 1);
    } else {
        name = text;
        size.clear();
    }
}

}  // namespace platform
