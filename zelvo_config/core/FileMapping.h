#pragma once
// A firmware file mapped for reading, for a conversion that reads each byte once: the runs
// of the load refer into the mapping instead of a copy, and a run joined from several
// parts of the file is built in a private view of the file (a page is copied only where
// another part is written into it). Whatever refers into it must not outlive it. A file
// cut short while it is mapped reads as zeros from the cut on (map_guard) instead of
// stopping the program: whoever used its bytes checks changed() before trusting them.

#include <QByteArray>
#include <QFile>
#include <QString>

#include "cbinop/map_guard.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace zcore
{

class FileMapping
{
public:
    explicit FileMapping(const QString &path);
    ~FileMapping();
    FileMapping(const FileMapping &) = delete;
    FileMapping &operator=(const FileMapping &) = delete;

    // Opens the file and maps it whole; false (errorString) when it cannot be opened, true
    // with an empty data() when it is empty or does not map.
    bool open();
    qint64 size() const { return file_.size(); }
    // The whole file, mapped (empty when not mapped).
    const QByteArray &data() const { return data_; }
    // n writable bytes holding the file from offset off, private to this process; null when
    // the range is not inside the file or does not map.
    char *view(quint64 off, quint64 n);
    QString errorString() const { return file_.errorString(); }
    // The file was cut short or grew since it was mapped: what was read of it may be zeros.
    bool changed() const;

private:
    QFile file_;
    QByteArray data_;
    std::vector<std::pair<void *, size_t>> views_;
    std::vector<map_guard::Range> guards_;
};

} // namespace zcore
