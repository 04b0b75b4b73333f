// Build tool: renders a user manual written in Markdown into a PDF.
// Usage: mkmanual <title> <input.md> <output.pdf>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        QTextStream(stderr) << "usage: mkmanual <title> <input.md> <output.pdf>\n";
        return 2;
    }
    const QString title = QString::fromUtf8(argv[1]);
    QFile in(QString::fromLocal8Bit(argv[2]));
    if (!in.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "mkmanual: " << in.fileName() << ": " << in.errorString() << "\n";
        return 1;
    }
    QTextDocument doc;
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSize(11);
    doc.setDefaultFont(font);
    doc.setMarkdown(QString::fromUtf8(in.readAll()));

    QSaveFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly)) {
        QTextStream(stderr) << "mkmanual: " << out.fileName() << ": " << out.errorString() << "\n";
        return 1;
    }
    {
        QPdfWriter pdf(&out);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("Zelvo Config"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        pdf.setResolution(300);
        // Without a page size of its own the document is laid out for the writer's pages.
        doc.print(&pdf);
    }
    if (!out.commit()) {
        QTextStream(stderr) << "mkmanual: " << out.fileName() << ": " << out.errorString() << "\n";
        return 1;
    }
    return 0;
}
