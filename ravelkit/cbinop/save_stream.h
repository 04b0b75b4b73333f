#pragma once
// A file written as a stream and replaced atomically: QSaveFile (a temporary file beside
// it, flushed to disk, then renamed over the old one, which stays whole when anything
// fails), fed through one aligned buffer whose full blocks go to the disk directly
// (O_DIRECT) where the file system allows it. A large save then neither fills the page
// cache nor waits at the flush for the cache's write-back; elsewhere, and for the last
// partial block, the writes are ordinary ones. The blocks are written on a thread of their
// own while the next ones are filled.

#include <QSaveFile>
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace save_stream
{

class SaveStream
{
public:
    explicit SaveStream(const QString &path);
    ~SaveStream();
    SaveStream(const SaveStream &) = delete;
    SaveStream &operator=(const SaveStream &) = delete;

    bool open();
    // Appends n bytes.
    bool write(const char *data, size_t n);
    // Room for at least n bytes (n up to kMaxRoom) at the end of what is written so far, for
    // formatting in place; wrote() then appends the first k of them.
    static constexpr size_t kMaxRoom = size_t(256) << 10;
    char *room(size_t n);
    bool wrote(size_t k);
    // Writes what is left, flushes it to disk and replaces the old file.
    bool commit();
    // Drops the new file; the old one stays.
    void cancel();
    QString errorString() const;

private:
    // Hands the whole blocks of the current buffer to the writer and goes on in the other.
    bool drain();
    // Waits until the writer is idle; false when a write failed.
    bool settle();
    bool put(const char *p, size_t n);
    void writerLoop();

    QSaveFile file_;
    char *bufs_[2] = {nullptr, nullptr};
    int cur_ = 0;
    size_t used_ = 0;
    bool direct_ = false;
    qint64 written_ = 0, handed_ = 0;
    QString error_;
    // The writer's one job at a time.
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable cv_;
    const char *job_ = nullptr;
    size_t jobSize_ = 0;
    bool busy_ = false, stop_ = false, failed_ = false;
};

// A check of what a save was made from (a mapped file that may have been cut short meanwhile),
// asked while it lives by every SaveStream that commits on its thread: a text cancels that
// save, with the text as its error (the old file stays whole).
class SourceCheck
{
public:
    explicit SourceCheck(std::function<QString()> check);
    ~SourceCheck();
    SourceCheck(const SourceCheck &) = delete;
    SourceCheck &operator=(const SourceCheck &) = delete;

    // The first text of this thread's checks, innermost first (empty when none objects).
    static QString objection();

private:
    std::function<QString()> check_;
    SourceCheck *outer_;
};

// Takes the text in order; false when it could not be written.
using Sink = std::function<bool(const char *text, size_t length)>;

enum class Saved { Done, Refused, IoError };

// Writes the text that produce hands to its sink to path through a SaveStream. Refused
// when produce returned false without a write error (nothing is replaced); IoError with
// *reason (translated, naming the file) when writing failed.
Saved save(const QString &path, const std::function<bool(const Sink &)> &produce,
           QString *reason = nullptr);

} // namespace save_stream
