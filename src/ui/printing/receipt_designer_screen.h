#pragma once

// "Receipt design": the options of the printed bill and of the kitchen tickets beside a live
// preview of a sample bill or kitchen ticket. Every change is published and saved the moment it
// is made (there is nothing to save or confirm on leaving); a test print sends the previewed
// sample to the till's printers of the matching role.
//
// The controls take no change until the design file and the notes have been read once (they are
// disabled meanwhile), so an early tap can never write the defaults over the stored design, and
// each change is written in the order it was made.

#include "core/json.h"
#include "data/printing/printer_config.h"

#include <QImage>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class BusySpinner;
class ProviderContainer;

// The sample order of the bill preview in `language` ("ar" or English), named after the branch,
// else the application, else "Acme Diner".
Json sampleReceiptOrder(const QString &language, const QString &appName, const std::optional<Json> &branchDetail);
// The sample lines of the kitchen ticket preview, and the other station's line.
std::vector<Json> sampleKitchenItems(const QString &language);
std::vector<Json> sampleOtherKitchenItems(const QString &language);

// What the designer previews and test-prints.
struct DesignPreviewInput {
    ReceiptDesign design;
    QString language;
    bool kitchen = false;
    QString appName;
    std::optional<Json> branchDetail;
};
// The preview document at `widthDots`, as PDF bytes.
QCoro::Task<QByteArray> buildDesignPreview(DesignPreviewInput input, int widthDots);

// The pages of a PDF shown one under the other, scaled to the pane's width (at most their own).
class PdfPagesView : public QWidget {
    Q_OBJECT
public:
    explicit PdfPagesView(QWidget *parent = nullptr);
    void setPages(std::vector<QImage> pages);
    const std::vector<QImage> &pages() const { return pages_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // After the first paint of a new set of pages.
    void painted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<QImage> pages_;
    bool fresh_ = false;
};

class ReceiptDesignerScreen : public QWidget {
    Q_OBJECT
public:
    ReceiptDesignerScreen(ProviderContainer &container, QWidget *parent = nullptr);

    // The controls take changes (the design and the notes have been read).
    bool isReady() const { return ready_; }
    bool previewsKitchen() const { return previewKitchen_; }
    void setPreviewKitchen(bool kitchen);
    // The key of the shown preview: the design's JSON text, the language and the document.
    QString previewKey() const { return shownKey_; }
    QCoro::Task<> testPrint();

signals:
    // A preview for the current key has been painted.
    void previewPainted();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void render();
    void patch(const ReceiptDesign &design);
    void refreshPreview();
    QCoro::Task<> loadBusinessInfo();
    QCoro::Task<> rebuildPreview(QString key, DesignPreviewInput input);
    QString previewLanguage() const;

    ProviderContainer &container_;
    bool previewKitchen_ = false;
    bool ready_ = false;
    bool loadStarted_ = false;
    std::optional<Json> branchDetail_;
    QString appName_;
    QString shownKey_;
    QString pendingKey_;
    quint64 generation_ = 0;

    QWidget *settings_;
    QVBoxLayout *settingsLayout_;
    QLineEdit *header_;
    QLineEdit *footer_;
    std::vector<std::function<void(const ReceiptDesign &, const AppLocalizations &)>> renderers_;
    QWidget *segments_;
    PdfPagesView *preview_;
    BusySpinner *building_;
};

} // namespace corvane
