// Usage: bench_qt_start
// The smallest Qt Core program: the application object and one line of output. Its start
// is the part of every command line's start that comes with Qt Core itself.
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::puts(qPrintable(QCoreApplication::applicationName()));
    return 0;
}
