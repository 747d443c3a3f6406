#pragma once

#include "backoffice/ProductPictures.h"
#include "backoffice/ProductStore.h"
#include "catalogue/ClassTree.h"

#include <QWidget>

class BackOfficeClasses;
class ProductListModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The back office's products page (商品管理): the class tree, the searchable product list with a
// delete button on every row, and the editor of one product with its picture (a file of the
// picture folder, a chosen file, or a picture of the cloud picker) and, on a tab of its own, what
// a label scale keeps of it (item code, tare, shelf life, label number, markdowns, name lines).
class ProductsPage : public QWidget {
    Q_OBJECT
public:
    ProductsPage(BackOfficeClasses* classes, QWidget* parent = nullptr);

    // Reads the classes again and shows them; the first class is chosen and its products listed.
    void loadClassTree();
    // Lists the products of the chosen class that match the search text.
    void loadProductList();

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
    // Opens the label designer on the template of the typed label number, made from 预包装.fr3
    // first when the shop has none for it.
    void btnDesignLabelClick();
    // The cloud picker's hand-over: the picture as the picker shows it and its web address.
    void setCloudPicture(const QString& url, const QImage& image);

    // What the page holds, for the picker and for tests.
    QString pictureSource() const { return m_imgSource; }
    const ProductPictures::Picture& picture() const { return m_picture; }
    ProductListModel* productModel() const { return m_proModel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildEditor();
    QWidget* buildScaleFields();
    void showPluFields(const PluFields& fields);
    void showFavourite(const QString& code);
    void moveFavourite(int step);
    ProductStore::PluEdit pluEdit() const;
    void focusField(ProductStore::Field field, int period);
    void showClassChoices(const QList<ClassTree::ClassRow>& rows);
    void showPicture();
    void clearPicture();
    void showUnit(const QString& unit);
    void reloadListAt(const QString& code);
    void deleteProduct(const QString& code);

    BackOfficeClasses* m_classes;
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
    QTabWidget* m_pgProEdit = nullptr;
    QWidget* m_tbProBasic = nullptr;
    QCheckBox* m_chkProFav = nullptr;
    QLabel* m_lblProFav = nullptr;
    QPushButton* m_btnFavUp = nullptr;
    QPushButton* m_btnFavDown = nullptr;
    QString m_favCode; // the pinned product shown, whose place the arrows move
    QWidget* m_tbProScale = nullptr;
    // The label-scale fields.
    QLineEdit* m_edtProItemCode = nullptr;
    QLineEdit* m_edtProTare = nullptr;
    QLineEdit* m_edtProShelfDays = nullptr;
    QLineEdit* m_edtProLabelNo = nullptr;
    QComboBox* m_cbbProMarkdown = nullptr;
    std::array<QLineEdit*, 4> m_edtProPeriods{};
    QLineEdit* m_edtProName2 = nullptr;
    QLineEdit* m_edtProName3 = nullptr;
    QLabel* m_lblProScaleInfo = nullptr;
    QLabel* m_imgPro = nullptr;
    QPushButton* m_btnAddImg = nullptr;
    ProductPictures::Picture m_picture;
    QString m_imgSource; // empty, a file in the picture folder, or a web address
};
