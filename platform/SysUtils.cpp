#include "SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <limits>

#include "Exception.h"

namespace {
int DigitValue(QChar c, int base) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (base == 16 && u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (base == 16 && u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}
}  // namespace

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
  if (i == n) return std::nullopt;
  long long value = 0;
  for (; i < n; ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    if (value > (1LL << 32)) return std::nullopt;
  }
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
  QFile file(QStringLiteral(":/strings/%1").arg(id));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

bool FileExists(const QString& fileName) { return QFileInfo(fileName).isFile(); }

bool DeleteFile(const QString& fileName) { return QFile::remove(fileName); }

bool OpenRegularFileForReading(QFile& file) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come, and no signal gets the program out of it.
  const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  return true;
}
