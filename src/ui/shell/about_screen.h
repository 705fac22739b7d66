#pragma once

#include <QWidget>

class QLabel;

namespace corvane {

class ProviderContainer;

// What the till is: the product, its version and build, the restaurant code and where the
// diagnostics log lies, with a button that copies that path.
class AboutScreen : public QWidget {
    Q_OBJECT
public:
    explicit AboutScreen(ProviderContainer &container, QWidget *parent = nullptr);

    // The rows of the card (tests): label key and value.
    QList<QPair<QString, QString>> rows() const { return rows_; }

private:
    void rebuildCard();

    ProviderContainer &container_;
    QWidget *card_;
    QLabel *tagline_;
    QList<QPair<QString, QString>> rows_;
};

} // namespace corvane
