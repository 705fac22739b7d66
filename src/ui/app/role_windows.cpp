/*
 * Fills a window, at first 1024 by 768, with the customer display screen of one cart, leaving no
 * margin round it.
 */
#include "ui/app/role_windows.h"

#include "core/provider.h"
#include "data/locale/locale_store.h"
#include "ui/display/customer_display_screen.h"
#include "ui/l10n/language.h"

#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kDisplayWidth = 1024;
constexpr int kDisplayHeight = 768;
} // namespace

CustomerDisplayWindow::CustomerDisplayWindow(ProviderContainer &container, const QString &cartId, QWidget *parent)
    : QWidget(parent), cartId_(cartId)
{
    setWindowTitle(QStringLiteral("Corvane"));
    resize(kDisplayWidth, kDisplayHeight);
    // The callback ignores the new language because this window has nothing of its own to
    // translate: its title is fixed.
    container.listen(applicationLanguageProvider, this, [](const QString &) {}, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CustomerDisplayScreen(container, cartId, /*showOpenButton=*/false, this));
}

} // namespace corvane
