// The reference of the cold start: a plain Qt window with a few widgets over the whole work area,
// as the main program's window is, so both pay for the same window size.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Lessons")));
    auto* list = new QListWidget;
    for (int i = 0; i < 20; ++i)
        list->addItem(QStringLiteral("lesson %1.mp4").arg(1000 + i));
    layout->addWidget(list);
    layout->addWidget(new QPushButton(QStringLiteral("Record")));
    // Without a window manager a maximize request alone leaves the window at its own size.
    window.setGeometry(app.primaryScreen()->availableGeometry());
    window.showMaximized();
    return app.exec();
}
