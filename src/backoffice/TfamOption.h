#pragma once

#include "backoffice/ProductPictures.h"
#include "catalogue/ClassTree.h"

#include <QWidget>

class TfamSaleStat;
class ProductListModel;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The back office: a navigation column and four pages (functions, class tree, products,
// parameters). Created the first time the sales screen opens it and kept; famOptionInt runs at
// every opening.
class TfamOption : public QWidget {
    Q_OBJECT
public:
    explicit TfamOption(QWidget* parent = nullptr);
    ~TfamOption() override;

    void famOptionInt();

    // navigation
    void btnGdGnClick();
    void btnSpFlClick();
    void btnSpGlClick();
    void btnCsSzClick();
    void btnBackClick();

    // function page
    void btnCloseClick();
    void btnDyGsClick();
    void btnSpCcClick();
    void btnBackupClick();
    void btnRestoreClick();

    // class page (tree is tvCls or tvProCls)
    void pLoadClsTree(QTreeWidget* tree);
    void tvClsClickItem(QTreeWidgetItem* item);
    void btnAddClsClick();
    void btnAddSubClsClick();
    void btnEditClsNameClick();
    void btnDelClsClick(const QString& itemCode);

    // product page
    void pLoadProList();
    void tvProClsClickItem(QTreeWidgetItem* item);
    void lsbProClickItem(int row);
    void btnSearchClick();
    void btnAddProClick();
    void btnSaveProClick();
    void btnDelProClick(int row);
    void btnAddImgClick();
    void btnDelImgClick();
    void btnOpenImgClick();
    void btnCloudImgClick();
    // The cloud picker's hand-over: the picture as the picker shows it and its web address.
    void pSetCloudPicture(const QString& url, const QImage& image);

    // parameter page
    void btnSaveOptionClick();
    void btnSetPinClick();
    void btnClearPinClick();

    // What the page holds, for the picker and for tests.
    QString fSelClsCode() const { return m_selClsCode; }
    QString fImgSource() const { return m_imgSource; }
    const ProductPictures::Picture& fPicture() const { return m_picture; }
    ProductListModel* productModel() const { return m_proModel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildNav();
    QWidget* buildFunctionPage();
    QWidget* buildClassPage();
    QWidget* buildProductPage();
    QWidget* buildOptionPage();
    void pShowPage(QWidget* page, QPushButton* navButton);
    void pApplyClassOutcome(const ClassTree::Outcome& out);
    void pShowPicture();
    void pClearPicture();
    void pShowUnit(const QString& unit);
    void pReloadProListAt(const QString& code);
    void pDeleteProduct(const QString& code);
    QWidget* hostWindow();
    void pDisarm();
    void pShowPinState();

    QStackedWidget* m_pgMain = nullptr;
    QWidget* m_functionsPage = nullptr;
    QWidget* m_classesPage = nullptr;
    QWidget* m_productsPage = nullptr;
    QWidget* m_settingsPage = nullptr;
    QButtonGroup* m_navGroup = nullptr;
    QPushButton* m_functionsNav = nullptr;
    QPushButton* m_classesNav = nullptr;
    QPushButton* m_productsNav = nullptr;
    QPushButton* m_settingsNav = nullptr;
    QPushButton* m_salesStatsNav = nullptr; // 销售统计
    TfamSaleStat* m_salesStatsPage = nullptr;

    // class page
    QTreeWidget* m_tvCls = nullptr;
    QLineEdit* m_edtSelCls = nullptr;
    QLineEdit* m_edtClsName = nullptr;
    QLineEdit* m_edtClsAscDesc = nullptr;
    QString m_selClsCode;

    // product page
    QTreeWidget* m_tvProCls = nullptr;
    QListView* m_lsbPro = nullptr;
    ProductListModel* m_proModel = nullptr;
    QLineEdit* m_edtSearch = nullptr;
    QLineEdit* m_edtProId = nullptr;
    QLineEdit* m_edtProName = nullptr;
    QLineEdit* m_edtProSalePrice = nullptr;
    QComboBox* m_edtProCls = nullptr;
    QLineEdit* m_edtProAscDesc = nullptr;
    QComboBox* m_edtProUnit = nullptr;
    QLabel* m_imgPro = nullptr;
    QPushButton* m_btnAddImg = nullptr;
    ProductPictures::Picture m_picture;
    QString m_imgSource; // empty, a file in the picture folder, or a web address

    // parameter page
    QComboBox* m_cbbYbzPrintName = nullptr;
    QLineEdit* m_edtShowProCol = nullptr;
    QLineEdit* m_edtBarcodePrefix = nullptr;
    QComboBox* m_cbbSaleName = nullptr;
    QComboBox* m_cbbSalePort = nullptr;
    QCheckBox* m_chkKgToJin = nullptr;
    QCheckBox* m_chkEditPriceYn = nullptr;
    QCheckBox* m_chkEditNumYn = nullptr;
    QCheckBox* m_chkAI = nullptr;
    QCheckBox* m_chkAutoStart = nullptr;
    QLabel* m_lblPinState = nullptr;

    // function page: "关闭系统" and "恢复数据" act on a second tap
    QPushButton* m_btnClose = nullptr;
    QPushButton* m_btnRestore = nullptr;
    QLabel* m_lblBackupHint = nullptr;
    QString m_restoreArchive; // checked and waiting for "确认恢复"
    bool m_closeArmed = false;
};

extern TfamOption* famOption;
