#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace corvane {

// What the tenant logo shows for the settings value "logo_data_base64".
struct TenantLogoSource {
    enum class Kind { productLogo, svg, bitmap };
    Kind kind = Kind::productLogo;
    QByteArray bytes; // the decoded picture (svg, bitmap)

    bool operator==(const TenantLogoSource &) const = default;
};

// Plain Base64 or a "data:" address (only what follows its last "," is decoded). Empty text or
// text that is not Base64 gives the product logo; "data:image/svg..." gives an SVG picture;
// anything else a bitmap (which the logo replaces by the product logo when it cannot be read).
TenantLogoSource tenantLogoSource(const QString &logoData);

// The tenant's logo, 72 logical pixels high, or the product logo.
class TenantLogo : public QWidget {
    Q_OBJECT
public:
    explicit TenantLogo(QWidget *parent = nullptr);
    void setLogoData(const QString &logoData);
    // Whether the product logo is shown.
    bool showsProductLogo() const { return productLogo_; }

private:
    void showProductLogo();

    QStackedLayout *stack_;
    QWidget *svg_ = nullptr;
    QLabel *bitmap_ = nullptr;
    bool productLogo_ = true;
};

} // namespace corvane
