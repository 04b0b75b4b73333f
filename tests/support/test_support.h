#pragma once
// Helpers shared by the probe-access tests: a closer for modal boxes, temporary working
// folders, file helpers.

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <gtest/gtest.h>

namespace testsupport
{

// Closes every modal box as soon as it is up and remembers its title and message, so code
// under test that shows a box neither blocks nor goes unnoticed.
class BoxCloser : public QObject
{
public:
    struct Box {
        QString title;
        QString text;
    };
    QVector<Box> boxes;

    BoxCloser()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || !w->isVisible())
                return;
            Box b;
            b.title = w->windowTitle();
            if (auto *lb = w->findChild<QLabel *>("lb_msg"))
                b.text = lb->text();
            boxes.append(b);
            w->close();
        });
        timer.start();
    }

private:
    QTimer timer;
};

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

inline bool writeAll(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

inline bool copyTree(const QString &from, const QString &to)
{
    QDir src(from);
    if (!src.exists())
        return false;
    QDir().mkpath(to);
    for (const QFileInfo &fi : src.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString dst = QDir(to).filePath(fi.fileName());
        if (fi.isDir()) {
            if (!copyTree(fi.filePath(), dst))
                return false;
        } else {
            QFile::remove(dst);
            if (!QFile::copy(fi.filePath(), dst))
                return false;
        }
    }
    return true;
}

inline QString distDir()
{
    return QString::fromLocal8Bit(qgetenv("ZELVO_DIST_DIR"));
}

// Relative file list of a folder, sorted.
inline QStringList listTree(const QString &root)
{
    QStringList out;
    QDir d(root);
    for (const QFileInfo &fi : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (fi.isDir()) {
            for (const QString &s : listTree(fi.filePath()))
                out << fi.fileName() + "/" + s;
        } else {
            out << fi.fileName();
        }
    }
    out.sort();
    return out;
}

} // namespace testsupport
