#include "FileMapping.h"

#include <climits>

#ifdef __unix__
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zcore
{

FileMapping::FileMapping(const QString &path) : file_(path) {}

FileMapping::~FileMapping()
{
    guards_.clear(); // before anything is unmapped
#ifdef __unix__
    for (const auto &v : views_)
        ::munmap(v.first, v.second);
#endif
}

bool FileMapping::open()
{
    if (!file_.open(QIODevice::ReadOnly))
        return false;
    const qint64 n = file_.size();
    if (uchar *p = n > 0 && n <= qint64(INT_MAX) ? file_.map(0, n) : nullptr) {
        data_ = QByteArray::fromRawData(reinterpret_cast<const char *>(p), int(n));
        guards_.emplace_back(p, size_t(n));
    }
    return true;
}

bool FileMapping::changed() const
{
    for (const map_guard::Range &g : guards_)
        if (g.cut())
            return true;
#ifdef __unix__
    struct stat st;
    const int fd = file_.handle();
    if (!data_.isEmpty() && fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size != data_.size())
        return true;
#endif
    return false;
}

char *FileMapping::view(quint64 off, quint64 n)
{
#ifdef __unix__
    const quint64 page = quint64(::sysconf(_SC_PAGESIZE));
    const int fd = file_.handle();
    if (fd < 0 || n == 0 || off > quint64(data_.size()) || n > quint64(data_.size()) - off)
        return nullptr;
    const quint64 base = off - off % page;
    const size_t len = size_t(off - base + n);
    void *p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, off_t(base));
    if (p == MAP_FAILED)
        return nullptr;
    views_.emplace_back(p, len);
    guards_.emplace_back(p, len);
    return static_cast<char *>(p) + (off - base);
#else
    (void)off;
    (void)n;
    return nullptr;
#endif
}

} // namespace zcore
