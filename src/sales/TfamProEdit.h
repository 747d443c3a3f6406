#pragma once

#include "base/Fixed.h"

#include <QWidget>

class KeyGrid;
class QLabel;
class QLineEdit;
class QPushButton;

// The price and quantity editor: the clerk changes the unit price and the weight of one product
// on a large keypad, then prints. It never writes back to the sales screen or the catalogue.
class TfamProEdit : public QWidget {
    Q_OBJECT
public:
    explicit TfamProEdit(QWidget* parent = nullptr);
    ~TfamProEdit() override;
    TfamProEdit(const TfamProEdit&) = delete;
    TfamProEdit& operator=(const TfamProEdit&) = delete;

    // The sales screen's hand-over: the tapped product's code (the name label's hint), name, own
    // sale price (per kilogram or per piece), unit, and the scale's reading in kilograms.
    void takeOver(const QString& proId, const QString& proName, Fixed priceKg, Fixed weightKg,
                  const QString& unit);
    // Focus on the first field the clerk may change, all of it selected, so the first key replaces it.
    void famProEditInt();
    // A new reading while the editor is open: followed until the clerk types a weight.
    void followScale(Fixed weightKg);

    QString productCode() const; // hint of lblProName
    bool weighed() const { return m_weighed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The reading less the product's tare, never below zero.
    Fixed netOf(Fixed readingKg) const;
    void lvNumClickItem(const QString& caption);
    void edtPriceChangeTracking();
    void btnBackClick();
    void printLabel();
    void showAmount();
    static void typeInto(QLineEdit* edit, const QString& key);

    Fixed m_priceKg;
    Fixed m_weightKg;
    QString m_priceShown;  // the price text as handed over; another text was typed
    QString m_weightShown; // the weight text as last set by the scale
    QString m_unit;        // the product's unit
    bool m_weighed = true;
    bool m_priceForbidden = false; // the product forbids a price by hand (timed markdown 01)
    Fixed m_tareKg;                // the product's own tare: the editor shows the net weight

    QWidget* m_pnlBg = nullptr;
    QWidget* m_pnlCenter = nullptr;
    QLabel* m_lblProNameTitle = nullptr;
    QLabel* m_lblProName = nullptr;
    QLabel* m_lblPriceTitle = nullptr;
    QLineEdit* m_edtPrice = nullptr;
    QLabel* m_lblPriceUnit = nullptr;
    QLabel* m_lblWeightTitle = nullptr;
    QLineEdit* m_edtWeight = nullptr;
    QLabel* m_lblWeightUnit = nullptr;
    QLabel* m_lblMoneyTitle = nullptr;
    QLabel* m_lblMoney = nullptr;
    QLabel* m_lblMoneyUnit = nullptr;
    KeyGrid* m_lvNum = nullptr;
    QPushButton* m_btnBack = nullptr;
};

// The one editor frame; empty until first shown, cleared by its destructor.
extern TfamProEdit* famProEdit;
