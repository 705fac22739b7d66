#include "ui/register/option_lines.h"

#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/register_style.h"

#include <QPainter>
#include <QSvgRenderer>

namespace corvane {

namespace {
constexpr qreal kLogoOpacity = 0.35;
} // namespace

QStringList itemOptionLines(const Json &options, const AppLocalizations &l10n)
{
    QStringList lines;
    if (!options.is_object()) {
        return lines;
    }
    for (const auto &[key, group] : options.items()) {
        if (!group.is_object()) {
            continue;
        }
        QStringList labels;
        if (const Json *values = jsonFind(group, "values"); values && values->is_array()) {
            for (const Json &value : *values) {
                const QString label = value.is_object() ? displayNameOf(value, "label", l10n) : QString();
                if (!label.isEmpty()) {
                    labels << label;
                }
            }
        }
        const QString joined = labels.join(QStringLiteral(", "));
        if (joined.isEmpty()) {
            continue;
        }
        const QString name = displayNameOf(group, "name", l10n);
        lines << (name.isEmpty() ? joined : name + QStringLiteral(": ") + joined);
    }
    return lines;
}

std::optional<Json> selectedOptionValues(const Json &options)
{
    if (!options.is_object()) {
        return std::nullopt;
    }
    Json chosen = Json::object();
    for (const auto &[key, group] : options.items()) {
        if (!group.is_object()) {
            continue;
        }
        Json ids = Json::array();
        if (const Json *values = jsonFind(group, "values"); values && values->is_array()) {
            for (const Json &value : *values) {
                if (const Json *id = value.is_object() ? jsonValue(value, "id") : nullptr) {
                    ids.push_back(*id);
                }
            }
        }
        if (ids.empty()) {
            continue;
        }
        const Json *groupId = jsonValue(group, "id");
        const std::string optionKey = groupId ? jsonText(*groupId).toStdString() : key;
        // One id is stored bare and several as a list: ids [7] become 7, while [7, 9] stay [7, 9].
        // If two groups give the same key, the later one replaces the earlier.
        chosen[optionKey] = ids.size() == 1 ? ids.front() : ids;
    }
    if (chosen.empty()) {
        // An empty choice is reported as no value, not as an empty object; the cart row's undo
        // turns it back into an empty object itself.
        return std::nullopt;
    }
    return chosen;
}

ProductImagePlaceholder::ProductImagePlaceholder(int iconSize, int padding, QWidget *parent)
    : QWidget(parent), iconSize_(iconSize), padding_(padding)
{
    setObjectName(QStringLiteral("productImagePlaceholder"));
}

void ProductImagePlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette::placeholder);
    const QRect inner = rect().adjusted(padding_, padding_, -padding_, -padding_);
    // With a padding of 18, a box 36 pixels wide or less has no room left, so it shows the grey
    // fill alone.
    if (inner.width() <= 0 || inner.height() <= 0) {
        return;
    }
    QSvgRenderer logo(assetPath(QStringLiteral("assets/logo.svg")));
    if (logo.isValid()) {
        QSizeF size = logo.defaultSize();
        // Fits the logo without distorting it: a 200 x 100 logo in a 64 x 64 area becomes 64 x 32
        // and is then centred.
        size.scale(inner.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), size);
        target.moveCenter(QRectF(inner).center());
        // Set after the background fill, so that only the logo is faded.
        painter.setOpacity(kLogoOpacity);
        logo.render(&painter, target);
        return;
    }
    // The fallback icon takes only its centre from the padded area; its size is not reduced to
    // fit.
    QRect iconRect(0, 0, iconSize_, iconSize_);
    iconRect.moveCenter(inner.center());
    appIcon(QStringLiteral("menu_book"), palette::placeholderIcon).paint(&painter, iconRect);
}

} // namespace corvane
