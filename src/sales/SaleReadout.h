#pragma once

#include "base/Fixed.h"
#include "base/WeightDisplay.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// The sales screen's readout: weight, unit price and amount in their panel (pnlRightCenter), with
// the keys beneath that act on them, 置零, the tare 去皮 and the price-change mode 改价 (pnlBtn). The weight
// comes whole from the weighing code, so the mass is never read back from the text shown.
class SaleReadout : public QWidget {
    Q_OBJECT
public:
    explicit SaleReadout(QWidget* parent = nullptr);

    // Writes the caption's state word (an empty one leaves it) and the weight text; a text that
    // differs from the one shown takes the reading's mass and emits weightChanged.
    void showReading(const WeightReading& reading);
    // The price of a product per its unit; the readout shows it per the unit it shows.
    void setPrice(Fixed price, const QString& unit = QStringLiteral("kg"));
    // Key heights for the layout, and the units as KG_TO_G says now.
    void applyLayout(bool wide);

    // The mass on the pan in kilograms and the unit price per kilogram, whatever is shown (市斤
    // with KG_TO_G).
    Fixed weightKg() const { return m_weightKg; }
    Fixed priceKg() const { return m_priceKg; }
    QString weightText() const;
    QString priceText() const;
    bool priceChangeMode() const;
    ShownFigures shownFigures() const;

Q_SIGNALS:
    // Something the readout shows changed (state word, weight, price or amount); emitted before
    // the call that changed it returns, so a mirror never lags behind.
    void figuresShown();
    // The weight shown changed; weightKg() is the new mass.
    void weightChanged();
    void zeroRequested();
    void tareRequested();

private:
    void setStateWord(const QString& stateWord);
    void showTare();
    void edtPriceChangeTracking();
    void showAmount();

    Fixed m_weightKg;
    Fixed m_tareKg;
    Fixed m_priceKg;
    QString m_priceShown;                       // what setPrice wrote into edtPrice
    QString m_priceUnit = QStringLiteral("kg"); // the unit m_priceKg is per

    QWidget* m_pnlRightCenter = nullptr;
    QLabel* m_lblWeightTitle = nullptr;
    QLineEdit* m_edtWeight = nullptr;
    QLabel* m_lblWeightUnit = nullptr;
    QLabel* m_lblTare = nullptr; // "皮重 0.150 kg" while a tare is taken off
    QLabel* m_lblPriceTitle = nullptr;
    QLineEdit* m_edtPrice = nullptr;
    QLabel* m_lblPriceUnit = nullptr;
    QLabel* m_lblMoneyTitle = nullptr;
    QLabel* m_lblMoney = nullptr;
    QLabel* m_lblMoneyUnit = nullptr;
    QWidget* m_pnlBtn = nullptr;
    QPushButton* m_btnZl = nullptr;
    QPushButton* m_btnQp = nullptr;
    QPushButton* m_btnGj = nullptr;
};
