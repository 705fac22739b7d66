/*
 * Turns a list of countries into rows, filters them by a search text and shows them as tappable
 * tiles in a dialog. The constructor builds one tile per row, so rows_ and tiles_ share an index
 * for the dialog's life; typing then hides and shows tiles instead of rebuilding them. A tapped
 * tile stores its ISO code in result_ and accepts the dialog, while the close button rejects it
 * with result_ still unset. pickCountry opens the dialog and hands back its answer as a task.
 */
#include "ui/register/country_picker.h"

#include "ui/format/phone.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/selectable_tile.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kCountryPickerMaxWidth = 420;
constexpr int kCountryPickerMaxHeight = 520;
} // namespace

std::vector<CountryRow> countryRows(const Json &countries)
{
    std::vector<CountryRow> rows;
    // A value that is no array, or an empty one, falls through to the built-in table. An array
    // with entries is used as it is: entries that are no objects are skipped.
    if (countries.is_array() && !countries.empty()) {
        for (const Json &country : countries) {
            if (!country.is_object()) {
                continue;
            }
            const QString id = jsonTextOf(country, "id").trimmed();
            // An id of " iq " gives the ISO code "IQ". An entry without an id still gets a row,
            // with no dial code.
            rows.push_back({id.isEmpty() ? std::nullopt : dialCodeFor(id), id.toUpper(), jsonTextOf(country, "name")});
        }
        return rows;
    }
    for (const DialCode &code : dialCodes()) {
        rows.push_back({code.code.toString(), code.country.toString(), QString()});
    }
    return rows;
}

std::vector<CountryRow> filterCountryRows(const std::vector<CountryRow> &rows, const QString &search)
{
    const QString query = search.trimmed().toLower();
    if (query.isEmpty()) {
        return rows;
    }
    std::vector<CountryRow> matched;
    for (const CountryRow &row : rows) {
        // Dial codes match with or without their "+": "964" and "+964" both find "+964".
        const QString dial = row.dial.value_or(QString()).remove(QLatin1Char('+'));
        // remove() edits in place, so it works on a copy: the name and ISO tests need the query as
        // typed. A search of "+" alone leaves dialQuery empty, and an empty text is contained in
        // every dial code, hence the check below.
        const QString dialQuery = QString(query).remove(QLatin1Char('+'));
        if (row.name.toLower().contains(query) || row.iso.toLower().contains(query) ||
            (!dialQuery.isEmpty() && dial.contains(dialQuery))) {
            matched.push_back(row);
        }
    }
    return matched;
}

CountryPickerDialog::CountryPickerDialog(const Json &countries, const QString &selectedIso, const AppLocalizations &l10n,
                                         QWidget *parent)
    : DialogFrame(parent, Placement::centre, true), rows_(countryRows(countries))
{
    setObjectName(QStringLiteral("countryPicker"));
    setCardMaximumSize(kCountryPickerMaxWidth, kCountryPickerMaxHeight);
    card()->setMinimumWidth(qMin(kCountryPickerMaxWidth, 340));
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(18, 12, 12, 14);
    layout->setSpacing(10);

    auto *header = new QHBoxLayout();
    QLabel *title = styledLabel(card(), 18, QFont::Bold, palette::onSurface);
    title->setText(l10n.t(QStringLiteral("Country code")));
    header->addWidget(title, 1);
    close_ = closeButton(card());
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setToolTip(l10n.t(QStringLiteral("Close")));
    close_->setAccessibleName(l10n.t(QStringLiteral("Close")));
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close_);
    layout->addLayout(header);

    search_ = new QLineEdit(card());
    search_->setPlaceholderText(l10n.t(QStringLiteral("Search country")));
    search_->setAccessibleName(search_->placeholderText());
    search_->setMinimumHeight(kTouchTarget);
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &CountryPickerDialog::filter);
    layout->addWidget(search_);

    auto *scroll = verticalScrollArea(card());
    auto *list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("countryList"));
    list->setStyleSheet(QStringLiteral("QWidget#countryList { background: white; }"));
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 4, 0);
    listLayout->setSpacing(6);
    // Rows hold upper-case codes, so " iq" has to become "IQ" to find its tile. The empty check
    // below keeps a row without an ISO code from being marked when nothing is selected.
    const QString selected = selectedIso.trimmed().toUpper();
    for (const CountryRow &row : rows_) {
        auto *tile = new SelectableTile(list);
        const bool isSelected = !selected.isEmpty() && row.iso == selected;
        tile->setSelected(isSelected);
        tile->setLeading(isSelected ? QStringLiteral("\u2713") : QStringLiteral("\U0001F310"));
        // A row without a name shows its ISO code as the title and no subtitle, so the code does
        // not stand there twice.
        tile->setTitle(row.name.isEmpty() ? row.iso : row.name);
        tile->setSubtitle(row.name.isEmpty() ? QString() : row.iso);
        tile->setTrailing(row.dial.value_or(QString()), palette::onSurface, true, true);
        // The handler keeps its own copy of the code. It sets result_ before accept(), so the
        // answer is in place when the dialog ends.
        const QString iso = row.iso;
        connect(tile, &QPushButton::clicked, this, [this, iso] {
            result_ = iso;
            accept();
        });
        listLayout->addWidget(tile);
        // Pushed in row order: filter() and row() pair tiles_[i] with rows_[i].
        tiles_.push_back(tile);
    }
    empty_ = styledLabel(list, 14, QFont::Normal, palette::secondaryText);
    empty_->setObjectName(QStringLiteral("emptyNote"));
    empty_->setText(l10n.t(QStringLiteral("No country matches your search")));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->hide();
    listLayout->addWidget(empty_);
    listLayout->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    resize(kCountryPickerMaxWidth, kCountryPickerMaxHeight);
}

// The matches keep the order of rows_, so one pass pairs them: with rows A, B, C and matches A, C,
// next moves on at A, waits at B and moves on at C. Equal rows match alike, so duplicates do not
// upset the pairing.
void CountryPickerDialog::filter(const QString &search)
{
    const auto shown = filterCountryRows(rows_, search);
    size_t next = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const bool visible = next < shown.size() && shown[next] == rows_[i];
        if (visible) {
            ++next;
        }
        tiles_[i]->setVisible(visible);
    }
    empty_->setVisible(shown.empty());
}

// isVisibleTo() tells whether a tile would show if the dialog did, so the answer also holds before
// the dialog is open and counts tiles scrolled out of view.
std::vector<SelectableTile *> CountryPickerDialog::visibleRows() const
{
    std::vector<SelectableTile *> shown;
    for (SelectableTile *tile : tiles_) {
        if (tile->isVisibleTo(const_cast<CountryPickerDialog *>(this))) {
            shown.push_back(tile);
        }
    }
    return shown;
}

// Compares exactly, so the code must come in upper case. A tile hidden by the search is still
// returned; null means no row has the code.
SelectableTile *CountryPickerDialog::row(const QString &iso) const
{
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].iso == iso) {
            return tiles_[i];
        }
    }
    return nullptr;
}

void CountryPickerDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    search_->setFocus(Qt::PopupFocusReason);
}

// Not a coroutine itself: the dialog is built before this returns and keeps rows made from
// `countries`, not the JSON.
QCoro::Task<std::optional<QString>> pickCountry(QWidget *parent, Json countries, QString selectedIso)
{
    return dialogAnswer(new CountryPickerDialog(countries, selectedIso, AppLocalizations::current(), parent));
}

} // namespace corvane
