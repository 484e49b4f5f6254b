#pragma once
// The exception class of the platform layer. Event handlers may raise it;
// the application's guard shows its message in the standard display.

#include <QString>
#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(const QString& message)
      : Message(message), Utf8(message.toUtf8().toStdString()) {}
  const char* what() const noexcept override { return Utf8.c_str(); }

  QString Message;

 private:
  std::string Utf8;
};

// A file could not be created for writing.
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};

// Writing to an open file failed.
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// A text that is not a valid integer.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};
