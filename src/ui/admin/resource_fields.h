#pragma once

// The form controls of the generic resource form beyond plain inputs: the drop-down of a
// related resource's records, the chips of a multiselect field, the rows of a repeater, the
// small language tag in front of a language input, and the Active/Inactive chip of list rows.
// Each control gets its field, its value and reports every change by a signal; it never
// touches the form's state itself. Their texts are put into words once, when built.

#include "core/provider.h"
#include "data/admin/resource_def.h"
#include "data/remote/api_client.h"
#include "ui/widgets/focus_keeper.h"

#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;

// A field's caption above its control; a required field's ends in the red "*" that every
// required field of a form shows.
QLabel *resourceFieldCaption(const QString &text, QWidget *parent, bool required);

// A box 40 wide with a language tag ("ع", "EN") centred, always written left to right.
QLabel *languageTag(const QString &tag, QWidget *parent);

// The records of the related resource's first page in a drop-down. A stored choice that the
// page does not list is offered as one extra item named `storedLabel`, so it stays chosen.
// While loading it shows a thin progress bar, on failure "Could not load options" (no choice,
// never blocking a save).
class RelationField : public QWidget {
    Q_OBJECT
public:
    RelationField(ProviderContainer &container, FieldDef field, std::optional<QString> choice, QString storedLabel,
                  QWidget *parent = nullptr);

    // The message that blocks a save, or empty: a required field loaded without a choice.
    QString validate();
    std::optional<QString> choice() const { return choice_; }
    QComboBox *comboBox() const { return combo_; }

signals:
    void changed(const QString &id);

private:
    void render(const AsyncValue<Page> &page);

    FieldDef field_;
    std::optional<QString> choice_;
    QString storedLabel_;
    QString lang_; // the language the choices are named in
    QString requiredText_;
    QString failedText_;
    bool loaded_ = false;
    QComboBox *combo_;
    QWidget *progress_;
    QLabel *failed_;
    QLabel *message_;
};

// One chip per option; a tap adds the option's value at the end of the chosen values or
// removes its first occurrence.
class MultiSelectField : public QWidget {
    Q_OBJECT
public:
    MultiSelectField(const AppLocalizations &l10n, FieldDef field, QStringList chosen, QWidget *parent = nullptr);
    const QStringList &chosen() const { return chosen_; }

signals:
    void changed(const QStringList &chosen);

private:
    FieldDef field_;
    QStringList chosen_;
};

// The rows of a repeater field, one card per row with a cell per subfield and a remove button,
// and "Add" for a new empty row. It works on its own copy of the rows given when built and
// reports the cleaned rows (normalisedRepeaterRows) after every change.
class RepeaterField : public QWidget {
    Q_OBJECT
public:
    RepeaterField(ProviderContainer &container, FieldDef field, std::vector<Json> rows, QWidget *parent = nullptr);

signals:
    void changed(const std::vector<Json> &rows);

private:
    void renderRows();
    void emitRows();
    QWidget *cell(const FieldDef &sub, int row, QWidget *parent);

    ProviderContainer &container_;
    FieldDef field_;
    std::vector<Json> rows_;
    QVBoxLayout *rowsLayout_;
    QWidget *addButton_;
    FocusKeeper keeper_;
};

} // namespace corvane
