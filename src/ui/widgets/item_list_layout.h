#pragma once

#include <QLayout>

#include <vector>

namespace corvane {

// The item list every hand-made layout keeps: items in the order added, owned and deleted with
// the layout. A layout derives from it and places the items in setGeometry().
class ItemListLayout : public QLayout {
public:
    explicit ItemListLayout(QWidget *parent = nullptr) : QLayout(parent) {}
    ~ItemListLayout() override
    {
        for (QLayoutItem *item : items_) {
            delete item;
        }
    }

    void addItem(QLayoutItem *item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem *itemAt(int index) const override
    {
        return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
    }
    QLayoutItem *takeAt(int index) override
    {
        if (index < 0 || index >= count()) {
            return nullptr;
        }
        QLayoutItem *item = items_[static_cast<std::size_t>(index)];
        items_.erase(items_.begin() + index);
        return item;
    }

protected:
    std::vector<QLayoutItem *> items_;
};

} // namespace corvane
