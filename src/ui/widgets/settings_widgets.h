#pragma once

// The controls every settings page is built from: a header with a tab bar, white cards with a
// title and help, labelled fields with help under them, switch rows, rows of fields that stack
// on narrow screens, a dimming wrapper for fields that do not apply, an image picker field, a
// masked text field and a save bar. They hold no data beyond what they are given (the masked
// field knows only whether it shows its text) and report every change through the callbacks or
// signals they are given. Texts given to them are already translated; the few words they add
// themselves come from the text table, in the language retranslate() last gave (the
// application's language until then).

#include "ui/l10n/app_localizations.h"

#include "ui/widgets/item_list_layout.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace corvane {

class BusySpinner;
class SwitchButton;

// One tab of a settings page: its key, its label (a text-table key) and its icon's name.
struct SettingsTab {
    QString key;
    QString label;
    QString icon;
};

// A horizontally scrolling row of tabs; the selected one is filled orange. A tap on any tab
// (the selected one too) calls onSelect with its key. Each tab is named "settingsTab_<key>".
class SettingsTabBar : public QScrollArea {
    Q_OBJECT
public:
    SettingsTabBar(std::vector<SettingsTab> tabs, QString selected, std::function<void(const QString &)> onSelect,
                   QWidget *parent = nullptr);

    void setSelected(const QString &key);
    const QString &selected() const { return selected_; }
    void retranslate(const AppLocalizations &l10n);

private:
    void restyle();

    AppLocalizations l10n_ = AppLocalizations::current();
    std::vector<SettingsTab> tabs_;
    std::vector<QPushButton *> buttons_;
    QString selected_;
};

// The page's head: a gear, the title and the subtitle, the tab bar under them and a divider.
class SettingsHeader : public QWidget {
    Q_OBJECT
public:
    SettingsHeader(const QString &title, const QString &subtitle, QWidget *tabBar, QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle);

private:
    QLabel *title_;
    QLabel *subtitle_;
};

// The label above a settings input.
QLabel *settingsFieldLabel(const QString &text, QWidget *parent);

// A white card: the icon (when given), the title and the help (when not empty), a divider, then
// the children one under the other.
class SettingsCard : public QFrame {
    Q_OBJECT
public:
    SettingsCard(const QString &title, const QString &help, const std::optional<QString> &icon, QWidget *parent = nullptr);
    void addChild(QWidget *child);
    QString title() const;

private:
    QLabel *title_;
    QVBoxLayout *children_;
};

// A labelled input: the label, the input, and the help under it when there is one.
class SettingsField : public QWidget {
    Q_OBJECT
public:
    SettingsField(const QString &label, const std::optional<QString> &help, QWidget *child, QWidget *parent = nullptr);
};

// A row with the label (and help) and a switch. The switch and a tap anywhere on the row ask
// for the other value through onChanged; the row shows what setValue() last gave.
class SettingsSwitchTile : public QWidget {
    Q_OBJECT
public:
    SettingsSwitchTile(const QString &label, const std::optional<QString> &help, bool value,
                       std::function<void(bool)> onChanged, QWidget *parent = nullptr);
    void setValue(bool value);
    bool value() const { return value_; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool value_;
    std::function<void(bool)> onChanged_;
    SwitchButton *switch_;
};

// Fields side by side, each an equal share of the width and `spacing` apart, aligned at the
// top; one under the other, stretched, below `stackBelow` pixels of width.
class SettingsRowLayout : public ItemListLayout {
public:
    SettingsRowLayout(int stackBelow, int spacing, QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    bool stacked(int width) const { return width < stackBelow_; }

private:
    int arrange(const QRect &rect, bool apply) const;

    int stackBelow_;
    int gap_;
};

class SettingsResponsiveRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStackBelow = 520;
    static constexpr int kSpacing = 14;

    explicit SettingsResponsiveRow(const std::vector<QWidget *> &children, QWidget *parent = nullptr,
                                   int stackBelow = kStackBelow, int spacing = kSpacing);
    bool isStacked() const;
};

// Shows its child at 45 % opacity while dimmed, fading in 150 ms; input still reaches it.
class SettingsDimmed : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDimmedOpacity = 0.45;
    static constexpr int kFadeMs = 150;

    SettingsDimmed(QWidget *child, bool dimmed, QWidget *parent = nullptr);
    void setDimmed(bool dimmed);
    bool dimmed() const { return dimmed_; }

private:
    bool dimmed_;
    QGraphicsOpacityEffect *effect_;
    QVariantAnimation *fade_;
};

// The bar under the page: "Unsaved changes" while dirty, "Discard changes" when offered, and
// "Save" (a ring in place of its icon while saving; disabled then).
class SettingsSaveBar : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSaveBar(QWidget *parent = nullptr);
    void setState(bool saving, bool dirty, bool discardOffered);
    void retranslate(const AppLocalizations &l10n);

signals:
    void saveRequested();
    void discardRequested();

private:
    QWidget *marker_;
    QLabel *markerText_;
    QPushButton *discard_;
    QPushButton *save_;
    BusySpinner *spinner_;
    bool saving_ = false;
};

// An image setting: a 76 x 76 preview (the image at previewUrl, a green check when an image is
// chosen but not shown, else an image icon), the choose/replace button and the help.
class SettingsImageField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreviewSize = 76;

    SettingsImageField(const QString &label, const std::optional<QString> &help, QWidget *parent = nullptr);
    void setState(const std::optional<QString> &previewUrl, bool hasImage, bool uploading);
    void retranslate(const AppLocalizations &l10n);

signals:
    void pickRequested();

private:
    void showPreview();
    void render();
    static QCoro::Task<> loadPreview(QPointer<SettingsImageField> self, QString url);

    QLabel *preview_;
    QPushButton *pick_;
    BusySpinner *spinner_;
    QLabel *selected_;
    std::optional<QString> previewUrl_;
    std::optional<QString> loadedUrl_;
    bool hasImage_ = false;
    bool uploading_ = false;
    AppLocalizations l10n_ = AppLocalizations::current();
};

// A labelled masked input (named `inputKey`) with an eye button that shows or hides the text.
class SettingsPasswordField : public QWidget {
    Q_OBJECT
public:
    SettingsPasswordField(const QString &inputKey, const QString &label, const std::optional<QString> &help,
                          const QString &value, std::function<void(const QString &)> onChanged, QWidget *parent = nullptr);
    void retranslate(const AppLocalizations &l10n);

private:
    void render();

    AppLocalizations l10n_ = AppLocalizations::current();
    QLineEdit *input_;
    QToolButton *toggle_;
    bool obscured_ = true;
};

} // namespace corvane
