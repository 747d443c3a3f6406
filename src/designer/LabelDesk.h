#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;
class SaleService;

// The label of a product outside a sale: printed as it stands, shown at its real size, or opened
// in the designer. The sale service composes it; the windows are this part's own.
class LabelDesk {
public:
    explicit LabelDesk(SaleService& sale);

    // pWay "print", "show" or "design" (letter case ignored); any other text prepares only.
    void pFrPrintForYbz(const QString& pWay, const QString& proId, const QString& proNum,
                        const QString& proPrice);

    // The designer on the template KAVRIX/打印格式/<templateName>.fr3 with the label of the product
    // as its sample, whatever label number the product has; it saves to that file. Needs no
    // printer: the shop may lay out its labels before one is set up.
    void designLabel(const QString& templateName, const QString& proId, const QString& proNum,
                     const QString& proPrice);

    // Parent of the preview and designer windows.
    void setDialogParent(QWidget* parent) { m_dialogParent = parent; }
    // How the preview and designer are shown; the default runs them modally. Tests drive them
    // through this instead.
    using DialogRunner = std::function<void(QDialog&)>;
    void setDialogRunner(DialogRunner runner);

    SaleService& sale() const { return m_sale; }

private:
    void runDesigner(const QString& proId, const QString& proPrice);

    SaleService& m_sale;
    QWidget* m_dialogParent = nullptr;
    DialogRunner m_runner;
};
