#pragma once
// Runtime helpers of the platform layer: text to integer, upper case, string
// resources and files.

#include <QString>
#include <optional>

class QFile;

// Integer text: optional leading blanks, an optional sign, then decimal
// digits, or a hexadecimal number after "$", "x", "X", "0x" or "0X".
// Nothing may follow the digits; the value must fit 32 bits.
std::optional<int> ParseIntegerText(const QString& text);
// Throws EConvertError on a text that is not an integer.
int StrToInt(const QString& text);
int StrToIntDef(const QString& text, int fallback);

// Upper-cases character by character: a character whose upper case is not
// one character of the same width (as "ß", whose upper case is "SS") stays
// as it is, so the result always has the length of text and every position
// holds the upper case of what stood there.
QString UpperCaseKeepingLength(const QString& text);

// The string resource with this number; empty when there is none.
QString LoadStr(int id);

// A file, not a directory, of that name exists.
bool FileExists(const QString& fileName);
bool DeleteFile(const QString& fileName);

// Opens file, by its name, for reading, only when the name leads to a
// regular file. A FIFO, a device or a folder is refused before anything
// opens it: opening one may block or act on the device. Throws Exception,
// naming the file and saying why, when it is refused or cannot be opened.
// The descriptor stays non-blocking: a file that stat calls regular but
// whose read would wait (/proc/kmsg with no message waiting) fails the read
// with EAGAIN instead.
void OpenRegularFileForReading(QFile& file);

namespace detail {
// Test seam: called, when set, between OpenRegularFileForReading's check of
// the name and its open, where the name may come to lead elsewhere.
inline void (*BetweenStatAndOpen)(const QString& fileName) = nullptr;
}  // namespace detail

// How long a write to a FIFO waits, in all, for its reader to take it.
inline constexpr int kFifoWriteWaitMs = 500;

// Writes bytes to the file of that name, created (mode 0666 less the umask)
// or truncated, and never waits long: a FIFO that no program reads fails
// at once with the system's reason, one whose reader does not take every
// byte within kFifoWriteWaitMs fails then. Throws EFCreateError ("Cannot
// create file") when it cannot be opened, EWriteError ("Error writing
// file") when the write or the close fails, naming the file by its
// absolute path and saying why.
void WriteFileWithoutWaiting(const QString& fileName, const QByteArray& bytes);
