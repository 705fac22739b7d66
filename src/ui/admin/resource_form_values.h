#pragma once

// The state of a generic resource form as plain values, and the rules that turn it into the
// request body: what each field starts with (from the record, else its default), how a number
// is read, how a translatable field is sent back, and how the rows of a repeater are cleaned.
// The form screen keeps one ResourceFormState and writes every change of its controls into it.

#include "data/admin/resource_def.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace corvane {

struct ResourceFormState {
    std::map<QString, QString> text;   // text and number fields, the English half of translatables
    std::map<QString, QString> textAr; // the Arabic half of translatables
    std::map<QString, Json> locales;   // each translatable's language map as read
    std::map<QString, bool> bools;
    std::map<QString, std::optional<QString>> choices; // select and relation fields
    std::map<QString, QStringList> multi;
    std::map<QString, std::vector<Json>> repeats;
    // Select and multi-select fields whose value was read in a shape other than their options'
    // (a map such as {"id": 2, "name": "Mass"}, or a value no option holds), with the choice they
    // started with: such a field is sent only once the user changed it, and then as its options
    // give it, so a save that changes nothing never rewrites it. (A relation is sent as its
    // record's id, the shape its choices give, whatever shape it was read in.)
    std::map<QString, std::optional<QString>> choicesAsRead;
    std::map<QString, QStringList> multiAsRead;
};

// How a value read for a select is shown when no option holds it: a map's name (or label),
// else the value, either shown in `lang` (localizedText).
QString resourceReadValueText(const Json &value, const QString &lang);

// The value of `field` in `record`: its reader's, else the record's under the key; none when
// neither gives one (null counts as none).
std::optional<Json> resourceFieldValue(const FieldDef &field, const Json &record);

// What every field of `def` starts with, create-only fields included.
ResourceFormState initialResourceFormState(const ResourceDef &def, const std::optional<Json> &record);

// The request body, fields in order, create-only fields left out when editing, dotted keys nested.
Json resourceFormPayload(const ResourceDef &def, const ResourceFormState &state, bool editing);

// A number field's text as sent: a whole number when it is one, else a finite decimal, else 0.
Json resourceNumberValue(const QString &text);

// A repeater's rows as the form holds them: for each row, each subfield's key with its value
// normalised (numbers and relation ids read from text where they read, translatables as
// language maps); keys that are not subfields are dropped.
std::vector<Json> normalisedRepeaterRows(const FieldDef &repeater, const std::vector<Json> &rows);

} // namespace corvane
