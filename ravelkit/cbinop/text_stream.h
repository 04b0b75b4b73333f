#pragma once
// A text file handed to a record reader piece by piece, so that the text is never held
// whole: it is parsed from the page cache through a moving window of the file (one window
// mapped at a time), or read in blocks where the file cannot be mapped. Each piece starts
// at the first line the one before left unparsed. A window that another program cuts short
// while it is parsed makes the reading fail (map_guard) instead of the program.

#include <QFile>
#include <QString>

#include <cstddef>
#include <functional>

namespace textstream
{

// The reader's feed: parses the complete lines of text[0, n) (with last, the rest as well),
// sets used to the bytes it took; false stops the reading.
using Feed = std::function<bool(const char *text, size_t n, bool last, size_t &used)>;
// Sees every byte of the text once, in order, after the reader took it.
using Seen = std::function<void(const char *text, size_t n)>;

enum class Read { Done, Refused, IoError };

// Streams the open file f through feed. Refused when feed returned false; IoError with
// *error (the file's error text) when reading failed or the file was cut short meanwhile.
Read feedFile(QFile &f, const Feed &feed, const Seen &seen, QString *error);

} // namespace textstream
