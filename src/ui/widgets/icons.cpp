/*
 * Loads the application's SVG icons from its Qt resources, as they are or in one colour. The
 * coloured overload wraps the plain icon in an engine that renders it on demand and recolours the
 * pixels, so one SVG serves every colour and size.
 */
#include "ui/widgets/icons.h"

#include <QIconEngine>
#include <QPainter>

namespace corvane {

QIcon appIcon(const QString &name)
{
    return QIcon(QStringLiteral(":/assets/icons/") + name + QStringLiteral(".svg"));
}

namespace {

// Paints the named icon, then fills what it painted with one colour.
class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QIcon icon, QColor colour) : icon_(std::move(icon)), colour_(colour) {}
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Asks for device pixels: a 24 x 24 rect at ratio 2 requests 48 x 48, which stays sharp.
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatioF(), mode, state));
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result = icon_.pixmap(size, mode, state);
        QPainter painter(&result);
        // SourceIn keeps the icon's alpha and replaces its colour, so transparent pixels stay
        // transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), mode == QIcon::Disabled ? QColor(colour_.red(), colour_.green(), colour_.blue(), 110) : colour_);
        return result;
    }
    QIconEngine *clone() const override { return new TintedIconEngine(icon_, colour_); }

private:
    QIcon icon_;
    QColor colour_;
};

} // namespace

QIcon appIcon(const QString &name, const QColor &colour)
{
    return QIcon(new TintedIconEngine(appIcon(name), colour));
}

QString assetPath(const QString &name)
{
    return QStringLiteral(":/") + name;
}

} // namespace corvane
