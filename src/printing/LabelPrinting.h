#pragma once

#include "base/SaleRequest.h"
#include "journal/SaleJournal.h"
#include "labels/AmountCode.h"
#include "labels/LabelData.h"
#include "labels/LabelRenderer.h"
#include "labels/LabelTemplate.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class QDialog;
class QWidget;

// The label operations of the main window: compose the label of a sale and print, preview or
// design it. The main window owns one and forwards pFrPrintForYbz to it. UI thread only.
class LabelPrinting {
public:
    LabelPrinting();
    ~LabelPrinting();
    LabelPrinting(const LabelPrinting&) = delete;
    LabelPrinting& operator=(const LabelPrinting&) = delete;

    // pWay "print", "show" or "design" (letter case ignored); any other text prepares only.
    void pFrPrintForYbz(const QString& pWay, const QString& proId, const QString& proNum,
                        const QString& proPrice);
    // Prints the label of a sale with the catalogue's row of the product as it is now. weightKg
    // is the mass sold (kilograms) and weightRefusal, when not empty, why that mass may not be
    // printed; it counts for weighed goods only. Every refusal and the printed label are toasts.
    SaleResult fPrintSale(const SaleRequest& request, Fixed weightKg, const QString& weightRefusal, bool jin);
    // The same label as a journal row printed before (same barcode), journaled as a reprint.
    SaleResult fReprint(qint64 journalId);
    // Marks a printed sale void in the journal (no label); it no longer counts in the totals.
    SaleResult fVoid(qint64 journalId);
    // Copies the rows of a select into cdsData: "sucess" or the error's message.
    QString fSqliteDataToCds(const QString& sqlStr, LabelDataSet& cdsData);
    // KAVRIX/打印格式/<name>.fr3: true with the path, or false with "未找到文件：" + path.
    bool fGetFrPath(const QString& name, QString& text);

    LabelDataSet cdsFrData;

    // The label as last prepared: template (with jeCode filled in), variables, the composed values.
    const LabelTemplate* frReport() const { return m_report.get(); }
    const LabelContext& context() const { return m_context; }
    const YbzLabel& lastLabel() const { return m_label; }

    // Parent of the preview and designer windows.
    void setDialogParent(QWidget* parent) { m_dialogParent = parent; }
    // How the preview and designer are shown; the default runs them modally. Tests drive them
    // through this instead.
    using DialogRunner = std::function<void(QDialog&)>;
    void setDialogRunner(DialogRunner runner);

    // What a label printed from this template would be refused for (the designer's warning);
    // empty when a sale of the product would print.
    QString fFaultOfTemplate(const LabelTemplate& t, const QString& proId, const QString& unit,
                             Fixed price) const;

private:
    static void fillVariables(LabelContext& ctx, const YbzLabel& label, bool reprint);
    // Loads the template into m_report and fills the context from m_label and cdsFrData; false
    // (after a toast) when the template cannot be had. path is the template file.
    bool prepare(QString& path);
    JournalRow journalRowOfLabel(const QString& printer) const;
    // Writes the row as queued, prints the prepared label, marks the row printed or failed, and
    // says so: done when printed, otherwise why not.
    SaleResult printJournaled(const JournalRow& row, const QString& printer, SaleResult result,
                              const QString& done);
    // What became of a prepared label: message empty when printed; otherwise why not, and
    // whether the station refused it (the label was wrong) rather than the printer failing.
    struct Outcome {
        QString message;
        bool refused = false;
    };
    Outcome printPrepared(const QString& printer);
    // Writes a refused tap to the journal (a toast when the journal cannot take it).
    void journalRefusal(const JournalRow& row, const QString& reason);
    // The parsed template of a file, reloaded only when the file changes.
    const LabelTemplate* cachedTemplate(const QString& path, QString* error);

    std::unique_ptr<LabelTemplate> m_report;
    DataBinding m_binding; // how the template's bands meet the station's data set
    LabelContext m_context;
    YbzLabel m_label;
    bool m_reprint = false; // the prepared label repeats one printed before
    QString m_prepareError; // why the template could not be had
    QWidget* m_dialogParent = nullptr;
    DialogRunner m_runner;

    struct Cache {
        QString path;
        QDateTime modified;
        qint64 size = -1;
        std::unique_ptr<LabelTemplate> label;
    } m_cache;
};

// Reads what a label would put on paper; empty when it may be printed, else the refusal.
using LabelCheck = std::function<QString(const QList<DrawnField>&)>;

// Prints one label to the named printer without a dialog, at the template's paper size. Returns
// false with the reason when the printer is missing or stopped, the job cannot start, or check
// refuses the label as drawn (then nothing reaches the printer).
bool fPrintLabel(const LabelTemplate& label, const LabelContext& ctx, const QString& printerName,
                 QString* error, const LabelCheck& check = {});
