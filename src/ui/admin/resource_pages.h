#pragma once

// The generic back office's pages (detail, form) stand over the shell on the window's page
// stack; without one (a till without its shell) a page is a window of its own over the screen.

#include <QWidget>

class QToolButton;

namespace corvane {

class ProviderContainer;

// Shows `page` over everything; the navigator (or the page itself) owns it.
void showResourcePage(ProviderContainer &container, QWidget *screen, QWidget *page);
// Takes `page` off the page stack and deletes it later.
void closeResourcePage(ProviderContainer &container, QWidget *page);
// The back button of a page's title bar (an arrow pointing against the reading direction).
QToolButton *resourceBackButton(QWidget *page, const QString &objectName, bool rtl, const QString &tooltip);

} // namespace corvane
