/*
 * Runs the label actions for one product against the sale service. prepareLabel loads the template
 * and data first, and then the label is printed, previewed or opened in the designer through
 * m_runner, which by default runs the window modally with exec.
 */
#include "designer/LabelDesk.h"
#include "base/StationSettings.h"

#include "base/Messages.h"
#include "base/uGlobal.h"
#include "designer/LabelDesigner.h"
#include "designer/LabelPreview.h"
#include "sale/SaleService.h"

#include <QDialog>

using namespace Qt::StringLiterals;

LabelDesk::LabelDesk(SaleService& sale) : m_sale(sale), m_runner([](QDialog& d) { d.exec(); }) {}

void LabelDesk::setDialogRunner(DialogRunner runner) {
    // A null runner falls back to the modal default, so m_runner is never empty.
    m_runner = runner ? std::move(runner) : DialogRunner([](QDialog& d) { d.exec(); });
}

void LabelDesk::pFrPrintForYbz(const QString& pWay, const QString& proId, const QString& proNum,
                               const QString& proPrice) {
    // Without a printer every way returns here, design included; designLabel is the path that
    // designs without one.
    if (!settings().hasPrinter())
        return;
    if (!m_sale.prepareLabel(proId, proNum, proPrice))
        return;

    // Trimmed and lowercased, so " Print " counts as print; any other text leaves only the
    // prepared label.
    const QString way = pWay.trimmed().toLower();
    // Master bands bound to several data sets of other names: whichever row went where, the
    // label would be blank or wrong. The designer shows why.
    if ((way == u"print" || way == u"show") && m_sale.bindingAmbiguous()) {
        fShowMsg(0, u"打印格式的数据集无法对应，未打印"_s);
        return;
    }
    if (way == u"print") {
        if (const QString failure = m_sale.printPreparedLabel(); !failure.isEmpty())
            fShowMsg(0, failure);
    } else if (way == u"show") {
        LabelPreview preview(*m_sale.frReport(), m_sale.context(), m_dialogParent);
        m_runner(preview);
    } else if (way == u"design") {
        // Design skips the ambiguity check, so the designer's notes can show why the binding
        // fails.
        runDesigner(proId, proPrice);
    }
}

void LabelDesk::designLabel(const QString& templateName, const QString& proId, const QString& proNum,
                            const QString& proPrice) {
    if (m_sale.prepareLabel(proId, proNum, proPrice, templateName))
        runDesigner(proId, proPrice);
}

void LabelDesk::runDesigner(const QString& proId, const QString& proPrice) {
    LabelDesigner designer(*m_sale.frReport(), m_sale.context(), m_sale.templatePath(), m_dialogParent);
    const Fixed typed = Fixed::fromText(proPrice);
    // A typed price above Fixed() is used; otherwise the data row's sale_price feeds the save
    // check.
    const Fixed price = typed > Fixed() ? typed : Fixed::fromText(m_sale.cdsFrData.text(u"sale_price"_s));
    const QString unit =
        m_sale.cdsFrData.rows.isEmpty() ? QString() : m_sale.cdsFrData.text(u"pro_unit"_s).trimmed();
    SaleService& sale = m_sale;
    // sale is captured by reference, and the designer is destroyed at the end of this function, so
    // the check never outlives it.
    designer.setSaveCheck([&sale, proId, unit, price](const LabelTemplate& t) {
        return sale.faultOfTemplate(t, proId, unit, price);
    });
    m_runner(designer);
    m_sale.forgetTemplate(); // whatever was saved is read afresh next time
}
