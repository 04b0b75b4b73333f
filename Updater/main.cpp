#include "Updater.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The one argument (the programmer's update settings file) is accepted and not used.
    QApplication app(argc, argv);
    Updater w;
    w.show();
    return app.exec();
}
