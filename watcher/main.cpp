// Sentrel: the recording device's buttons for the main program, and the recording state for
// the device. No window.
#include <QCoreApplication>

#include "SentrelApp.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CSentrelApp sentrel;
    if (!sentrel.InitInstance(app.arguments().mid(1))) return sentrel.ExitCode();
    return app.exec();
}
