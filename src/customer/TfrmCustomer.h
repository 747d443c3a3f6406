#pragma once

#include "base/WeightDisplay.h"

#include <QImage>
#include <QWidget>

class QLabel;
class QResizeEvent;
class QStackedWidget;
class QTimer;

// The customer's display: a second window, full screen on a screen of its own, that shows the
// customer what the clerk's readout shows (weight, unit price, amount), the product and amount of
// the label just printed, and the shop's name and greeting while nothing happens. It only shows:
// the main window hands it the readout's figures and each printed label.
class TfrmCustomer : public QWidget {
    Q_OBJECT
public:
    explicit TfrmCustomer(QWidget* parent = nullptr);

    // The screen the display goes on, from CUSTOMER_SCREEN, the number of screens and the index of
    // the main window's screen; -1: no display ("N", a number beyond the screens, or one screen
    // and no number).
    static int screenIndex(const QString& setting, int screenCount, int mainScreen);

    // The readout's figures, as the clerk's screen shows them now.
    void showFigures(const ShownFigures& figures);
    // A label was printed: its product and amount stay in front for saleShowMs.
    void showSale(const QString& name, const QString& amount, const QImage& picture);

    // How long a label stays in front, and how long an empty pan waits before the greeting.
    void setTimings(int saleShowMs, int idleAfterMs);

    enum class Page { Figures, Sale, Idle };
    Page page() const;
    // The texts shown now (tests and the benchmark read them without knowing the widgets).
    ShownFigures figures() const { return m_figures; }
    QString saleName() const;
    QString saleAmount() const;
    QString idleText() const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QWidget* buildFigures();
    QWidget* buildSale();
    QWidget* buildIdle();
    void showPicture();
    // Back from a label: the figures, and the greeting once the pan has stayed empty.
    void saleEnded();
    void idleDue();
    bool panEmpty() const;

    ShownFigures m_figures;
    QImage m_picture;
    int m_saleShowMs = 5000;
    int m_idleAfterMs = 20000;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_pgFigures = nullptr;
    QWidget* m_pgSale = nullptr;
    QWidget* m_pgIdle = nullptr;
    QLabel* m_lblWeightTitle = nullptr;
    QLabel* m_lblWeight = nullptr;
    QLabel* m_lblWeightUnit = nullptr;
    QLabel* m_lblPrice = nullptr;
    QLabel* m_lblPriceUnit = nullptr;
    QLabel* m_lblMoney = nullptr;
    QLabel* m_lblTare = nullptr;
    QLabel* m_lblSalePicture = nullptr;
    QLabel* m_lblSaleName = nullptr;
    QLabel* m_lblSaleMoney = nullptr;
    QLabel* m_lblShopName = nullptr;
    QLabel* m_lblShopText = nullptr;
    QTimer* m_saleTimer = nullptr;
    QTimer* m_idleTimer = nullptr;
};
