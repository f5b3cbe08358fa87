// Shows one of the small dialogs (or the picture editor with its colour popup) with the built-in
// skin, for checking the look by eye or by screenshot.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <memory>

#include "DlgAbout.h"
#include "DlgAttri.h"
#include "DlgCapture.h"
#include "DlgPicEdit.h"
#include "Settings.h"
#include "SkinString.h"
#include "ZBSkinLoader.h"
#include "platform/qt/WindowNotify.h"
#include "skinres/SkinFontAliases.h"

namespace {

// A stand-in for a board snapshot: a few shapes on white.
QString MakePicture() {
    QImage img(900, 600, QImage::Format_RGB32);
    img.fill(QColor(245, 245, 240));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 161, 233), 8));
    p.drawEllipse(QPoint(250, 300), 160, 160);
    p.fillRect(QRect(520, 140, 260, 180), QColor(229, 72, 77));
    p.fillRect(QRect(520, 360, 260, 120), QColor(250, 200, 40));
    p.setPen(QColor(40, 40, 40));
    QFont f;
    f.setPixelSize(48);
    p.setFont(f);
    p.drawText(QRect(0, 20, 900, 80), Qt::AlignCenter, QStringLiteral("a² + b² = c²"));
    // The painter must let go of the image before it is saved.
    p.end();
    const QString path = QDir::temp().filePath(QStringLiteral("panels_demo_board.png"));
    img.save(path);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallSkinFontAliases();
    const QStringList args = app.arguments();
    // The first argument names the dialog, and an unknown word falls through to the about box. An
    // option put first counts as that word: "--zh" alone shows the about box with the Chinese
    // skin, while "capture --zh" shows the capture dialog with it.
    const QString which = args.size() > 1 ? args.at(1) : QStringLiteral("about");
    ZBSkinLoader loader;
    if (!loader.Load(ZBSkinLoader::BuiltInResources(),
                     args.contains(QStringLiteral("--zh")) ? ZBSkinLoader::kChineseSkin : ZBSkinLoader::kEnglishSkin))
        return 1;
    SetSkinStringLoader(&loader);
    GetSettings().Open();

    // Declared after the loader and the application, so the dialog is destroyed before both of
    // them.
    std::unique_ptr<ZBDialogFrame> dlg;
    // Does not own the editor; dlg does. It stays null for the other dialogs, which have no
    // picture to change.
    CDlgPicEdit* picEdit = nullptr;
    if (which == QLatin1String("attri")) {
        dlg = std::make_unique<CDlgAttri>(&loader);
    } else if (which == QLatin1String("capture")) {
        dlg = std::make_unique<CDlgCapture>(&loader);
    } else if (which == QLatin1String("picedit") || which == QLatin1String("colors")) {
        auto p = std::make_unique<CDlgPicEdit>(&loader, nullptr, MakePicture());
        picEdit = p.get();
        dlg = std::move(p);
    } else {
        dlg = std::make_unique<CDlgAbout>(&loader);
    }
    dlg->move(40, 30);
    if (picEdit && which == QLatin1String("colors")) {
        // The timer can only fire inside exec() below, when the editor is already running.
        QTimer::singleShot(500, picEdit, [picEdit] {
            picEdit->m_picture.Rotate(90);
            picEdit->m_picture.SetSaturation(-60);
            platform::SendNotify(picEdit, &picEdit->m_toolBar, 12);
        });
    }
    // The flag counts only with a path after it: in "about --screenshot a.png" it is at index 2 of
    // 4 and the path at 3. As the last argument it is ignored, and the dialog stays open as usual.
    const int shot = args.indexOf(QStringLiteral("--screenshot"));
    if (shot >= 0 && shot + 1 < args.size()) {
        const QString path = args.at(shot + 1);
        // Fires a second after the "colors" step at 500 ms, which leaves the turned picture and
        // its popup time to be drawn before the screen is grabbed.
        QTimer::singleShot(1500, &app, [path] {
            QApplication::primaryScreen()->grabWindow(0).save(path);
            QApplication::exit(0);
            for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        });
    }
    dlg->exec();
    SetSkinStringLoader(nullptr);
    return 0;
}
