#pragma once

// The customer's bill (or tax invoice) as a one-page roll PDF: the order map is read
// (receipt_order.h), laid out top to bottom with QTextLayout in the document's direction, and
// painted with QPdfWriter. The layout is also available as a model of placed texts, which is
// what tests and the receipt designer inspect (PDF text extraction returns Arabic presentation
// forms).

#include "core/json.h"
#include "core/provider.h"
#include "data/printing/printer_config.h"

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvane {

// The QR code's side in points.
inline constexpr double kReceiptQrSizePt = 90;

// One placed text of the document, in points from the page's top-left corner.
struct ReceiptText {
    QString text;
    QRectF rect;
    double size = 0;
    bool bold = false;
    QColor color;
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

struct ReceiptLayout {
    // The page before QPdfWriter rounds it to whole points.
    QSizeF page;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    std::vector<ReceiptText> texts;
    enum class Logo { none, image, appLogo } logo = Logo::none;
    QRectF logoRect;
    // Empty when no QR code is printed.
    QString qrText;
    QRectF qrRect;

    // The texts top to bottom (in drawing order).
    QStringList textList() const;
    // The first placed text equal to `text`, or none.
    const ReceiptText *find(const QString &text) const;
};

// Lays out the bill. `logo` is PNG, JPEG or GIF bytes (none or undecodable: the application's
// logo when the design shows the logo). Throws ReceiptOrderError for an order map of a wrong form.
ReceiptLayout layoutReceipt(const Json &order, const ReceiptDesign &design, const QString &language, int widthDots,
                            const std::optional<QByteArray> &logo = std::nullopt, const QString &trackBaseUrl = {});

// The bill as the bytes of a one-page PDF. Fails like layoutReceipt.
QCoro::Task<QByteArray> buildReceiptPdf(Json order, ReceiptDesign design, QString language, int widthDots,
                                        std::optional<QByteArray> logo = std::nullopt, QString trackBaseUrl = {});

// The restaurant's logo from the application settings' `logo_data_base64` (Base64, optionally a
// data URL): the bytes when they are PNG, JPEG or GIF, else none.
std::optional<QByteArray> receiptLogoFromSettings(const Json &settings);
// The same, reading the application settings; every failure gives none.
QCoro::Task<std::optional<QByteArray>> receiptLogo(ProviderContainer *container);

// The tenant's web root for the QR's tracking address: empty without a tenant code, else the API
// root cut before its first "/api/" (the whole root when "/api/" is absent or at its start).
QString receiptSiteRoot(const std::optional<QString> &tenantCode);
QString receiptSiteRoot(ProviderContainer &container);

} // namespace corvane
