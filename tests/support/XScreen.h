#pragma once
// Test helpers for the private X server: windows of known colours, pointer moves and
// button presses through XTest, and pixels read back from the server as an oracle.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class XScreen {
public:
    XScreen() {
        int screenNo = 0;
        conn_.reset(xcb_connect(nullptr, &screenNo));
        if (!conn_ || xcb_connection_has_error(conn_.get())) return;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_.get()));
        for (int i = 0; i < screenNo; ++i) xcb_screen_next(&it);
        screen_ = it.data;
    }
    ~XScreen() {
        if (!ok()) return;
        for (auto w : windows_) xcb_destroy_window(conn_.get(), w);
        Sync();
    }
    bool ok() const { return screen_ != nullptr; }
    xcb_connection_t* conn() const { return conn_.get(); }
    xcb_window_t root() const { return screen_->root; }
    int width() const { return screen_->width_in_pixels; }
    int height() const { return screen_->height_in_pixels; }

    // A borderless window of one colour (0xRRGGBB) that the server paints itself.
    xcb_window_t Fill(int x, int y, int w, int h, std::uint32_t rgb, xcb_window_t parent = 0) {
        const xcb_window_t win = xcb_generate_id(conn_.get());
        std::uint32_t pixel = rgb;
        if (screen_->root_depth == 16)
            pixel = ((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F);
        const std::uint32_t values[] = {pixel, 1};
        xcb_create_window(conn_.get(), XCB_COPY_FROM_PARENT, win, parent ? parent : screen_->root, std::int16_t(x),
                          std::int16_t(y), std::uint16_t(w), std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(conn_.get(), win);
        if (!parent) windows_.push_back(win);
        Sync();
        return win;
    }

    // A w x h window at (x, y) split into four quadrants: top-left, top-right,
    // bottom-left, bottom-right colours.
    xcb_window_t Quadrants(int x, int y, int w, int h, const std::uint32_t (&rgb)[4]) {
        const xcb_window_t top = Fill(x, y, w, h, 0);
        Fill(0, 0, w / 2, h / 2, rgb[0], top);
        Fill(w / 2, 0, w - w / 2, h / 2, rgb[1], top);
        Fill(0, h / 2, w / 2, h - h / 2, rgb[2], top);
        Fill(w / 2, h / 2, w - w / 2, h - h / 2, rgb[3], top);
        return top;
    }

    void MovePointer(int x, int y) {
        xcb_test_fake_input(conn_.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root, std::int16_t(x),
                            std::int16_t(y), 0);
        Sync();
    }
    void Button(int button, bool press) {
        xcb_test_fake_input(conn_.get(), press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, std::uint8_t(button),
                            XCB_CURRENT_TIME, screen_->root, 0, 0, 0);
        Sync();
    }

    // The window that has the keyboard (the server's input focus); XCB_NONE when none.
    xcb_window_t InputFocus() {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> r(
            xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr), &std::free);
        return r ? r->focus : XCB_NONE;
    }
    // Presses and releases the key that gives keysym (a Latin-1 letter's code) unshifted; false
    // when no key gives it.
    bool Type(std::uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(conn_.get());
        const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> r(
            xcb_get_keyboard_mapping_reply(
                conn_.get(), xcb_get_keyboard_mapping(conn_.get(), std::uint8_t(first), std::uint8_t(count)), nullptr),
            &std::free);
        if (!r || r->keysyms_per_keycode == 0) return false;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
        for (int i = 0; i < count; ++i) {
            if (syms[i * r->keysyms_per_keycode] != keysym) continue;
            for (auto type : {XCB_KEY_PRESS, XCB_KEY_RELEASE})
                xcb_test_fake_input(conn_.get(), std::uint8_t(type), std::uint8_t(first + i), XCB_CURRENT_TIME,
                                    XCB_NONE, 0, 0, 0);
            Sync();
            return true;
        }
        return false;
    }

    // 0xRRGGBB of one screen pixel, read with a plain get_image.
    std::uint32_t Pixel(int x, int y) {
        const std::vector<std::uint32_t> row = Row(x, y, 1);
        return row.empty() ? 0xFFFFFFFFu : row[0];
    }

    // 0xRRGGBB of w screen pixels from (x, y) to the right; none when they cannot be read.
    std::vector<std::uint32_t> Row(int x, int y, int w) {
        std::vector<std::uint32_t> out;
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> r(
            xcb_get_image_reply(conn_.get(),
                                xcb_get_image(conn_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, std::int16_t(x),
                                              std::int16_t(y), std::uint16_t(w), 1, ~0u),
                                nullptr),
            &std::free);
        if (!r) return out;
        const std::uint8_t* p = xcb_get_image_data(r.get());
        for (int i = 0; i < w; ++i) out.push_back(std::uint32_t(p[4 * i + 2]) << 16 | std::uint32_t(p[4 * i + 1]) << 8 | p[4 * i]);
        return out;
    }

    void Sync() {
        std::free(xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr));
    }

private:
    struct Disconnect {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    std::unique_ptr<xcb_connection_t, Disconnect> conn_;
    xcb_screen_t* screen_ = nullptr;
    std::vector<xcb_window_t> windows_;
};

// Tiles of `tile` pixels over an area of the screen, whose colours change at every Shuffle:
// pictures that do not compress away, so a recording of them grows fast.
class ChangingTiles {
public:
    ChangingTiles(XScreen& x, int left, int top, int w, int h, int tile, std::uint32_t seed) : x_(x), seed_(seed) {
        const xcb_window_t area = x.Fill(left, top, w, h, 0);
        for (int ty = 0; ty < h; ty += tile)
            for (int tx = 0; tx < w; tx += tile) tiles_.push_back(x.Fill(tx, ty, tile, tile, 0, area));
    }
    void Shuffle() {
        for (xcb_window_t t : tiles_) {
            seed_ = seed_ * 1103515245u + 12345u;
            const std::uint32_t colour[] = {(seed_ >> 8) & 0xFFFFFF};
            xcb_change_window_attributes(x_.conn(), t, XCB_CW_BACK_PIXEL, colour);
            xcb_clear_area(x_.conn(), 0, t, 0, 0, 0, 0);
        }
        x_.Sync();
    }

private:
    XScreen& x_;
    std::vector<xcb_window_t> tiles_;
    std::uint32_t seed_;
};

// A second X server of its own depth for the life of the object; DISPLAY points at it
// meanwhile.
// A pixel that differs from `background` by more than antialiasing's fringe: ink.
inline bool Inked(std::uint32_t c, std::uint32_t background) {
    int diff = 0;
    for (int shift : {0, 8, 16}) diff += std::abs(int((c >> shift) & 0xFF) - int((background >> shift) & 0xFF));
    return diff > 60;
}

// Pixels of the row through (x, y), 20 either side, that show ink over `background`.
inline int InkedColumns(XScreen& screen, int x, int y, std::uint32_t background) {
    int n = 0;
    for (std::uint32_t c : screen.Row(x - 20, y, 41)) n += Inked(c, background);
    return n;
}

class PrivateXvfb {
public:
    // extra: more Xvfb arguments (such as "-extension", "XFIXES" to leave one out).
    PrivateXvfb(int width, int height, int depth, const std::vector<std::string>& extra = {}) {
        if (const char* d = std::getenv("DISPLAY")) oldDisplay_ = d;
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
        std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                         "-nolisten", "tcp", "-ac"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
        // Not the test's output either: a server left behind by a test that died (a sanitizer's
        // exit runs no destructor) would keep ctest reading until its time-out.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char buf[32] = {};
        std::string number;
        ssize_t n;
        while (pid_ > 0 && (n = read(fds[0], buf, sizeof buf)) > 0) {
            number.append(buf, std::size_t(n));
            if (number.find('\n') != std::string::npos) break;
        }
        close(fds[0]);
        if (!number.empty() && number[0] >= '0' && number[0] <= '9') {
            display_ = ":" + std::to_string(std::atoi(number.c_str()));
            setenv("DISPLAY", display_.c_str(), 1);
        }
    }
    ~PrivateXvfb() {
        if (!oldDisplay_.empty()) setenv("DISPLAY", oldDisplay_.c_str(), 1);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;
    bool ok() const { return !display_.empty(); }

private:
    pid_t pid_ = -1;
    std::string oldDisplay_, display_;
};

// The server of a test program that drives its windows with real X input, where other tests'
// clicks cannot reach them. None while ctest lists the tests (build time, without any server):
// `listing` says so. False when the server does not start: the tests would prove nothing.
inline bool StartRunServer(int argc, char** argv, std::unique_ptr<PrivateXvfb>& server, bool& listing) {
    listing = false;
    for (int i = 1; i < argc; ++i) listing |= std::string(argv[i]) == "--gtest_list_tests";
    if (listing) return true;
    server = std::make_unique<PrivateXvfb>(1024, 768, 24);
    if (server->ok()) return true;
    std::fprintf(stderr, "cannot start a private X server (Xvfb)\n");
    return false;
}

}  // namespace testsupport
