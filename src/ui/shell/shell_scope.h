#pragma once

#include "ui/shell/nav_registry.h"

#include <QObject>

#include <functional>
#include <vector>

class QWidget;

namespace corvane {

// What the shell offers the screens below it: the visible (permitted) navigation sections and
// the select operation, the same as a tap on an entry in the navigation. The shell owns it as a
// direct child; a screen finds it with maybeOf and follows changed().
class ShellScope : public QObject {
    Q_OBJECT
public:
    using SelectFn = std::function<void(const NavItemPtr &)>;

    ShellScope(SelectFn select, QObject *parent);

    const std::vector<NavSection> &visibleSections() const { return sections_; }
    // The first visible entry, in section and then entry order, titled exactly `title`; null when
    // there is none (also when the entry was filtered out).
    NavItemPtr itemFor(const QString &title) const;
    void select(const NavItemPtr &item) const;

    // Publishes new visible sections; changed() is emitted when they hold other entries.
    void setVisibleSections(std::vector<NavSection> sections);

    // The scope of the nearest shell above `widget` (or of `widget` itself), or null.
    static ShellScope *maybeOf(const QWidget *widget);

signals:
    void changed();

private:
    SelectFn select_;
    std::vector<NavSection> sections_;
};

} // namespace corvane
