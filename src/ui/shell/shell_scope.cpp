/*
 * Keeps the list of visible navigation sections and passes selections on to the callback given at
 * construction. A new list is stored before changed() goes out, so a slot that reads it back sees
 * the new entries. Screens reach the scope by walking up their parent widgets.
 */
#include "ui/shell/shell_scope.h"

#include <QWidget>

namespace corvane {

namespace {
// Order counts: the same entries in another sequence are a change.
bool sameEntries(const std::vector<NavSection> &a, const std::vector<NavSection> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].title != b[i].title || a[i].items != b[i].items) {
            return false;
        }
    }
    return true;
}
} // namespace

ShellScope::ShellScope(SelectFn select, QObject *parent) : QObject(parent), select_(std::move(select)) {}

NavItemPtr ShellScope::itemFor(const QString &title) const
{
    for (const NavSection &section : sections_) {
        for (const NavItemPtr &item : section.items) {
            if (item->title == title) {
                return item;
            }
        }
    }
    return nullptr;
}

void ShellScope::select(const NavItemPtr &item) const
{
    // Calling an empty std::function would throw, and a null item selects nothing.
    if (select_ && item) {
        select_(item);
    }
}

void ShellScope::setVisibleSections(std::vector<NavSection> sections)
{
    if (sameEntries(sections_, sections)) {
        return;
    }
    sections_ = std::move(sections);
    emit changed();
}

ShellScope *ShellScope::maybeOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        // Direct children only, so a scope deeper in another branch under an ancestor is not
        // taken.
        if (auto *scope = w->findChild<ShellScope *>(QString(), Qt::FindDirectChildrenOnly)) {
            return scope;
        }
    }
    return nullptr;
}

} // namespace corvane
