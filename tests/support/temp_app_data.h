#pragma once

#include <QString>
#include <QTemporaryDir>

namespace corvane::test {

// Points the application-support folder at a fresh temporary folder for the life of the
// object (through XDG_DATA_HOME), and back afterwards.
class TempAppData {
public:
    TempAppData();
    ~TempAppData();
    TempAppData(const TempAppData &) = delete;
    TempAppData &operator=(const TempAppData &) = delete;

    // The application-support folder inside the temporary folder (may not exist yet).
    QString dir() const;
    QString file(const QString &name) const;
    void write(const QString &name, const QByteArray &content) const;
    QByteArray read(const QString &name) const;
    bool exists(const QString &name) const;

private:
    QTemporaryDir root_;
    QByteArray previous_;
    bool hadPrevious_ = false;
};

// Sets the organisation and application names the till uses (call once per test program).
void useAppNames();

} // namespace corvane::test
