/*
 * Turns integer text into a 32-bit int, upper-cases text without changing its length, loads
 * numbered string resources, and opens or writes files so that a FIFO or device never holds the
 * program. StrToInt and StrToIntDef differ only in what they do when ParseIntegerText gives
 * nothing. OpenRegularFileForReading checks the name with stat, opens it non-blocking, then checks
 * the descriptor again, with a test hook between the two checks. WriteFileWithoutWaiting repeats
 * write and poll until every byte is out or kFifoWriteWaitMs has passed. Failures are thrown as
 * Exception or its subclasses, carrying the file name and the system's reason.
 */
#include "SysUtils.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include "Exception.h"

namespace {
// Gives 0 to 15, or -1 for a character that is no digit of base; letters count only in base 16.
int DigitValue(QChar c, int base) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (base == 16 && u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (base == 16 && u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}
}  // namespace

// Sign before prefix: "  -$1F" skips two blanks, sets negative, takes base 16, reads 1 and F as
// 31, and returns -31.
std::optional<int> ParseIntegerText(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  int base = 10;
  if (i < n &&
      (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
    base = 16;
    ++i;
  } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
             (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
    base = 16;
    i += 2;
  }
  // Nothing left after blanks, sign and prefix, as in "", "-" or "$": no number.
  if (i == n) return std::nullopt;
  long long value = 0;
  for (; i < n; ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    // Stopping just above 2^32 keeps value * base + digit far from long long overflow on long
    // digit strings, yet lets 0xFFFFFFFF through.
    if (value > (1LL << 32)) return std::nullopt;
  }
  // Negation comes before the wrap below, so "-$FFFFFFFF" stays -4294967295 and the range check
  // refuses it.
  if (negative) value = -value;
  // Hexadecimal text may name the full 32-bit pattern, as 0xFFFFFFFF.
  if (base == 16 && value > std::numeric_limits<int>::max() && value <= 0xFFFFFFFFLL) {
    value -= 1LL << 32;
  }
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

int StrToInt(const QString& text) {
  if (const auto value = ParseIntegerText(text)) return *value;
  throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

int StrToIntDef(const QString& text, int fallback) {
  return ParseIntegerText(text).value_or(fallback);
}

QString UpperCaseKeepingLength(const QString& text) {
  QString upper;
  upper.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A well-formed surrogate pair is mapped as one code point, so the pair is both read and
    // written as two units.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      const char32_t code = QChar::surrogateToUcs4(c, text[i + 1]);
      const char32_t mapped = QChar::toUpper(code);
      // A mapping into the basic plane would shorten the text: keep the pair.
      const char32_t kept = QChar::requiresSurrogates(mapped) ? mapped : code;
      upper.append(QChar::highSurrogate(kept));
      upper.append(QChar::lowSurrogate(kept));
      ++i;
      continue;
    }
    // QChar's mapping is the one-character one: "ß" maps to itself.
    upper.append(c.isSurrogate() ? c : c.toUpper());
  }
  return upper;
}

QString LoadStr(int id) {
  // The id names the resource path, as 12 gives ":/strings/12"; the bytes are decoded as UTF-8.
  QFile file(QStringLiteral(":/strings/%1").arg(id));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

bool FileExists(const QString& fileName) { return QFileInfo(fileName).isFile(); }

bool DeleteFile(const QString& fileName) { return QFile::remove(fileName); }

namespace {
[[noreturn]] void RefuseToOpen(const QString& fileName, const QString& reason) {
  throw Exception(QStringLiteral("Cannot open \"%1\": %2").arg(fileName, reason));
}

// Reads errno straight away, so it must follow the failing system call with nothing in between.
[[noreturn]] void RefuseToOpenWithErrno(const QString& fileName) {
  RefuseToOpen(fileName, QString::fromLocal8Bit(strerror(errno)));
}

// Refuses what is not a regular file, saying what it is.
void RequireRegular(const QString& fileName, mode_t mode) {
  if (S_ISREG(mode)) return;
  const char* kind = S_ISDIR(mode)    ? "a folder"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "of an unknown kind";
  RefuseToOpen(fileName, QStringLiteral("it is not a regular file (%1)").arg(QLatin1String(kind)));
}
}  // namespace

void OpenRegularFileForReading(QFile& file) {
  const QString fileName = file.fileName();
  const QByteArray encoded = QFile::encodeName(fileName);
  struct stat status {};
  // A name that does not exist, or cannot be looked up, is refused here with the system's reason.
  if (::stat(encoded.constData(), &status) != 0) RefuseToOpenWithErrno(fileName);
  RequireRegular(fileName, status.st_mode);
  if (detail::BetweenStatAndOpen != nullptr) detail::BetweenStatAndOpen(fileName);
  // The name may lead elsewhere by now. Without O_NONBLOCK, a FIFO put in
  // its place would hold the open until a writer came, and no signal gets
  // the program out of it.
  const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) RefuseToOpenWithErrno(fileName);
  // Every refusal from here on has to close fd, and the catch below does so before it rethrows.
  try {
    // The check that counts: it looks at what the open actually reached, so a name swapped after
    // stat is still caught.
    if (fstat(fd, &status) != 0) RefuseToOpenWithErrno(fileName);
    RequireRegular(fileName, status.st_mode);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
      RefuseToOpen(fileName, file.errorString());
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
}

void WriteFileWithoutWaiting(const QString& fileName, const QByteArray& bytes) {
  // Used only in the messages; the open takes fileName as it was given.
  const QString fullName = QFileInfo(fileName).absoluteFilePath();
  const auto systemReason = [] { return QString::fromLocal8Bit(strerror(errno)); };
  // O_NONBLOCK: a FIFO that nobody reads fails the open with ENXIO instead
  // of holding it until a reader comes; on a regular file it changes nothing.
  const int fd = ::open(QFile::encodeName(fileName).constData(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    throw EFCreateError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(fullName, systemReason()));
  }
  const auto fail = [&](const QString& reason) {
    ::close(fd);
    throw EWriteError(QStringLiteral("Error writing file \"%1\". %2").arg(fullName, reason));
  };
  // One deadline for the whole write, not for each wait: all polls together wait at most 500 ms.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kFifoWriteWaitMs);
  const char* next = bytes.constData();
  size_t left = static_cast<size_t>(bytes.size());
  // With empty bytes no write runs, and the file is only created or truncated.
  while (left > 0) {
    const ssize_t written = ::write(fd, next, left);
    if (written > 0) {
      next += written;
      left -= static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 or EAGAIN goes on to the wait below; any other error fails at once.
    if (written < 0 && errno != EAGAIN) fail(systemReason());
    // A FIFO whose reader has not taken what it holds.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (wait.count() <= 0) {
      fail(QStringLiteral("Its reader did not take it within %1 ms").arg(kFifoWriteWaitMs));
    }
    pollfd writable{fd, POLLOUT, 0};
    // Timeout or readiness makes no difference here: the loop tries the write again and the
    // deadline check decides.
    if (poll(&writable, 1, static_cast<int>(wait.count())) < 0 && errno != EINTR)
      fail(systemReason());
  }
  // An error reported by close fails the write too, since a failed close can mean the data did not
  // arrive.
  if (::close(fd) != 0) {
    throw EWriteError(
        QStringLiteral("Error writing file \"%1\". %2").arg(fullName, systemReason()));
  }
}
