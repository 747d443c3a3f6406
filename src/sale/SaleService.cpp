#include "sale/SaleService.h"
#include "base/StationSettings.h"

#include "base/AppFolder.h"
#include "base/Messages.h"
#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "journal/SaleJournal.h"
#include "labels/LabelExpr.h"
#include "labels/LabelProof.h"
#include "labels/LabelRenderer.h"
#include "labels/ZintBarcode.h"
#include "printing/CupsJobs.h"
#include "printing/LabelJob.h"
#include "printing/PrintQueue.h"
#include "sale/SaleDecision.h"
#include "weighing/ScaleRules.h"
#include "weighing/ScaleWatch.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlField>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

SaleService::SaleService() : m_queue(std::make_unique<PrintQueue>()) {
    QObject::connect(m_queue.get(), &PrintQueue::finished, m_queue.get(),
                     [this](qint64 ticket, const PrintOutcome& outcome) { settle(ticket, outcome); });
}
SaleService::~SaleService() {
    // The queue's threads end first (a label on its way is finished by its worker), while
    // everything its answers would reach is still here.
    m_queue.reset();
}

SaleResult SaleService::sell(const SaleRequest& request) {
    Fixed kg = request.weightKg;
    Fixed tare;
    QString refusal;
    ScaleWatch* watch = ScaleWatch::instance();
    const bool fromScale = !request.typedWeight && settings().scale != ScaleModel::None;
    if (!fromScale) {
        // A weight typed by the clerk (or no scale at all): it only has to be something, and
        // within the scale's range.
        if (kg <= Fixed())
            refusal = WeightGuard::message(WeightGuard::Verdict::TooLight);
        else if (kg > watch->guard().rules().maxKg)
            refusal = WeightGuard::message(WeightGuard::Verdict::Overload);
    } else {
        // The scale's reading at this moment, not the text the screen last showed.
        refusal = WeightGuard::message(watch->check());
        kg = watch->guard().kg(); // net of the tare key's container
        tare = watch->tareKg();
    }
    const SaleResult result = printSale(request, kg, refusal, settings().jin, tare);
    // One label per weighing: the next weighed label wants the goods taken off or changed.
    if (result.printed && result.weighed && fromScale)
        watch->guard().markLabelled();
    return result;
}

QString SaleService::fSqliteDataToCds(const QString& sqlStr, LabelDataSet& cdsData) {
    QString result = u"fail"_s;
    Catalogue::Operation op; // the connection is released however this ends
    try {
        const QList<QSqlRecord> records = Catalogue::select(sqlStr);
        LabelDataSet temp;
        temp.userName = cdsData.userName;
        if (!records.isEmpty())
            for (int i = 0; i < records.first().count(); ++i)
                temp.fields.append(records.first().fieldName(i));
        for (const QSqlRecord& r : records) {
            QVariantList row;
            for (const QString& f : std::as_const(temp.fields))
                row.append(r.value(f));
            temp.rows.append(row);
        }
        cdsData = std::move(temp);
        result = QString::fromUtf16(kSucess);
    } catch (const CatalogueError& e) {
        result = e.message();
    } catch (const std::exception& e) {
        result = QString::fromUtf8(e.what());
    }
    return result;
}

namespace {
// The label's data set from the product's row: the columns of pro_info under their own names, in
// the table's order, as the templates read them. No row, no data.
LabelDataSet labelDataOf(const std::optional<ProductRow>& row, const QString& userName) {
    LabelDataSet set;
    set.userName = userName;
    if (row) {
        set.fields = {u"pro_id"_s,     u"pro_name"_s, u"pym"_s,      u"cls_id"_s,
                      u"sale_price"_s, u"pro_unit"_s, u"asc_desc"_s, u"chg_time"_s};
        set.rows.append({row->code, row->name, row->pym, row->classCode, row->salePriceText, row->unit,
                         row->order, row->changed});
    }
    return set;
}

// Reads the product for the label into row and the data set, with its label-scale fields when
// plu is given; the failure's message, or empty.
QString readLabelProduct(const QString& proId, std::optional<ProductRow>& row, LabelDataSet& set,
                         std::optional<PluFields>* plu = nullptr) {
    Catalogue::Operation op; // the connection is released however this ends
    try {
        row = Catalogue::product(proId);
        set = labelDataOf(row, set.userName);
        if (plu)
            *plu = row ? Catalogue::pluFields(row->code) : std::nullopt;
        return {};
    } catch (const CatalogueError& e) {
        return e.message().trimmed().isEmpty() ? u"fail"_s : e.message().trimmed();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what()).trimmed();
    }
}
} // namespace

bool SaleService::fGetFrPath(const QString& name, QString& text) {
    text = fGetAppPath(u"KAVRIX/打印格式"_s) + name + u".fr3"_s;
    if (QFileInfo::exists(text))
        return true;
    text = u"未找到文件："_s + text;
    return false;
}

const LabelTemplate* SaleService::cachedTemplate(const QString& path, QString* error) {
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified();
    if (m_cache.label && m_cache.path == path && m_cache.modified == modified && m_cache.size == info.size())
        return m_cache.label.get();
    m_cache = Cache();
    std::unique_ptr<LabelTemplate> loaded = LabelTemplate::load(path, error);
    if (!loaded)
        return nullptr;
    m_cache.path = path;
    m_cache.modified = modified;
    m_cache.size = info.size();
    m_cache.label = std::move(loaded);
    return m_cache.label.get();
}

void SaleService::takeProductFields(const PluFields* plu, const LabelFigures& label,
                                    const SaleDecision* decision, const QDateTime& packed) {
    const PluFields f = plu ? *plu : PluFields{};
    // A label format of its own when the shop has the file; otherwise the station's.
    m_templateName = u"预包装"_s;
    if (f.labelNo > 0 &&
        QFileInfo::exists(fGetAppPath(u"KAVRIX/打印格式"_s) + QString::number(f.labelNo) + u".fr3"_s))
        m_templateName = QString::number(f.labelNo);
    m_extraVariables.clear();
    const QString tare = decision ? decision->tareText : QString();
    const QString unit = label.counted ? QString() : label.unit;
    m_extraVariables.insert(u"皮重"_s, tare);
    m_extraVariables.insert(u"净重"_s, label.counted ? QString() : label.weight);
    m_extraVariables.insert(u"皮重说明"_s, tare.isEmpty() ? QString() : u"皮重 "_s + tare + u' ' + unit);
    const QDate day = packed.date();
    m_extraVariables.insert(u"包装日期"_s, day.toString(u"yyyy-MM-dd"_s));
    const QString expiry = f.shelfDays > 0 ? day.addDays(f.shelfDays).toString(u"yyyy-MM-dd"_s) : QString();
    m_extraVariables.insert(u"保质期"_s, f.shelfDays > 0 ? QString::number(f.shelfDays) : QString());
    m_extraVariables.insert(u"到期日期"_s, expiry);
    m_extraVariables.insert(u"到期说明"_s, expiry.isEmpty() ? QString() : u"到期 "_s + expiry);
    m_extraVariables.insert(u"原价"_s, decision && !decision->originalUnitPrice.isEmpty()
                                           ? decision->originalUnitPrice
                                           : label.unitPrice);
    m_extraVariables.insert(u"名称2"_s, f.name2);
    m_extraVariables.insert(u"名称3"_s, f.name3);
    m_extraVariables.insert(u"商品代码"_s, f.itemCode);
}

bool SaleService::prepare(QString& path) {
    cdsFrData.userName = u"明细数据"_s;
    if (!fGetFrPath(m_templateName, path)) {
        m_prepareError = path.trimmed();
        fShowMsg(MsgRefusal, m_prepareError);
        return false;
    }
    QString error;
    const LabelTemplate* loaded = cachedTemplate(path, &error);
    if (!loaded) {
        m_prepareError = u"标签格式无法读取：%1"_s.arg(error);
        fShowMsg(MsgRefusal, m_prepareError);
        return false;
    }
    m_report = loaded->clone();

    m_context = LabelContext();
    m_context.data = &cdsFrData;
    for (const QString& v : m_report->declaredVariables())
        m_context.variables.insert(v, u"''"_s);
    fillVariables(m_context, m_label, m_reprint);
    for (auto it = m_extraVariables.cbegin(); it != m_extraVariables.cend(); ++it)
        m_context.variables.insert(it.key(), LabelExpr::quote(it.value()));
    if (FrNode* jeCode = m_report->findObject(u"jeCode"_s))
        jeCode->setAttr(u"Text"_s, m_label.code);
    m_binding = m_report->dataBinding(cdsFrData.userName);
    if (m_binding.state == DataBinding::State::Mapped)
        m_context.dataAlias = m_binding.templateName;
    return true;
}

SaleService::Outcome SaleService::printPrepared(const QString& printer, qint64 journalId,
                                                const QString& done) {
    // Master bands bound to several data sets of other names: whichever row went where, the
    // label would be blank or wrong. The designer shows why.
    if (m_binding.state == DataBinding::State::Ambiguous)
        return {u"打印格式的数据集无法对应，未打印"_s, true};
    // Five digits of cents cannot carry this amount: a label whose barcode charges something
    // else than it shows must not leave the printer.
    if (!m_label.codeFits)
        return {u"金额超出条码范围，未打印"_s, true};
    // Nor one whose barcode the symbology cannot carry (letters in the product code, say).
    if (const FrNode* je = m_report->findObject(u"jeCode"_s);
        je && LabelTemplate::kindOf(je) == LabelKind::Barcode && je->attr(u"DataField"_s).isEmpty() &&
        je->attr(u"Expression"_s).trimmed().isEmpty()) {
        const BarcodeSymbol symbol = ZintBarcode::encode(je->attr(u"BarType"_s, u"bcCode39"_s), m_label.code);
        if (!symbol.ok)
            return {u"条码无法生成，未打印：%1"_s.arg(symbol.error), true};
    }
    PrinterSetup setup;
    QString error;
    if (!printerSetup(&setup, &error))
        return {error, false};
    if (!setup.raw()) {
        // The system's queue is asked before anything is drawn: a missing or stopped printer
        // refuses the label at once, with nothing left in the queue to come out later.
        if (const QString refusal = cupsQueueRefusal(printer); !refusal.isEmpty())
            return {refusal.contains(u"未找到"_s) ? u"未找到打印机：%1"_s.arg(printer) : refusal, false};
    }
    // The label is drawn once, at the printer's own resolution, into the job itself; what the
    // renderer reports of that draw must say what the sale charges, or nothing is sent.
    QList<DrawnField> drawn;
    const QByteArray job = labelJob(*m_report, m_context, setup, &drawn, &error);
    if (job.isEmpty())
        return {error.isEmpty() ? u"打印机无法打印：%1"_s.arg(printer) : error, false};
    if (const QString refusal = proveLabel(drawn, m_label, printedBarcode(m_label.code)).refusal();
        !refusal.isEmpty())
        return {refusal, true};
    setup.paperWidthMm = m_report->paperWidth().toMm();
    setup.paperHeightMm = m_report->paperHeight().toMm();
    const qint64 ticket = ++m_lastTicket;
    m_printing.insert(ticket, {journalId, done});
    m_queue->submit(ticket, setup, job);
    return {{}, false, true};
}

bool SaleService::printerSetup(PrinterSetup* setup, QString* error) const {
    const StationSettings& s = settings();
    static const char16_t* const languages[] = {u"CUPS", u"ZPL", u"TSPL", u"ESCPOS"};
    return parsePrinterSetup(QString::fromUtf16(languages[int(s.printerLanguage)]), s.printerTarget,
                             QString::number(s.printerDpi), QString::number(s.printerConfirmMs),
                             QString::number(s.printJobTimeoutS), s.printerName, setup, error);
}

void SaleService::settle(qint64 ticket, const PrintOutcome& outcome) {
    const Printing p = m_printing.take(ticket);
    const QString status = outcome.state == PrintOutcome::Printed       ? u"printed"_s
                           : outcome.state == PrintOutcome::Unconfirmed ? u"unconfirmed"_s
                                                                        : u"failed"_s;
    QString error;
    if (p.journalId != 0 &&
        !SaleJournal::station().finish(p.journalId, status, outcome.jobId, &error,
                                       outcome.state == PrintOutcome::Printed ? QString() : outcome.message))
        fShowMsg(MsgRefusal, u"销售记录无法保存："_s + error);
    // The clerk hears of the label only now: printed when the printer (or CUPS) said so.
    if (outcome.state == PrintOutcome::Printed) {
        if (!p.done.isEmpty())
            fShowMsg(0, p.done);
    } else if (outcome.state == PrintOutcome::Unconfirmed) {
        fShowMsg(MsgRefusal, kUnconfirmedText);
    } else {
        fShowMsg(MsgRefusal, outcome.message);
    }
    if (m_settled)
        m_settled(p.journalId, outcome);
}

bool SaleService::prepareLabel(const QString& proId, const QString& proNum, const QString& proPrice,
                               const QString& templateName) {
    std::optional<ProductRow> stored;
    std::optional<PluFields> plu;
    if (const QString error = readLabelProduct(proId, stored, cdsFrData, &plu); !error.isEmpty()) {
        fShowMsg(0, error);
        return false;
    }
    const QString unit = stored ? stored->unit.trimmed() : QString();
    m_label = composeTypedLabel(proId, proNum, proPrice, unit, settings().barcodePrefix);
    m_reprint = false;
    takeProductFields(plu ? &*plu : nullptr, m_label, nullptr, QDateTime::currentDateTime());
    if (!templateName.isEmpty())
        m_templateName = templateName;
    return prepare(m_templatePath);
}

QString SaleService::printPreparedLabel() {
    // No sale: no journal row, and nothing to say when it came out.
    return printPrepared(printerName(), 0, {}).message;
}

QString SaleService::printerName() {
    const StationSettings& s = settings();
    return s.printerLanguage == PrinterLanguage::Cups ? s.printerName : s.printerTarget;
}

QString SaleService::faultOfTemplate(const LabelTemplate& t, const QString& proId, const QString& unit,
                                     Fixed price) const {
    // A sale the template must be able to carry: this product (or a stand-in code that fits the
    // barcode) at its price, one kilogram or one piece.
    // The template is judged, not the settings: a prefix that is not two digits is the tap's to refuse.
    const QString code = codeFitsBarcode(proId) ? proId.trimmed() : u"1"_s;
    static const QRegularExpression twoDigits(u"^[0-9]{2}$"_s);
    const QString prefix =
        twoDigits.match(settings().barcodePrefix).hasMatch() ? settings().barcodePrefix : u"20"_s;
    const LabelFigures sample = composeSaleLabel(
        code, Fixed::fromInt(1), price > Fixed() ? price : Fixed::fromInt(1), unit, prefix, settings().jin);
    LabelContext ctx = m_context;
    fillVariables(ctx, sample, false);
    for (auto it = m_extraVariables.cbegin(); it != m_extraVariables.cend(); ++it)
        ctx.variables.insert(it.key(), LabelExpr::quote(it.value()));
    // jeCode carries the sample's code as it would carry a sale's.
    std::unique_ptr<LabelTemplate> copy = t.clone();
    if (FrNode* jeCode = copy->findObject(u"jeCode"_s))
        jeCode->setAttr(u"Text"_s, sample.code);
    return proveLabel(LabelRenderer::drawnFields(*copy, ctx, 203, 203), sample, printedBarcode(sample.code))
        .fault();
}

void SaleService::fillVariables(LabelContext& ctx, const LabelFigures& label, bool reprint) {
    ctx.variables.insert(u"单位"_s, LabelExpr::quote(label.unit));
    ctx.variables.insert(u"重量"_s, LabelExpr::quote(label.weight));
    ctx.variables.insert(u"单价"_s, LabelExpr::quote(label.unitPrice));
    ctx.variables.insert(u"金额"_s, LabelExpr::quote(label.total));
    ctx.variables.insert(u"金额码"_s, LabelExpr::quote(label.code));
    // A label printed again says so on itself.
    ctx.variables.insert(u"重打"_s, LabelExpr::quote(reprint ? u"重打"_s : QString()));
}

SaleResult SaleService::printSale(const SaleRequest& r, Fixed weightKg, const QString& weightRefusal,
                                  bool jin, Fixed stationTareKg) {
    SaleResult result;
    const QString printer = printerName();
    // A refused tap is a row of its own: the shop sees what its clerks were not given.
    JournalRow asked;
    asked.proId = r.proId.trimmed();
    asked.source = r.source;
    asked.rank = r.source == u"proposal"_s ? r.rank : 0;
    asked.printer = printer;
    asked.templateName = u"预包装"_s;
    auto refuse = [&](const QString& message) {
        result.message = message;
        journalRefusal(asked, message);
        fShowMsg(MsgRefusal, message);
        return result;
    };
    if (!settings().hasPrinter())
        return refuse(u"未设置标签打印机"_s);

    // The product as the catalogue holds it now, not as a list showed it some time ago.
    std::optional<ProductRow> stored;
    std::optional<PluFields> plu;
    if (const QString error = readLabelProduct(r.proId, stored, cdsFrData, &plu); !error.isEmpty())
        return refuse(error);
    // The clock is read once, at the tap: the markdown and the label's dates are of this moment.
    const QDateTime tap = m_clock ? m_clock() : QDateTime::currentDateTime();
    SaleItem product;
    product.found = stored.has_value();
    product.proId = r.proId.trimmed();
    if (product.found) {
        product.name = stored->name.trimmed();
        product.unit = stored->unit.trimmed();
        product.clsId = stored->classCode.trimmed();
        product.price = stored->salePrice();
    }
    if (plu) {
        product.tareKg = Fixed::fromInt(plu->tareGrams) / Fixed::fromInt(1000);
        product.percentOff = plu->percentOffAt(tap.time().hour());
        product.itemNumber = plu->itemNumber();
    }
    product.itemCodeInBarcode = settings().barcodeItemCode;
    result.name = product.name;
    asked.proName = product.name;
    asked.clsId = product.clsId;
    asked.unit = product.unit;
    const SaleDecision decision = decideSale(r, product, {weightKg, weightRefusal, stationTareKg},
                                             {settings().barcodePrefix, jin, settings().minWeightKg});
    result.weighed = decision.weighed;
    if (!decision.refusal.isEmpty())
        return refuse(decision.refusal);
    m_label = decision.label;
    m_reprint = false;
    m_tareText = decision.tareText.isNull() ? u""_s : decision.tareText; // kept as known, even when none
    takeProductFields(plu ? &*plu : nullptr, m_label, &decision, tap);
    asked.templateName = m_templateName;
    result.amount = m_label.amount.format(u"0.00");

    if (!prepare(m_templatePath)) {
        result.message = u"未打印"_s;
        journalRefusal(asked, m_prepareError);
        return result;
    }
    JournalRow row = journalRowOfLabel(printer);
    row.proId = product.proId;
    row.proName = product.name;
    row.clsId = product.clsId;
    row.source = r.source;
    row.rank = r.source == u"proposal"_s ? r.rank : 0;
    return printJournaled(row, printer, result, u"已打印 %1 %2元"_s.arg(result.name, result.amount));
}

// --- the journal's side -------------------------------------------------------------------------

void SaleService::journalRefusal(const JournalRow& row, const QString& reason) {
    QString error;
    if (SaleJournal::station().refuse(row, reason, &error) == 0)
        fShowMsg(MsgRefusal, u"销售记录无法保存："_s + error);
}

JournalRow SaleService::journalRowOfLabel(const QString& printer) const {
    JournalRow row;
    row.unit = m_label.unit;
    row.weight = m_label.weight;
    row.unitPrice = m_label.unitPrice;
    row.amount = m_label.total;
    row.barcode = printedBarcode(m_label.code);
    row.printer = printer;
    row.templateName = m_templateName;
    row.tare = m_tareText;
    return row;
}

SaleResult SaleService::printJournaled(const JournalRow& row, const QString& printer, SaleResult result,
                                       const QString& done) {
    SaleJournal& journal = SaleJournal::station();
    QString error;
    result.journalId = journal.begin(row, &error);
    // The shop must keep selling: the label goes out all the same, the next one tries again.
    if (result.journalId == 0)
        fShowMsg(MsgRefusal, u"销售记录无法保存："_s + error);
    const Outcome outcome = printPrepared(printer, result.journalId, done);
    if (outcome.sent) {
        // On its way: the row stays "queued" (the strip says 打印中) until the printer answers.
        result.printed = true;
        result.message = u"打印中"_s;
        return result;
    }
    // Refused: the station would not print this label; failed: the printer or CUPS could not.
    const QString status = outcome.refused ? u"refused"_s : u"failed"_s;
    if (result.journalId != 0 && !journal.finish(result.journalId, status, {}, &error, outcome.message))
        fShowMsg(MsgRefusal, u"销售记录无法保存："_s + error);
    result.message = outcome.message;
    fShowMsg(MsgRefusal, result.message);
    return result;
}

SaleResult SaleService::reprint(qint64 saleId) {
    SaleResult result;
    const QString printer = printerName();
    if (!settings().hasPrinter()) {
        result.message = u"未设置标签打印机"_s;
        fShowMsg(MsgRefusal, result.message);
        return result;
    }
    const std::optional<JournalRow> sale = SaleJournal::station().row(saleId);
    if (!sale || sale->kind == u"void"_s) {
        result.message = u"没有这张标签的记录，未打印"_s;
        fShowMsg(0, result.message);
        return result;
    }
    const qint64 original = sale->kind == u"reprint"_s && sale->refId > 0 ? sale->refId : sale->id;
    // The label as it was printed, whatever the catalogue says now.
    cdsFrData.clear();
    cdsFrData.userName = u"明细数据"_s;
    cdsFrData.fields = {u"pro_id"_s, u"pro_name"_s, u"cls_id"_s, u"pro_unit"_s, u"sale_price"_s};
    cdsFrData.rows = {{sale->proId, sale->proName, sale->clsId, sale->unit, sale->unitPrice}};
    m_label = LabelFigures();
    m_label.unit = sale->unit;
    m_label.counted = !isWeighedUnit(sale->unit);
    m_label.weight = sale->weight;
    m_label.unitPrice = sale->unitPrice;
    m_label.total = sale->amount;
    m_label.quantity = Fixed::fromText(sale->weight);
    m_label.price = Fixed::fromText(sale->unitPrice);
    m_label.amount = Fixed::fromText(sale->amount);
    m_label.code = sale->barcode.size() == 13 ? sale->barcode.left(12) : sale->barcode;
    // A label that never came out (the printer failed, or never answered) is the sale itself
    // printed again: the same row, no reprint mark, counted once when it is printed.
    const bool retry =
        sale->kind == u"sale"_s && (sale->status == u"failed"_s || sale->status == u"unconfirmed"_s);
    m_reprint = !retry;
    // The product's own fields as the catalogue has them now; the dates are those of the sale.
    std::optional<PluFields> plu;
    try {
        Catalogue::Operation op;
        plu = Catalogue::pluFields(sale->proId);
    } catch (const CatalogueError&) {
        plu.reset(); // the label without them rather than no label
    }
    SaleDecision again;
    // The tare as the label printed it (the tare key's container included); a row from before the
    // journal kept it takes the product's own tare.
    if (const std::optional<QString> printed = SaleJournal::station().printedTare(original))
        again.tareText = *printed;
    else if (plu && plu->tareGrams > 0 && !m_label.counted)
        again.tareText = composeSaleLabel(u"1"_s, Fixed::fromInt(plu->tareGrams) / Fixed::fromInt(1000),
                                          Fixed::fromInt(1), sale->unit, u"20"_s, false)
                             .weight;
    m_tareText = again.tareText;
    takeProductFields(plu ? &*plu : nullptr, m_label, &again, sale->printedAt);
    if (!prepare(m_templatePath)) {
        result.message = u"未打印"_s;
        return result;
    }
    result.name = sale->proName;
    result.amount = m_label.amount.format(u"0.00");
    if (retry) {
        QString error;
        SaleJournal::station().finish(sale->id, u"queued"_s, {}, &error);
        const QString done = u"已打印 %1 %2元"_s.arg(result.name, result.amount);
        const Outcome outcome = printPrepared(printer, sale->id, done);
        result.journalId = sale->id;
        result.printed = outcome.sent;
        result.message = outcome.sent ? u"打印中"_s : outcome.message;
        if (!outcome.sent) {
            SaleJournal::station().finish(sale->id, u"failed"_s, {}, &error, outcome.message);
            fShowMsg(MsgRefusal, outcome.message);
        }
        return result;
    }
    JournalRow row = *sale;
    row.id = 0;
    row.printedAt = {};
    row.tare = m_tareText;
    row.printer = printer;
    row.source = u"reprint"_s;
    row.rank = 0;
    row.kind = u"reprint"_s;
    row.refId = original;
    row.status = u"queued"_s;
    row.jobId.clear();
    return printJournaled(row, printer, result, u"已重打 %1 %2元"_s.arg(result.name, result.amount));
}

SaleResult SaleService::voidLabel(qint64 saleId) {
    SaleResult result;
    SaleJournal& journal = SaleJournal::station();
    std::optional<JournalRow> sale = journal.row(saleId);
    if (sale && sale->kind == u"reprint"_s && sale->refId > 0)
        sale = journal.row(sale->refId); // voiding a reprint voids the sale it repeated
    if (!sale || sale->kind != u"sale"_s) {
        result.message = u"没有这张标签的记录"_s;
    } else if (journal.isVoided(sale->id)) {
        result.message = u"这张标签已作废"_s;
    } else {
        JournalRow row = *sale;
        row.id = 0;
        row.printedAt = {};
        row.source.clear();
        row.rank = 0;
        row.kind = u"void"_s;
        row.refId = sale->id;
        row.status = u"printed"_s; // nothing to print: the row is the whole of it
        QString error;
        result.journalId = journal.begin(row, &error);
        if (result.journalId == 0) {
            result.message = u"销售记录无法保存："_s + error;
        } else {
            result.printed = true;
            result.name = sale->proName;
            result.amount = sale->amount;
            result.message = u"已作废 %1 %2元"_s.arg(sale->proName, sale->amount);
        }
    }
    fShowMsg(0, result.message);
    return result;
}
