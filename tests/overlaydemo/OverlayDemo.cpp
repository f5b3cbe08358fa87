/*
 * Opens a window with a drawing overlay on top of it and lets the number keys switch the overlay's
 * tool. The window is also the overlay's host, so its paint handler asks the overlay for the board
 * background and then paints the rest itself. The skin loader has to be filled before the window
 * is built, because the window passes it on to the overlay.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>

#include "DrawKind.h"
#include "DrawStyle.h"
#include "DrawWnd.h"
#include "SkinString.h"
#include "ZBSkinLoader.h"

namespace {

// Members are destroyed in reverse order, so the overlay goes before the settings and the style
// whose addresses it was given.
class DemoView : public QWidget, public CDrawWndHost {
public:
    explicit DemoView(ZBSkinLoader* loader)
    {
        setWindowTitle("overlay demo");
        resize(800, 560);
        overlay.CreateOverlay(this, false, false, false);
        overlay.SetHost(this);
        overlay.SetSkinLoader(loader);
        settings.style = &style;
        settings.toolKind = DRAW_FREEHAND;
        overlay.SetToolSettings(&settings, true);
        overlay.SetBackPattern(1);
        overlay.ToggleTeachingAid(AID_RULER);
    }
    void paintEvent(QPaintEvent*) override
    {
        // The lower half stands for a camera picture; the upper half is lined board paper.
        QPainter p(this);
        // At the starting size of 800 x 560 this is 0..280 down, and the gradient below begins at
        // the same y.
        const RECT board{0, 0, width(), height() / 2};
        overlay.DrawBackground(p, &board);
        QLinearGradient g(0, height() / 2, width(), height());
        g.setColorAt(0, QColor(40, 90, 140));
        g.setColorAt(1, QColor(20, 140, 90));
        p.fillRect(QRect(0, height() / 2, width(), height() / 2), g);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        const int tools[] = {DRAW_NONE, DRAW_FREEHAND, DRAW_ARROW, DRAW_RECTANGLE, DRAW_SELECT};
        // Digit keys have consecutive codes, so key 3 gives index 3, the rectangle; a key outside
        // 0..4 changes nothing.
        const int k = e->key() - Qt::Key_0;
        if (k >= 0 && k <= 4) {
            settings.toolKind = tools[k];
            overlay.SetToolSettings(&settings, true);
        }
    }
    DrawStyle style;
    DrawToolSettings settings;
    CDrawWnd overlay;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ZBSkinLoader loader;
    loader.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin);
    SetSkinStringLoader(&loader);
    DemoView view(&loader);
    view.move(0, 0);
    view.show();
    const int result = app.exec();
    // The loader is a local of main, so the global pointer to it is cleared before it goes.
    SetSkinStringLoader(nullptr);
    return result;
}
