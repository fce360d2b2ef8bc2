// The exception family every layer raises. Each class knows its own name,
// because the program's failure line prints the most derived class name.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace velm {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  // Name of the most derived class, as printed in the failure line.
  virtual const char* ClassName() const noexcept { return "Exception"; }
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Declares an exception class that adds nothing but its name.
#define VELM_DECLARE_EXCEPTION(Name, Base)                                \
  class Name : public Base {                                              \
   public:                                                                \
    using Base::Base;                                                     \
    const char* ClassName() const noexcept override { return #Name; }    \
  }

VELM_DECLARE_EXCEPTION(EDatabaseError, Exception);

// Files.
VELM_DECLARE_EXCEPTION(EFCreateError, Exception);
VELM_DECLARE_EXCEPTION(EFWriteError, Exception);

// Payload decoding.
VELM_DECLARE_EXCEPTION(EZLibError, Exception);
VELM_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);
VELM_DECLARE_EXCEPTION(EEncodingError, Exception);

// A packet the reader rejected; ErrorCode is the reader's failure code.
class EDBClient : public EDatabaseError {
 public:
  EDBClient(std::string message, std::int32_t errorCode)
      : EDatabaseError(std::move(message)), errorCode_(errorCode) {}
  const char* ClassName() const noexcept override { return "EDBClient"; }
  std::int32_t ErrorCode() const noexcept { return errorCode_; }

 private:
  std::int32_t errorCode_;
};

}  // namespace velm
