#pragma once

// The QR code of the pairing payload: byte mode, error correction H, the smallest version that
// holds the text, drawn on white in a 240 x 240 box with a margin of 12. Text too long for any
// version shows a line of text in its place.

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace corvane {

// The dark modules of a QR code, row by row.
struct EdgeQrModules {
    int size = 0; // modules per side
    QList<bool> dark;
    bool operator==(const EdgeQrModules &) const = default;
};

class EdgePairingQr : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBoxSize = 240;
    static constexpr int kMargin = 12;

    explicit EdgePairingQr(const QString &text, QWidget *parent = nullptr);

    // The code of `text`, or none when no version holds it.
    static std::optional<EdgeQrModules> encode(const QString &text);
    // Repaints only when the code changes.
    void setText(const QString &text);
    const std::optional<EdgeQrModules> &modules() const { return modules_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<EdgeQrModules> modules_;
};

} // namespace corvane
