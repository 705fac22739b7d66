/*
 * Turns the logo setting into picture bytes and shows them, or the product logo when there is
 * nothing usable. tenantLogoSource decodes the text, setLogoData tries to load the bytes, and both
 * failures lead to showProductLogo. The pictures are pages of one stacked layout, and the widget's
 * fixed width follows the page shown.
 */
#include "ui/signin/tenant_logo.h"

#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/pin_pad.h"

#include <QImage>
#include <QLabel>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QSvgWidget>

namespace corvane {

namespace {
constexpr int kTenantLogoHeight = 72;
// Multiplied before dividing: 72 * 240 / 64 = 270, while 240 / 64 alone would round down to 3 and
// give 216.
constexpr int kProductLogoWidth = kTenantLogoHeight * 240 / 64;
constexpr int kMaxLogoWidth = 320;
} // namespace

TenantLogoSource tenantLogoSource(const QString &logoData)
{
    // Read from the full text, because the prefix that names the type is cut off below.
    const bool svg = logoData.startsWith(QLatin1String("data:image/svg"));
    QString text = logoData;
    if (text.startsWith(QLatin1String("data:")) && text.contains(QLatin1Char(','))) {
        text = text.mid(text.lastIndexOf(QLatin1Char(',')) + 1);
    }
    if (text.isEmpty()) {
        return {};
    }
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return {};
    }
    return TenantLogoSource{svg ? TenantLogoSource::Kind::svg : TenantLogoSource::Kind::bitmap, *decoded};
}

TenantLogo::TenantLogo(QWidget *parent) : QWidget(parent), stack_(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("tenant_logo"));
    setFixedHeight(kTenantLogoHeight);
    auto *product = new QSvgWidget(assetPath(QStringLiteral("assets/logo.svg")), this);
    product->setFixedSize(kProductLogoWidth, kTenantLogoHeight);
    // Must be the first page added: showProductLogo selects it by index 0, and later pages go
    // after it.
    stack_->addWidget(product);
    showProductLogo();
}

void TenantLogo::showProductLogo()
{
    stack_->setCurrentIndex(0);
    setFixedWidth(kProductLogoWidth);
    productLogo_ = true;
}

void TenantLogo::setLogoData(const QString &logoData)
{
    const TenantLogoSource source = tenantLogoSource(logoData);
    if (source.kind == TenantLogoSource::Kind::svg) {
        // Loaded into a new widget, which replaces the old one only if the picture is valid.
        auto *svg = new QSvgWidget(this);
        svg->load(source.bytes);
        if (svg->renderer()->isValid()) {
            // Scaled to 72 high in proportion: 200 x 100 becomes 144 wide, and 480 x 96 would be
            // 360 but is capped at 320. A picture without a height gets a square.
            const QSizeF natural = svg->renderer()->defaultSize();
            const int width = natural.height() > 0 ? qMin(kMaxLogoWidth, qRound(natural.width() * kTenantLogoHeight / natural.height()))
                                                   : kTenantLogoHeight;
            svg->setFixedSize(width, kTenantLogoHeight);
            delete svg_;
            svg_ = svg;
            stack_->addWidget(svg);
            stack_->setCurrentWidget(svg);
            setFixedWidth(width);
            productLogo_ = false;
            return;
        }
        delete svg;
    } else if (source.kind == TenantLogoSource::Kind::bitmap) {
        QImage image;
        if (image.loadFromData(source.bytes)) {
            const QPixmap pixmap = QPixmap::fromImage(image.scaledToHeight(kTenantLogoHeight, Qt::SmoothTransformation));
            // The label is made for the first bitmap and reused for later ones.
            if (!bitmap_) {
                bitmap_ = new QLabel(this);
                stack_->addWidget(bitmap_);
            }
            bitmap_->setPixmap(pixmap);
            const int width = qMin(kMaxLogoWidth, pixmap.width());
            bitmap_->setFixedSize(width, kTenantLogoHeight);
            stack_->setCurrentWidget(bitmap_);
            setFixedWidth(width);
            productLogo_ = false;
            return;
        }
    }
    showProductLogo();
}

} // namespace corvane
