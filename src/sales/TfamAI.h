#pragma once

#include "base/Fixed.h"
#include "base/WeightDisplay.h"

#include <QWidget>

class ClassStrip;
class KeyGrid;
class LastLabelsStrip;
class ProductListView;
class QLabel;
class QListWidgetItem;
class QModelIndex;
class QResizeEvent;
class QShowEvent;
class QPushButton;
class QStackedWidget;
class SaleReadout;
class SearchPanel;
struct ProductEntry;
struct SaleRequest;

// The sales and recognition screen: fills the main window all day. It lays out its parts (the
// last labels, the readout, the search page), shows the proposals and the class lists, and turns
// a tap into a sale (or hands the product to the price editor while "改价" is pressed). The
// weighing code writes the reading here, recognition replies arrive through pFrmAiSelProShowPro.
class TfamAI : public QWidget, public WeightDisplay {
    Q_OBJECT
public:
    explicit TfamAI(QWidget* parent = nullptr);
    ~TfamAI() override;
    TfamAI(const TfamAI&) = delete;
    TfamAI& operator=(const TfamAI&) = delete;

    // Called by the main window right after the frame is first shown.
    void famAIInt();
    // The screen comes back after another screen covered it (back office, scale link): the
    // settings and the catalogue may have changed meanwhile, so both are read again.
    void backToFront();
    // Reads the last labels strip again from the sales journal.
    void fillLastLabels();
    // The trimmed "data3" text of a recognition reply.
    void pFrmAiSelProShowPro(const QString& jsonStr);

    // WeightDisplay
    void showReading(const WeightReading& reading) override;

    // Read by the back office's label-format button.
    QString firstSearchProductCode() const;
    // The first product of the search list, else of the class list shown; empty when both are.
    QString firstListedProductCode() const;
    QString weightText() const;
    QString priceText() const;
    // The readout's texts as the clerk reads them now.
    ShownFigures shownFigures() const;

    Fixed weightWdValue() const { return pvWeightWdValue; }
    // The mass on the pan in kilograms and the unit price per kilogram, whatever the screen shows
    // (市斤 with KG_TO_G).
    Fixed weightKg() const;
    Fixed priceKg() const;
    int searchMode() const { return m_searchMode; }
    bool priceChangeMode() const;
    bool isWideLayout() const { return m_wide; }
    // 预包装模式: on, the run's product is labelled by itself each time goods settle on the pan.
    bool prepackMode() const;
    void setPrepackMode(bool on);
    // The run's line as the clerk reads it ("已打印 N 张，合计 X.XX元").
    QString prepackLine() const;

Q_SIGNALS:
    // The readout changed what it shows (see SaleReadout::figuresShown).
    void figuresShown();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildUi();
    QWidget* buildLeft();
    QWidget* buildRight();
    // Sizes, columns and units for the window's width and the settings as they are now.
    void applyLayout();
    // The catalogue may have changed behind the screen (back office, a download): read it again.
    void reloadCatalogue();
    // The weight shown changed: the price editor follows, and new goods are recognised.
    void followWeight();

    // handlers
    void btnMoreClick();
    void btnSbClick();
    void btnZlClick();
    void lvSbProClickItem(const QModelIndex& index);
    void lvClsProClickItem(const QModelIndex& index);
    void lvSearchProClickItem(const QModelIndex& index);
    void productTapped(ProductListView* list, const QModelIndex& index);
    void btnSearchClick();
    void edtSrChangeTracking();
    void lsbBigClsClickItem(QListWidgetItem* item);
    void lvNumClickItem(const QString& caption);
    void btnQpClick();

    // Pre-packing: a tap in the mode makes the product the run's; every placement after an empty
    // pan is labelled once, by the same sale as a tap.
    void prepackTapped(const ProductEntry& entry, const SaleRequest& request);
    void followPrepack(const WeightReading& reading);
    void prepackLabel();
    void prepackSell(const SaleRequest& request);
    void showPrepackLine();

    void pFillClsList();
    void pFillProList(const QString& clsId, ProductListView* list);
    // The products of a strip entry in the class list: a class's, or 常用.
    void showClass(const QListWidgetItem* item);
    void showClassForNoProposal();
    void showSearchIcon();

    Fixed pvWeightWdValue;
    bool m_holdLists = false;   // after a label or a refusal: no list changes under the finger
    bool m_sbFromClass = false; // the proposal tiles hold a class's products (nothing proposed)
    bool m_shownBefore = false;
    int m_searchMode = 0;
    bool m_wide = false;

    struct PrepackRun {
        QString code, name;
        int labels = 0;
        Fixed total;
        bool armed = false;   // the pan was empty since the last label: the next placement is due
        bool pending = false; // a label is on its way (queued from a reading)
    };
    PrepackRun m_run;

    QWidget* m_pnlDimLeft = nullptr;
    QPushButton* m_btnMore = nullptr;
    QLabel* m_pnlTitle = nullptr;
    LastLabelsStrip* m_lastLabels = nullptr;
    QStackedWidget* m_pgPro = nullptr;
    QWidget* m_tbEmpty = nullptr;
    QWidget* m_tbSbResult = nullptr;
    ProductListView* m_lvSbPro = nullptr;
    QWidget* m_tbSearchResult = nullptr;
    ProductListView* m_lvSearchPro = nullptr;
    QWidget* m_pnlLeftBottom = nullptr;
    ClassStrip* m_lsbBigCls = nullptr;
    QPushButton* m_btnSearch = nullptr;
    QStackedWidget* m_pgMain = nullptr;
    QWidget* m_tbClsPro = nullptr;
    ProductListView* m_lvClsPro = nullptr;
    SearchPanel* m_search = nullptr;
    QWidget* m_pnlRight = nullptr;
    SaleReadout* m_readout = nullptr;
    QPushButton* m_btnSb = nullptr;
    KeyGrid* m_lvNum = nullptr;
    QPushButton* m_btnYbz = nullptr;
    QLabel* m_lblYbz = nullptr;
    QLabel* m_lblHint = nullptr;
};

// The one sales screen; empty until the main window shows it, cleared by its destructor.
extern TfamAI* famAI;
