#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace corvane {

// Base of the till's own failures: carries the text a screen or the log shows.
class Error : public std::exception {
public:
    explicit Error(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString &message() const { return message_; }
    // The text form of the failure; subclasses add their kind and status.
    virtual QString text() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// The text form of any caught failure, for messages and the log.
QString describeException(const std::exception_ptr &error);

// The state of something loaded asynchronously: loading, data or error. A reload keeps the
// previous value (and error) so screens can keep showing it while the new one arrives.
template <class T>
class AsyncValue {
public:
    AsyncValue() = default;

    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value)
    {
        AsyncValue v;
        v.value_ = std::move(value);
        v.loading_ = false;
        return v;
    }
    static AsyncValue error(std::exception_ptr error)
    {
        AsyncValue v;
        v.error_ = std::move(error);
        v.loading_ = false;
        return v;
    }
    // A loading state that still carries what `previous` held.
    static AsyncValue reloading(const AsyncValue &previous)
    {
        AsyncValue v = previous;
        v.loading_ = true;
        return v;
    }
    // An error that keeps the previous value around.
    static AsyncValue errorAfter(const AsyncValue &previous, std::exception_ptr error)
    {
        AsyncValue v = previous;
        v.error_ = std::move(error);
        v.loading_ = false;
        return v;
    }

    bool isLoading() const { return loading_; }
    bool hasValue() const { return value_.has_value(); }
    bool hasError() const { return static_cast<bool>(error_); }
    // Settled with a value (not loading, no error).
    bool isData() const { return !loading_ && !error_ && value_.has_value(); }
    const T *valueOrNull() const { return value_ ? &*value_ : nullptr; }
    // The value; rethrows the error when there is no value.
    const T &value() const
    {
        if (value_) {
            return *value_;
        }
        if (error_) {
            std::rethrow_exception(error_);
        }
        throw std::logic_error("AsyncValue has no value yet");
    }
    std::exception_ptr errorPtr() const { return error_; }
    QString errorText() const { return error_ ? describeException(error_) : QString(); }

private:
    std::optional<T> value_;
    std::exception_ptr error_;
    bool loading_ = true;
};

} // namespace corvane
