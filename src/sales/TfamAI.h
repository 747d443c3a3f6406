#pragma once

#include "base/Fixed.h"
#include "base/WeightDisplay.h"

#include <QWidget>

class KeyGrid;
class ProductListView;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QModelIndex;
class QResizeEvent;
class QShowEvent;
class QPushButton;
class QStackedWidget;

// The sales and recognition screen: fills the main window all day. The weighing code writes the
// weight here, recognition replies arrive through pFrmAiSelProShowPro, and a tapped product is
// printed (or handed to the price editor while "改价" is pressed).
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
    void pBackToFront();
    // Reads the last labels strip again from the sales journal.
    void pFillLastLabels();
    // The trimmed "data3" text of a recognition reply.
    void pFrmAiSelProShowPro(const QString& jsonStr);

    // WeightDisplay
    void setWeightTitle(const QString& stateWord) override;
    void setWeightText(const QString& weight) override;

    // Read by the back office's label-format button.
    QString firstSearchProductCode() const;
    // The first product of the search list, else of the class list shown; empty when both are.
    QString firstListedProductCode() const;
    QString weightText() const;
    QString priceText() const;

    Fixed weightWdValue() const { return pvWeightWdValue; }
    // The mass on the pan in kilograms and the unit price per kilogram, whatever the screen shows
    // (市斤 with KG_TO_G).
    Fixed weightKg() const { return m_weightKg; }
    Fixed priceKg() const { return m_priceKg; }
    int searchMode() const { return m_searchMode; }
    bool priceChangeMode() const;
    bool isWideLayout() const { return m_wide; }

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildUi();
    // Sizes, columns and units for the window's width and the settings as they are now.
    void pApplyLayout();
    // The catalogue may have changed behind the screen (back office, a download): read it again.
    void pReloadCatalogue();
    void pShowAmount();
    // The price of a product per its unit; the screen shows it per the unit it shows.
    void setPrice(Fixed price, const QString& unit = QStringLiteral("kg"));
    QWidget* buildLeft();
    QWidget* buildRight();

    // handlers
    void btnGjClick();
    void btnMoreClick();
    void btnSbClick();
    void btnZlClick();
    void edtPriceChangeTracking();
    void edtWeightChangeTracking();
    void lvSbProClickItem(const QModelIndex& index);
    void lvClsProClickItem(const QModelIndex& index);
    void lvSearchProClickItem(const QModelIndex& index);
    void pProductTapped(ProductListView* list, const QModelIndex& index);
    void btnSearchClick();
    void edtSrChangeTracking();
    void imgTgClick();
    void lsbBigClsClickItem(QListWidgetItem* item);
    void lvKeyClickItem(const QString& caption);
    void lvNumClickItem(const QString& caption);

    void pFillClsList();
    void lvLastLabelsClickItem(QListWidgetItem* item);
    void btnReprintClick();
    void btnVoidClick();
    void pHideLabelActions();
    void pFillProList(const QString& clsId, ProductListView* list);
    void pShowClassForNoProposal();
    void pShowSearchIcon();

    Fixed pvWeightWdValue;
    Fixed m_weightKg;
    Fixed m_priceKg;
    QString m_priceShown;                       // what setPrice wrote into edtPrice
    QString m_priceUnit = QStringLiteral("kg"); // the unit m_priceKg is per
    bool m_holdLists = false;   // after a label or a refusal: no list changes under the finger
    bool m_sbFromClass = false; // the proposal tiles hold a class's products (nothing proposed)
    bool m_shownBefore = false;
    int m_searchMode = 0;
    bool m_wide = false;

    QWidget* pnlDimLeft = nullptr;
    QPushButton* btnMore = nullptr;
    QLabel* pnlTitle = nullptr;
    QListWidget* lvLastLabels = nullptr; // the last five labels: name, weight, amount, time
    QWidget* pnlLabelActions = nullptr;  // offered for a tapped entry of lvLastLabels
    QLabel* lblLabelChosen = nullptr;
    QPushButton* btnReprint = nullptr;
    QPushButton* btnVoid = nullptr;
    QPushButton* btnActionsClose = nullptr;
    qint64 m_chosenLabel = 0;
    QStackedWidget* pgPro = nullptr;
    QWidget* tbEmpty = nullptr;
    QLabel* imgEmpty = nullptr;
    QLabel* lblEmpty = nullptr;
    QWidget* tbSbResult = nullptr;
    ProductListView* lvSbPro = nullptr;
    QWidget* tbSearchResult = nullptr;
    ProductListView* lvSearchPro = nullptr;
    QWidget* pnlLeftBottom = nullptr;
    QListWidget* lsbBigCls = nullptr;
    QPushButton* btnSearch = nullptr;
    QStackedWidget* pgMain = nullptr;
    QWidget* tbClsPro = nullptr;
    ProductListView* lvClsPro = nullptr;
    QWidget* tbKey = nullptr;
    QLineEdit* edtSr = nullptr;
    QPushButton* imgTg = nullptr;
    KeyGrid* lvKey = nullptr;
    QWidget* pnlRight = nullptr;
    QWidget* pnlRightCenter = nullptr;
    QLabel* lblMoneyTitle = nullptr;
    QLabel* lblMoney = nullptr;
    QLabel* lblMoneyUnit = nullptr;
    QLabel* lblPriceTitle = nullptr;
    QLineEdit* edtPrice = nullptr;
    QLabel* lblPriceUnit = nullptr;
    QLabel* lblWeightTitle = nullptr;
    QLineEdit* edtWeight = nullptr;
    QLabel* lblWeightUnit = nullptr;
    QPushButton* btnSb = nullptr;
    QLabel* lblHint = nullptr;
    QWidget* pnlBtn = nullptr;
    QPushButton* btnZl = nullptr;
    QPushButton* btnGj = nullptr;
    KeyGrid* lvNum = nullptr;
};

// The one sales screen; empty until the main window shows it, cleared by its destructor.
extern TfamAI* famAI;
