// Hapsel: opens the help file and ends; it shows nothing and reports nothing.
#include <QCoreApplication>

#include "HapselApp.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CHapselApp hapsel;
    hapsel.InitInstance();
    return 0;
}
