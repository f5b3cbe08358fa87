// The small dialogs and the saved-file box on a real X server with no window manager: where the
// server shows them, and where a letter typed after they close goes.
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

#include "../../support/XScreen.h"
#include "../../support/XSettle.h"
#include "DlgAbout.h"
#include "DlgAttri.h"
#include "DlgExportEnd.h"
#include "PanelsTestUtil.h"

namespace {

// The window's place on the server, read there rather than from Qt.
QRect ServerGeometry(testsupport::XScreen& x, const QWidget& w) {
    const auto window = xcb_window_t(w.winId());
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
        xcb_get_geometry_reply(x.conn(), xcb_get_geometry(x.conn(), window), nullptr), &std::free);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
        xcb_translate_coordinates_reply(x.conn(), xcb_translate_coordinates(x.conn(), window, x.root(), 0, 0), nullptr),
        &std::free);
    if (!g || !at) return {};
    return QRect(at->dst_x, at->dst_y, g->width, g->height);
}

// Runs `dialog` modally and cancels it once it is up: where the server showed it.
QRect RunAndCancel(testsupport::XScreen& x, ZBDialogFrame& dialog) {
    QRect place;
    QTimer::singleShot(0, &dialog, [&x, &dialog, &place] {
        const bool up = QTest::qWaitFor([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }, 5000);
        testsupport::XSettle::Round(x);
        place = up ? ServerGeometry(x, dialog) : QRect();
        dialog.done(2);
    });
    dialog.exec();
    return place;
}

}  // namespace

// The naming rule and about dialogs (made without a parent), a snapshot's saved-file box (owned by
// the main window) and a conversion's (owned by the export runner, which ends after it) stand over
// the middle of the main window, caption bands counted; closed, a typed letter lands in the field
// that had the keyboard before.
TEST(DialogPlaceScreen, OverTheMainWindowAndTheKeyboardBack) {
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    QWidget window;
    window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(20, 20, -20, -20));
    QLineEdit field(&window);
    field.setGeometry(300, 20, 200, 24);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    testsupport::XSettle::Round(x);
    const QPoint middle = ServerGeometry(x, window).center();
    const QString saved = QStringLiteral("/tmp/lesson_convert.mp4");

    struct Case {
        const char* what;
        std::function<QRect()> run;  // where the server showed the dialog
    } cases[] = {
        {"naming rule",
         [&] {
             CDlgAttri dlg(g_panelsSkin, &window);
             return RunAndCancel(x, dlg);
         }},
        {"about",
         [&] {
             CDlgAbout dlg(g_panelsSkin, &window);
             return RunAndCancel(x, dlg);
         }},
        {"snapshot saved",
         [&] {
             CDlgExportEnd dlg(g_panelsSkin, saved, &window);
             return RunAndCancel(x, dlg);
         }},
        {"conversion saved",
         [&] {
             // The runner shows the box from its own modal loop and ends once it is closed.
             ZBDialogFrame runner(g_panelsSkin, QStringLiteral("child_export_prog_dlg"), &window);
             runner.resize(474, 140);
             QRect place;
             QTimer::singleShot(0, &runner, [&] {
                 CDlgExportEnd end(g_panelsSkin, saved, &runner);
                 place = RunAndCancel(x, end);
                 runner.done(1);
             });
             runner.exec();
             return place;
         }},
    };
    const char letters[] = "abcd";
    int typed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        field.setFocus();
        const QString before = field.text();
        const QRect place = c.run();
        ASSERT_FALSE(place.isEmpty());
        EXPECT_LE((place.center() - middle).manhattanLength(), 4)
            << place.x() << "," << place.y() << " " << place.width() << "x" << place.height();
        const char letter = letters[typed++];
        EXPECT_TRUE(QTest::qWaitFor([&] { return x.InputFocus() == xcb_window_t(window.winId()); }, 5000))
            << "the server's keyboard is on " << x.InputFocus();
        ASSERT_TRUE(x.Type(std::uint32_t(letter)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == before + QLatin1Char(letter); }, 3000))
            << field.text().toStdString();
    }
}
