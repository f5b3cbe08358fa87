// Desktop mode on an X server of its own: the region selector takes the arrow keys and Esc from
// every program while it shows, and a stroke drawn over the desktop through the palette's overlay
// lands in a recording of the chosen region.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QStyleHints>
#include <xcb/xcb.h>

#include <algorithm>
#include <memory>
#include <unistd.h>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "ScreenTest.h"
#include "CenterWnd.h"
#include "DeskTopDlg.h"
#include "EditExEx.h"
#include "HeadWnd.h"
#include "HookMouseTransParentWnd.h"
#include "KorvanMorlaApp.h"
#include "MainFrame.h"
#include "ScreenRecorder.h"
#include "SkinString.h"
#include "Tarquo.h"
#include "WBMenuBar.h"
#include "ZBSkinLoader.h"
#include "platform/qt/WindowNotify.h"

namespace {

using screentest::Settle;

void Key(testsupport::XScreen& x, const char* key) {
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)});
    Settle(x);
}

void Click(testsupport::XScreen& x, QPoint at) {
    x.MovePointer(at.x(), at.y());
    x.Button(1, true);
    x.Button(1, false);
}

// The screen position of the middle of a tool bar's anchor.
QPoint AnchorCentre(ZBToolBar& bar, int anchor) {
    RECT r{};
    bar.GetAnchorRect(anchor, &r);
    return bar.mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

// Two clicks at one spot in quick turn make a double click, whose second click the tool bars drop:
// a case that clicks where the last one did waits the interval out first.
void WaitOutDoubleClick() { QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50); }

class Owner : public platform::WindowMessageTarget<QObject> {
public:
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T) override {
        if (message == WM_SEEKER_CANCEL) ++cancelled;
        return 0;
    }
    int cancelled = 0;
};

// The mapped windows directly under the root, bottom first.
std::vector<xcb_window_t> MappedStack(testsupport::XScreen& x) {
    std::vector<xcb_window_t> out;
    xcb_connection_t* c = x.conn();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attr(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr), &std::free);
        if (attr && attr->map_state == XCB_MAP_STATE_VIEWABLE) out.push_back(children[i]);
    }
    return out;
}

// The English skin and a shown 1000x700 main frame of app; null when the frame is not made.
CMainFrame* ShowMainFrame(CKorvanMorlaApp& app) {
    app.SetSkinLoader(std::make_unique<ZBSkinLoader>());
    if (!app.SkinLoader()->Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin)) return nullptr;
    SetSkinStringLoader(app.SkinLoader());
    app.SetMainFrame(std::make_unique<CMainFrame>(&app));
    CMainFrame* frame = app.MainFrame();
    if (!frame->LoadFrame(QRect(0, 0, 1000, 700))) return nullptr;
    frame->show();
    app.SetMainWnd(frame);
    return frame;
}

// Back from desktop mode, the main window comes up again; the head camera must still lie over it,
// above every other window of the program, or it is neither seen nor recorded.
TEST(DesktopModeScreen, HeadCameraIsTheTopWindowAfterDesktopMode) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    CKorvanMorlaApp app(QString(), QStringLiteral("KMDESKHEAD%1").arg(::getpid()));
    CMainFrame* frame = ShowMainFrame(app);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(InstallCenterWnd(app));
    InstallDesktopMode(app);
    app.SetViewMode(1, false);
    CCenterWnd* centre = InstalledCenterWnd(&app);
    centre->ShowHeadCamera(true);
    CHeadWnd* head = centre->HeadWnd();
    ASSERT_NE(head, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(head));

    // Whether the head camera is the top one of the program's mapped windows.
    const auto headOnTop = [&x, head] {
        std::vector<xcb_window_t> ours;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->internalWinId()) ours.push_back(xcb_window_t(w->internalWinId()));
        const std::vector<xcb_window_t> stack = MappedStack(x);
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if (std::find(ours.begin(), ours.end(), *it) != ours.end()) return *it == xcb_window_t(head->winId());
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(headOnTop, 5000));

    app.ToggleDesktopMode();
    ASSERT_TRUE(app.InDesktopMode());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.MainWnd()));
    // Ctrl+F10's way back.
    platform::PostWindowMessage(frame, WM_HOTKEY, platform::WPARAM_T(HOTKEY_EXIT_DESKTOP));
    ASSERT_TRUE(QTest::qWaitFor([&app] { return !app.InDesktopMode(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    EXPECT_TRUE(head->isVisible());
    EXPECT_TRUE(QTest::qWaitFor(headOnTop, 5000));
    SetSkinStringLoader(nullptr);
}

// Esc with a tool popup of the palette open closes that popup and desktop mode stays, as with an
// open list; the next Esc leaves as the back arrow does: the drawing overlay goes and the main
// window comes back.
TEST(DesktopModeScreen, EscapeClosesAnOpenPopupThenLeavesDesktopMode) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    CKorvanMorlaApp app(QString(), QStringLiteral("KMDESKESC%1").arg(::getpid()));
    CMainFrame* frame = ShowMainFrame(app);
    ASSERT_NE(frame, nullptr);
    InstallDesktopMode(app);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));

    const QRect screen(QPoint(0, 0), QGuiApplication::primaryScreen()->size());
    const auto fullScreenShown = [screen] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->frameGeometry().contains(screen)) return true;
        return false;
    };
    for (int anchor : {TOOL_ANCHOR_TEXT, TOOL_ANCHOR_PEN, TOOL_ANCHOR_LINE, TOOL_ANCHOR_COLOR}) {
        SCOPED_TRACE(anchor);
        app.ToggleDesktopMode();
        ASSERT_TRUE(app.InDesktopMode());
        auto* dlg = dynamic_cast<CDeskTopDlg*>(app.MainWnd());
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
        // The button clicked on the palette, the pointer left on the popup it opens.
        Click(x, AnchorCentre(dlg->ToolBar(), anchor));
        ASSERT_TRUE(screentest::SettleUntil(x, [dlg] { return dlg->OpenPopup() && dlg->OpenPopup()->isVisible(); }));
        QPointer<QWidget> popup = dlg->OpenPopup();
        const QRect onPopup(popup->mapToGlobal(QPoint(0, 0)), popup->size());
        x.MovePointer(onPopup.center().x(), onPopup.center().y());
        ASSERT_TRUE(fullScreenShown());  // the overlay

        Key(x, "Escape");
        ASSERT_TRUE(screentest::SettleUntil(x, [&popup] { return !popup || !popup->isVisible(); }, 5000));
        Settle(x);
        EXPECT_TRUE(app.InDesktopMode());
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(fullScreenShown());

        Key(x, "Escape");
        ASSERT_TRUE(screentest::SettleUntil(x, [&app] { return !app.InDesktopMode(); }, 5000));
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_FALSE(fullScreenShown());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        EXPECT_EQ(app.MainWnd(), frame);
        x.MovePointer(500, 500);
    }
    SetSkinStringLoader(nullptr);
}

// Makes the program believe a compositing manager runs, for as long as it lives: the overlay's
// mouse catcher is then a window Qt knows, not an input-only X window.
class FakeCompositor {
public:
    explicit FakeCompositor(testsupport::XScreen& x) : x_(x) {
        xcb_connection_t* c = x.conn();
        window_ = xcb_generate_id(c);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_create_window(c, 0, window_, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        static const char name[] = "_NET_WM_CM_S0";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), &std::free);
        if (atom) xcb_set_selection_owner(c, window_, atom->atom, XCB_CURRENT_TIME);
        x.Sync();
    }
    ~FakeCompositor() {
        xcb_destroy_window(x_.conn(), window_);
        x_.Sync();
    }

private:
    testsupport::XScreen& x_;
    xcb_window_t window_ = 0;
};

// Esc leaves desktop mode as the back arrow does wherever the keyboard went: to the mouse catcher
// after a stroke over the desktop (with and without a compositor), or into the text popup's font
// box, once that popup is closed.
TEST(DesktopModeScreen, EscapeLeavesDesktopModeWhateverHasTheKeyboard) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    const struct {
        const char* what;
        bool compositor;
        bool fontBox;
    } cases[] = {
        {"after a stroke, no compositor", false, false},
        {"after a stroke, compositor", true, false},
        {"in the font box", false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<FakeCompositor> compositor;
        if (c.compositor) compositor = std::make_unique<FakeCompositor>(x);
        CKorvanMorlaApp app(QString(), QStringLiteral("KMDESKESCK%1_%2").arg(::getpid()).arg(n++));
        CMainFrame* frame = ShowMainFrame(app);
        ASSERT_NE(frame, nullptr);
        InstallDesktopMode(app);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        app.ToggleDesktopMode();
        ASSERT_TRUE(app.InDesktopMode());
        auto* dlg = dynamic_cast<CDeskTopDlg*>(app.MainWnd());
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
        CHookMouseTransParentWnd* catcher = dlg->Overlay().Catcher();
        ASSERT_NE(catcher, nullptr);
        ASSERT_EQ(catcher->InputOnly(), !c.compositor);

        Click(x, AnchorCentre(dlg->ToolBar(), c.fontBox ? TOOL_ANCHOR_TEXT : TOOL_ANCHOR_HAND));
        if (c.fontBox) {
            ASSERT_TRUE(screentest::SettleUntil(x, [dlg] { return dlg->OpenPopup() && dlg->OpenPopup()->isVisible(); }));
            auto* text = dynamic_cast<CWBMenuBar*>(dlg->OpenPopup());
            ASSERT_NE(text, nullptr);
            QComboBox* faces = text->FaceList();
            ASSERT_NE(faces, nullptr);
            Click(x, faces->lineEdit()->mapToGlobal(QPoint(4, faces->lineEdit()->height() / 2)));
            ASSERT_TRUE(screentest::SettleUntil(x, [faces] {
                const QWidget* focus = QApplication::focusWidget();
                return focus == faces || focus == faces->lineEdit();
            }, 5000));
        } else {
            ASSERT_TRUE(screentest::SettleUntil(x, [dlg] { return dlg->Settings().toolKind == DRAW_PRESSURE_PEN; }, 5000));
            // A stroke over the desktop, away from the palette.
            x.MovePointer(100, 300);
            x.Button(1, true);
            for (int i = 1; i <= 5; ++i) {
                x.MovePointer(100 + i * 30, 300);
                Settle(x, 2);
            }
            x.Button(1, false);
            ASSERT_TRUE(screentest::SettleUntil(x, [dlg] { return dlg->Overlay().Objects().size() == 1; }, 5000));
        }

        if (c.fontBox) {
            // The popup the box lies on goes first.
            QPointer<QWidget> popup = dlg->OpenPopup();
            Key(x, "Escape");
            ASSERT_TRUE(screentest::SettleUntil(x, [&popup] { return !popup || !popup->isVisible(); }, 5000));
            Settle(x);
            ASSERT_TRUE(app.InDesktopMode());
        }
        Key(x, "Escape");
        EXPECT_TRUE(screentest::SettleUntil(x, [&app] { return !app.InDesktopMode(); }, 5000));
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_FALSE(catcher->Shown());
        EXPECT_EQ(app.MainWnd(), frame);
        x.MovePointer(500, 500);
        SetSkinStringLoader(nullptr);
        WaitOutDoubleClick();
    }
}

// The pixels of a screen rectangle that are plainly red, read back in one request.
int RedPixels(testsupport::XScreen& x, const QRect& rect) {
    const QRect r = rect.intersected(QRect(0, 0, x.width(), x.height()));
    xcb_connection_t* c = x.conn();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(r.x()), std::int16_t(r.y()),
                                             std::uint16_t(r.width()), std::uint16_t(r.height()), ~0u),
                            nullptr),
        &std::free);
    if (!image) return -1;
    const std::uint8_t* p = xcb_get_image_data(image.get());
    int red = 0;
    for (int i = 0; i + 3 < xcb_get_image_data_length(image.get()); i += 4)
        red += p[i + 2] > 180 && p[i + 1] < 80 && p[i] < 80;
    return red;
}

// Esc while a text box is open over the desktop throws the text away and desktop mode stays,
// wherever the keyboard is: in the box, or on the palette after a click there (the teacher cannot
// see which); the next Esc leaves, and the desktop shows no text the next time round. Over the
// desktop the text box is a window of its own, with and without a compositor.
TEST(DesktopModeScreen, EscapeThrowsTypedTextAwayThenLeavesDesktopMode) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    const struct {
        const char* what;
        bool compositor;
        bool keysOnPalette;
    } cases[] = {
        {"keys in the box, no compositor", false, false},
        {"keys in the box, compositor", true, false},
        {"keys on the palette, no compositor", false, true},
        {"keys on the palette, compositor", true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<FakeCompositor> compositor;
        if (c.compositor) compositor = std::make_unique<FakeCompositor>(x);
        CKorvanMorlaApp app(QString(), QStringLiteral("KMDESKTEXT%1_%2").arg(::getpid()).arg(n++));
        CMainFrame* frame = ShowMainFrame(app);
        ASSERT_NE(frame, nullptr);
        InstallDesktopMode(app);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        app.ToggleDesktopMode();
        auto* dlg = dynamic_cast<CDeskTopDlg*>(app.MainWnd());
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
        dlg->Style().penColor = 0x0000FF;  // red

        // The text tool, chosen in the palette's text popup.
        Click(x, AnchorCentre(dlg->ToolBar(), TOOL_ANCHOR_TEXT));
        ASSERT_TRUE(screentest::SettleUntil(x, [dlg] { return dlg->OpenPopup() && dlg->OpenPopup()->isVisible(); }));
        auto* popup = dynamic_cast<ZBToolBar*>(dlg->OpenPopup());
        ASSERT_NE(popup, nullptr);
        Click(x, AnchorCentre(*popup, 7));  // horizontal text
        ASSERT_TRUE(screentest::SettleUntil(x, [dlg] { return dlg->Settings().toolKind == DRAW_TEXT; }, 5000));

        Click(x, QPoint(150, 250));
        ASSERT_TRUE(screentest::SettleUntil(x, [] {
            return CEditExEx::Current() && CEditExEx::Current()->Edit()->hasFocus();
        }, 5000));
        CEditExEx* editor = CEditExEx::Current();
        for (const char* letter : {"a", "b", "c"}) Key(x, letter);
        ASSERT_TRUE(screentest::SettleUntil(x, [editor] { return editor->Edit()->toPlainText() == "abc"; }, 5000));
        const QRect box = editor->frameGeometry();
        ASSERT_TRUE(screentest::SettleUntil(x, [&x, box] { return RedPixels(x, box) > 20; }, 5000)) << "no text seen";
        if (c.keysOnPalette) {
            // A click on a label of the palette: the keyboard goes there, the box stays open.
            Click(x, AnchorCentre(dlg->ToolBar(), DESK_FULL_SIZE));
            ASSERT_TRUE(screentest::SettleUntil(x, [dlg] { return QApplication::activeWindow() == dlg; }, 5000));
            ASSERT_EQ(CEditExEx::Current(), editor);
            ASSERT_EQ(editor->Edit()->toPlainText(), "abc");
        }

        Key(x, "Escape");
        ASSERT_TRUE(screentest::SettleUntil(x, [] { return CEditExEx::Current() == nullptr; }, 5000));
        Settle(x);
        EXPECT_TRUE(app.InDesktopMode());
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(dlg->Overlay().isVisible());
        EXPECT_TRUE(dlg->Overlay().Objects().empty());
        EXPECT_EQ(RedPixels(x, box), 0);

        Key(x, "Escape");
        ASSERT_TRUE(screentest::SettleUntil(x, [&app] { return !app.InDesktopMode(); }, 5000));
        EXPECT_EQ(app.MainWnd(), frame);

        // The next time round nothing typed is there.
        app.ToggleDesktopMode();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
        Settle(x);
        EXPECT_TRUE(dlg->Overlay().Objects().empty());
        EXPECT_EQ(RedPixels(x, box), 0);
        app.ToggleDesktopMode();
        x.MovePointer(500, 500);
        SetSkinStringLoader(nullptr);
        WaitOutDoubleClick();
    }
}

// The text popup's size list dropped on the palette: the palette's turns on top leave the list
// over it, and an entry below the popup is taken with a click.
TEST(DesktopModeScreen, FontListStaysOverThePaletteAndTakesAClick) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    CKorvanMorlaApp app(QString(), QStringLiteral("KMDESKLIST%1").arg(::getpid()));
    CMainFrame* frame = ShowMainFrame(app);
    ASSERT_NE(frame, nullptr);
    InstallDesktopMode(app);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    app.ToggleDesktopMode();
    auto* dlg = dynamic_cast<CDeskTopDlg*>(app.MainWnd());
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    Click(x, AnchorCentre(dlg->ToolBar(), TOOL_ANCHOR_TEXT));
    ASSERT_TRUE(screentest::SettleUntil(x, [dlg] { return dlg->OpenPopup() && dlg->OpenPopup()->isVisible(); }));
    auto* text = dynamic_cast<CWBMenuBar*>(dlg->OpenPopup());
    ASSERT_NE(text, nullptr);
    QComboBox* sizes = text->SizeList();
    ASSERT_NE(sizes, nullptr);
    Click(x, sizes->mapToGlobal(QPoint(sizes->width() - 6, sizes->height() / 2)));
    QAbstractItemView* view = sizes->view();
    ASSERT_TRUE(screentest::SettleUntil(x, [view] { return view->isVisible(); }, 5000));

    dlg->OnKeepTopmost();
    Settle(x);
    const std::vector<xcb_window_t> stack = MappedStack(x);
    const auto place = [&stack](const QWidget* w) {
        return std::find(stack.begin(), stack.end(), xcb_window_t(w->winId())) - stack.begin();
    };
    EXPECT_GT(place(view->window()), place(dlg));
    EXPECT_GT(place(view->window()), place(text));

    // The last entry that shows lies below the popup.
    const QRect popup(text->mapToGlobal(QPoint(0, 0)), text->size());
    int row = -1;
    QPoint at;
    for (int i = 0; i < sizes->count(); ++i) {
        const QRect item = view->visualRect(sizes->model()->index(i, 0));
        if (!view->viewport()->rect().contains(item)) continue;
        const QPoint centre = view->viewport()->mapToGlobal(item.center());
        if (centre.y() > popup.bottom() + 2) {
            row = i;
            at = centre;
        }
    }
    ASSERT_GE(row, 0) << "no entry below the popup";
    x.MovePointer(at.x(), at.y());
    QTest::qWait(2 * kToolPopupCloseMs);
    Settle(x);
    Click(x, at);
    ASSERT_TRUE(screentest::SettleUntil(x, [view] { return !view->isVisible(); }, 5000));
    EXPECT_EQ(sizes->currentIndex(), row);
    EXPECT_EQ(QString::number(dlg->Style().fontPointSize), sizes->itemText(row).section(QLatin1Char(' '), 0, 0));
    EXPECT_TRUE(text->isVisible());
    dlg->ShowPalette(false);
    SetSkinStringLoader(nullptr);
}

TEST(DesktopModeScreen, SelectorTakesTheArrowKeysWhileItShows) {
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    Owner owner;
    CSizingSeeker seeker;
    ASSERT_TRUE(seeker.Open(&owner, QRect(200, 200, 300, 150), true));
    Settle(x);
    EXPECT_EQ(seeker.GrabbedKeys(), 0x1FFu);
    Key(x, "Left");
    Key(x, "Down");
    Key(x, "shift+Right");
    Key(x, "shift+Up");  // 150 high: refused
    EXPECT_EQ(seeker.GetRegionRect(), QRect(199, 201, 301, 150));
    // The handles are on the screen in the frame colour; the inside is not ours.
    EXPECT_EQ(x.Pixel(199, 201) & 0xFFFFFF, 0x00A1E9u);
    EXPECT_NE(x.Pixel(250, 260) & 0xFFFFFF, 0x00A1E9u);
    Key(x, "Escape");
    EXPECT_EQ(owner.cancelled, 1);
    seeker.Close();
    Settle(x);
    EXPECT_EQ(seeker.GrabbedKeys(), 0u);
    Key(x, "Left");  // no longer ours
    EXPECT_TRUE(seeker.GetRegionRect().isEmpty());
}

TEST(DesktopModeScreen, StrokeOverTheDesktopIsRecorded) {
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    ZBSkinLoader loader;
    ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin));
    SetSkinStringLoader(&loader);
    {
        CDeskTopDlg dlg(&loader);
        ASSERT_TRUE(dlg.CreatePalette());
        dlg.ShowPalette(true);
        Settle(x);
        // Some other program's window, mapped after the overlay: the custom region starts on it,
        // and the drawings must still come over it.
        x.Fill(100, 150, 480, 320, 0x00A000);
        platform::SendNotify(&dlg, &dlg.ToolBar(), DESK_DEFINE);
        Settle(x);
        const QRect region = dlg.Seeker().GetRegionRect();
        ASSERT_EQ(region, QRect(100, 150, 480, 320));

        // The hand tool, clicked on the palette itself.
        Click(x, AnchorCentre(dlg.ToolBar(), TOOL_ANCHOR_HAND));
        Settle(x);
        ASSERT_EQ(dlg.Settings().toolKind, DRAW_PRESSURE_PEN);
        // The overlay over everything shows nothing but drawings: the window beneath is seen.
        EXPECT_EQ(x.Pixel(400, 400) & 0xFFFFFF, 0x00A000u);
        dlg.Style().penColor = 0x0000FF;  // red
        dlg.Style().width = 8;

        x.MovePointer(150, 300);
        x.Button(1, true);
        for (int i = 1; i <= 15; ++i) {
            x.MovePointer(150 + i * 20, 300);
            Settle(x, 2);
        }
        x.Button(1, false);
        Settle(x);
        ASSERT_EQ(dlg.Overlay().Objects().size(), 1u);

        // What the recording command does: the region, without the selector's handles.
        dlg.Seeker().Close();
        Settle(x);
        QTemporaryDir dir;
        ScreenRecorder recorder;
        screentest::QuietRecorder(recorder, dir.path());
        ASSERT_EQ(recorder.Start(region, 0, nullptr), 0);
        QTest::qWait(2500);
        recorder.Stop();
        const QString file = recorder.OutputPath();
        ASSERT_TRUE(QFileInfo::exists(file));

        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                "stream=width,height", "-of", "csv=p=0", file});
        probe.waitForFinished(30000);
        EXPECT_EQ(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), QStringLiteral("480,320"));

        QProcess decode;
        decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-sseof", "-0.5", "-i", file, "-frames:v", "1",
                                                "-pix_fmt", "rgb24", "-f", "rawvideo", "-"});
        decode.waitForFinished(30000);
        const QByteArray raw = decode.readAllStandardOutput();
        ASSERT_EQ(raw.size(), 480 * 320 * 3);
        auto at = [&raw](int px, int py) {
            const int i = (py * 480 + px) * 3;
            return QColor(uint8_t(raw[i]), uint8_t(raw[i + 1]), uint8_t(raw[i + 2]));
        };
        // On the stroke (screen y 300 is region y 150): red; beside it the green window.
        for (int sx : {200, 300, 400}) {
            const QColor c = at(sx - 100, 150);
            EXPECT_GT(c.red(), 150) << sx;
            EXPECT_LT(c.green(), 100) << sx;
        }
        const QColor off = at(200, 40);
        EXPECT_GT(off.green(), 120);
        EXPECT_LT(off.red(), 80);
        dlg.ShowPalette(false);
    }
    SetSkinStringLoader(nullptr);
}

}  // namespace
