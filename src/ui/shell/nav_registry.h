#pragma once

// The till's whole navigation in one declaration: the sections of the shell's side navigation,
// each entry with its title (also its text-table key and the name by which other screens find
// it), its icon, the permission that admits it and the builder of its screen.

#include "data/permissions/permissions.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace corvane {

class ProviderContainer;

struct NavItem {
    QString title;
    QString icon;
    // Makes a new instance of the entry's screen under `parent`.
    std::function<QWidget *(ProviderContainer &container, QWidget *parent)> builder;
    // While such an entry is selected and the rail is collapsed the shell hides the rail.
    bool fullBleed = false;
    // None: always shown. A key ending in "." admits every permission that begins with it.
    std::optional<QString> permission;
};

// Entries are compared by identity: filtered sections hold the registry's own entry objects.
using NavItemPtr = std::shared_ptr<const NavItem>;

struct NavSection {
    QString title;
    std::vector<NavItemPtr> items;
};

// The permission of the register entries; their screens stand inside the register session gate.
inline constexpr const char *kPosPermission = "admin.pos.index";

// The whole registry, made afresh: 11 sections, 39 entries.
std::vector<NavSection> navSections();

// The entries that `permissions` admits: with none the same list; else new sections holding the
// same entry objects, keeping an entry without a key, one whose key ends in "." when some
// permission begins with it, and one whose key the set holds. Empty sections are dropped.
std::vector<NavSection> filterNavSections(const std::vector<NavSection> &sections, const PermissionSet &permissions);

} // namespace corvane
