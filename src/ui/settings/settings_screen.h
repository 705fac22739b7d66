#pragma once

// The back office's settings: six sections of the tenant's settings (general, application,
// currency, kitchen, logo, mail), one at a time, each loaded from the cloud as a flat map of keys
// to values with its option lists ("meta"), laid out in fixed cards per tab (keys no card names
// go into "Other settings"), each key edited by the control its name and value call for. Every
// edit goes at once into the section held here; Save sends the whole section back and refreshes
// the application settings, the register's menu and its cart; Discard loads it again.
//
// Loads are numbered: only the answer of the latest one is shown (an earlier tab's late answer
// is dropped, so Save always writes the tab shown). An image upload that ends after the tab or
// the load changed is dropped too. Inputs are named by their input key ("text_", tab, "_", load
// count, "_", key; "color_", "drop_", "tr_", "secret_" alike), made anew after every load.
//
// While its save is out the screen says so under the cards: from the moment it goes until the
// cloud answers (the tabs wait meanwhile), then while it is checked (the tabs may be used). A
// section left while its save is out is kept as it stood, typing included: coming back shows it
// as left (unsaved until the cloud shows it), never the section as it was before the save. So
// does a section whose save, sent from a settings screen left meanwhile, is still out in the
// book of writes: opened again, it shows what that save sent, unsaved, until the cloud shows it
// (read again once the save ends); when its window ends unseen the screen says it may have been
// recorded, and what was sent stays, unsaved.
//
// A save of the section shown seen landed later (recordLandedProvider, "settings/<tab>": a save
// left open, from this screen or one left meanwhile) makes the screen read the section again:
// untouched, it shows the section as it is now; edited, it keeps what was typed, says the
// section changed in the cloud and asks before its Save replaces it. An older save of a section
// that landed after a later one is told over the screen, which offers to save the later values
// again (askWhenOlderSaveLands).

#include "core/json.h"
#include "ui/settings/settings_values.h"
#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/settings_widgets.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <set>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class ProviderContainer;
struct OpenWrites;

// The six tabs in their order.
const std::vector<SettingsTab> &settingsTabs();

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(ProviderContainer &container, QWidget *parent = nullptr);

private:
    // True while the section differs from the one last loaded or saved.
    bool dirty() const;
    // Whether this screen's own save of the tab shown is out.
    bool saving() const { return savingTabs_.contains(tab_); }
    // Whether that save still waits for the cloud's answer (not yet checked): the tabs wait too.
    bool awaitingAnswer() const { return saving() && !checkingTabs_.contains(tab_); }
    // This screen's save of `tab` has ended, however.
    void saveEnded(const QString &tab)
    {
        savingTabs_.erase(tab);
        checkingTabs_.erase(tab);
    }
    // Whether a save of `tab` (this screen's, or one sent from a screen left meanwhile) is out or
    // left open unseen.
    bool saveOut(const QString &tab) const;

    // --- the screen (settings_screen.cpp) ---
    void startLoad();
    void select(const QString &key);
    void retranslate(const AppLocalizations &l10n);
    void showBody();
    void rebuildCards();
    std::vector<QWidget *> cards(QWidget *parent);
    QWidget *fieldWidget(const QString &key);
    // After every change of the state: what follows the section (switches, dimming, swatches,
    // multi-select boxes, image fields) and the save bar.
    void stateChanged();
    void setValue(const QString &key, Json value);
    const Json &valueOf(const QString &key) const;
    QString inputKey(const char *kind, const QString &key) const;

    // --- the field editors (settings_fields.cpp) ---
    QWidget *field(const QString &key, const Json &value);
    QWidget *textField(const QString &key, const QString &label, const std::optional<QString> &help, const Json &value,
                       bool multiline, bool number);
    QWidget *colorField(const QString &key, const QString &label, const std::optional<QString> &help, const Json &value);
    QWidget *translatableField(const QString &key, const QString &label, const std::optional<QString> &help,
                               const Json &value);
    QWidget *dropdownField(const QString &key, const QString &label, const std::optional<QString> &help,
                           const Json &value, const QString &listName);
    QWidget *multiField(const QString &key, const QString &label, const std::optional<QString> &help, const Json &value);
    QWidget *imageField(const QString &key, const QString &label, const std::optional<QString> &help);
    static QCoro::Task<> openMultiSelect(QPointer<SettingsScreen> self, QString key, QString label,
                                         std::vector<SettingsOption> options, std::vector<QString> chosen);
    static QCoro::Task<> pickImage(QPointer<SettingsScreen> self, QString key);

    static QCoro::Task<> runLoad(QPointer<SettingsScreen> self);
    // Shows the section kept for the tab shown when it was left with its save out.
    void showKept();
    // A save of the section shown was seen landed: it is read again and the screen follows it.
    void sectionLanded();
    // The book of writes changed: a save of the section shown, sent from a screen left since,
    // that ended is followed (read again, or told when its outcome stays unknown).
    void bookChanged(const OpenWrites &before, const OpenWrites &now);
    static QCoro::Task<> readLandedSection(QPointer<SettingsScreen> self);
    // Asks first, then saves over a section that changed in the cloud since it was read.
    static QCoro::Task<> runSaveOverChanged(QPointer<SettingsScreen> self);
    static QCoro::Task<> runSave(QPointer<SettingsScreen> self, bool again = false);
    static QCoro::Task<> runConfirmDiscard(QPointer<SettingsScreen> self);
    // Saves `values`, the later save of `tab` an older one landed over, through the book again.
    static QCoro::Task<> saveSectionAgain(QPointer<SettingsScreen> self, QString tab, Json values);

    ProviderContainer &container_;
    AppLocalizations l10n_;

    // State of the section shown.
    QString tab_ = QStringLiteral("general");
    bool loading_ = true;
    // The tabs with this screen's own save out, and those of them whose save is being checked
    // (its answer lost).
    std::set<QString> savingTabs_;
    std::set<QString> checkingTabs_;
    bool uploading_ = false;
    std::optional<QString> error_;
    Json settings_ = Json::object();
    Json meta_ = Json::object();
    std::optional<QString> snapshot_;
    int loadCount_ = 0;
    // The number of the latest load; an answer of any other is dropped.
    quint64 loadTicket_ = 0;
    quint64 nextTicket_ = 0;
    // A section left while its save was out, as it stood (see showKept).
    struct KeptSection {
        Json settings;
        Json meta;
        std::optional<QString> snapshot;
        quint64 ticket = 0;
        bool changedUnder = false;
    };
    std::map<QString, KeptSection> kept_;
    // By tab: what a save sent from a screen left since holds (JSON text), when the section was
    // shown with it: that save landing is no change made elsewhere.
    std::map<QString, QString> sentBefore_;
    // The tab whose section the cards last showed.
    QString loadedTab_;
    // The section is read again after a landing: no save goes meanwhile.
    bool following_ = false;
    // The section changed in the cloud while it was edited here: Save asks first.
    bool changedUnder_ = false;

    SettingsTabBar *tabBar_;
    SettingsHeader *header_;
    QStackedWidget *body_;
    QWidget *loadingPane_;
    QWidget *errorPane_;
    QLabel *errorText_;
    QWidget *cardsPane_;
    QWidget *cardsHolder_ = nullptr;
    QLabel *changed_;
    QLabel *saveStatus_;
    QVBoxLayout *cardsLayout_ = nullptr;
    SettingsSaveBar *saveBar_;
    // The keyboard on Save or Discard while the bar is busy or hidden comes back to the bar.
    FocusKeeper keeper_;
    // Each follows the section after a change of state (see stateChanged).
    std::vector<std::function<void()>> followers_;
};

} // namespace corvane
