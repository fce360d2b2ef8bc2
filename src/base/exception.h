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
// Reading would take more memory than the limit it was given.
VELM_DECLARE_EXCEPTION(EOutOfMemory, Exception);

// Files.
VELM_DECLARE_EXCEPTION(EFCreateError, Exception);
VELM_DECLARE_EXCEPTION(EFWriteError, Exception);
// An interrupted harvest cannot be continued as it was recorded.
VELM_DECLARE_EXCEPTION(EResumeError, Exception);

// Payload decoding.
VELM_DECLARE_EXCEPTION(EZLibError, Exception);
VELM_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);
VELM_DECLARE_EXCEPTION(EEncodingError, Exception);

// The service client.
VELM_DECLARE_EXCEPTION(ESOAPDomConvertError, Exception);
VELM_DECLARE_EXCEPTION(EDOMParseError, Exception);
VELM_DECLARE_EXCEPTION(EXMLDocError, Exception);
VELM_DECLARE_EXCEPTION(EConvertError, Exception);
VELM_DECLARE_EXCEPTION(EListError, Exception);
VELM_DECLARE_EXCEPTION(DOMException, Exception);
VELM_DECLARE_EXCEPTION(EIntfCastError, Exception);
VELM_DECLARE_EXCEPTION(EAbort, Exception);

// A fault the service answered with.
class ERemotableException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "ERemotableException"; }
  std::string FaultCode;
  std::string FaultActor;
  std::string FaultDetail;
  std::string FaultReasonLang;
  std::string FaultNode;
  std::string FaultRole;
};

// The HTTP transport failed; StatusCode is the HTTP status or the client's
// error code, 0 otherwise.
class ESOAPHTTPException : public Exception {
 public:
  explicit ESOAPHTTPException(std::string message, std::int32_t statusCode = 0)
      : Exception(std::move(message)), StatusCode(statusCode) {}
  const char* ClassName() const noexcept override { return "ESOAPHTTPException"; }
  std::int32_t StatusCode;
};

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
