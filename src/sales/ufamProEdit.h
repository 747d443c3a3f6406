#pragma once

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

    // The sales screen's hand-over, in its order: product code (the name label's hint) and name,
    // then its price, weight and amount texts.
    void pTakeOver(const QString& proId, const QString& proName, const QString& price, const QString& weight,
                   const QString& money);
    // Focus on the price with all of it selected, so the first key replaces it.
    void famProEditInt();

    QString productCode() const; // hint of lblProName

private:
    void lvNumClickItem(const QString& caption);
    void edtPriceChangeTracking();
    void btnBackClick();
    static void pTypeInto(QLineEdit* edit, const QString& key);

    QWidget* pnlBg = nullptr;
    QWidget* pnlCenter = nullptr;
    QLabel* lblProNameTitle = nullptr;
    QLabel* lblProName = nullptr;
    QLabel* lblPriceTitle = nullptr;
    QLineEdit* edtPrice = nullptr;
    QLabel* lblPriceUnit = nullptr;
    QLabel* lblWeightTitle = nullptr;
    QLineEdit* edtWeight = nullptr;
    QLabel* lblWeightUnit = nullptr;
    QLabel* lblMoneyTitle = nullptr;
    QLabel* lblMoney = nullptr;
    QLabel* lblMoneyUnit = nullptr;
    KeyGrid* lvNum = nullptr;
    QPushButton* btnBack = nullptr;
};

// The one editor frame; empty until first shown, cleared by its destructor.
extern TfamProEdit* famProEdit;
