#include <QApplication>
#include <QTextStream>

// Placeholder until the main window lands: proves the program links and starts.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTextStream(stdout) << "Zelvo Config " << QCoreApplication::applicationVersion() << "\n";
    return 0;
}
