#pragma once

// The back office's menu categories, inside the shell: a grid of cards read from the cloud
// (categoryTreeProvider), filtered on the till as one types, with "Add category", a card's tap
// and its Edit item opening the generic resource form, and its Delete item removing the category
// after a question. Which of these show follows the user's permissions on "categories". The
// content of the navigation's "Categories" entry. Online-only: a failed read shows the error with
// Retry; the last list stays on screen while it is read again.

#include "core/json.h"
#include "data/admin/resource_def.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace corvane {

class MessagePane;
class ProviderContainer;

// The definition the form edits categories with: name (translatable), menu (a relation read
// from the record's `menu` map, else `menu_id`), slug and the Active switch.
ResourceDef categoriesResource();

// One card of the grid, made from a record and the whole list.
struct CategoryCard {
    Json data;
    QString displayName;
    std::optional<QString> englishName; // only when it differs from the display name
    std::optional<QString> parentName;  // none without a parent in the list
    int subcategoryCount = 0;
    QString searchText; // lower-cased: display name, English name and every translation
};

// A record's name translations: `name` as a map, or a text holding a non-empty JSON object.
std::optional<Json> categoryTranslations(const Json &record);
// The name in `lang`, else English, else the first translation; without translations `name` as
// it stands.
QString categoryDisplayName(const Json &record, const QString &lang);
// The record's parent id as text; "" (also for "#", "null" and "0") when it has none.
QString categoryParentId(const Json &record);
// The cards of the records, in server order.
std::vector<CategoryCard> categoryCards(const std::vector<Json> &records, const QString &lang);
// The cards whose search text holds the trimmed, lower-cased query (every card for none).
std::vector<CategoryCard> filterCategoryCards(const std::vector<CategoryCard> &cards, const QString &query);

class CategoriesScreen : public QWidget {
    Q_OBJECT
public:
    explicit CategoriesScreen(ProviderContainer &container, QWidget *parent = nullptr);

    void onQueryChanged(const QString &text);
    void clearQuery();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void retranslate();
    void showMessage(const QString &icon, const QString &title, const QString &body, const QString &button);
    void placeCards(const std::vector<CategoryCard> &cards);

    ProviderContainer &container_;
    QString searchText_;
    QLabel *title_;
    QLabel *count_;
    QLabel *subtitle_;
    QPushButton *add_;
    QLineEdit *search_;
    QAction *clear_;
    QStackedWidget *body_;
    QWidget *skeleton_;
    MessagePane *message_;
    QScrollArea *scroll_;
    enum class MessageAction { none, retry, clear, add };
    MessageAction messageAction_ = MessageAction::none;
};

// Reads the category again with every translation (a failure keeps the card's record), opens the
// form over the window's pages, and reloads the list whatever the form answered.
QCoro::Task<> openCategoryEditor(ProviderContainer *container, QPointer<QWidget> screen, std::optional<Json> record);
// Asks, deletes the category in the cloud, reloads the list and says how it went.
QCoro::Task<> deleteCategory(ProviderContainer *container, QPointer<QWidget> screen, CategoryCard category);

} // namespace corvane
