#pragma once

#include "base/SaleRequest.h"
#include "journal/SaleJournal.h"
#include "labels/LabelData.h"
#include "labels/LabelFigures.h"
#include "labels/LabelRenderer.h"
#include "labels/LabelTemplate.h"

#include "printing/PrintOutcome.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct PluFields;
struct SaleDecision;

// The sale, from the clerk's tap to the journal's row: the scale's reading at the tap, the
// catalogue's row, the rules of the counter, the label as drawn and its check, the printer, the
// journal. It has no widget: the screens ask it and word what it answers (the toasts it shows go
// through the messages bus). The main window owns one. UI thread only.
class PrintQueue;
struct PrinterSetup;

class SaleService {
public:
    SaleService();
    ~SaleService();
    SaleService(const SaleService&) = delete;
    SaleService& operator=(const SaleService&) = delete;

    // Labels sent and not answered by the printer yet.
    int labelsInPrinting() const { return int(m_printing.size()); }
    // Told of every answer about a label sent (the strip reads the journal row again).
    using SettledListener = std::function<void(qint64 journalId, const PrintOutcome& outcome)>;
    void setSettledListener(SettledListener listener) { m_settled = std::move(listener); }

    // One tap: the weight guard's verdict on the scale's reading at this moment (or the typed
    // weight), then the label. One label per weighing: a printed weighed sale marks the reading.
    SaleResult sell(const SaleRequest& request);
    // Prints the label of a sale with the catalogue's row of the product as it is now. weightKg
    // is the mass sold (kilograms) and weightRefusal, when not empty, why that mass may not be
    // printed; it counts for weighed goods only. Every refusal and the printed label are toasts.
    // stationTareKg: what the tare key took off the scale's reading (weightKg is net of it).
    SaleResult printSale(const SaleRequest& request, Fixed weightKg, const QString& weightRefusal, bool jin,
                         Fixed stationTareKg = Fixed());
    // The same label as a journal row printed before (same barcode), journaled as a reprint.
    SaleResult reprint(qint64 journalId);
    // Marks a printed sale void in the journal (no label); it no longer counts in the totals.
    SaleResult voidLabel(qint64 journalId);
    // The label of a product without a sale (the preview, the designer and the legacy "print"
    // way): the label composed from the typed weight and price, the template loaded and the
    // context filled. False after a toast when the product or the template cannot be had. A
    // template name given takes the place of the product's own label.
    bool prepareLabel(const QString& proId, const QString& proNum, const QString& proPrice,
                      const QString& templateName = {});
    // Prints the label last prepared; empty when it went out, else why not.
    QString printPreparedLabel();
    // The template file of the label last prepared.
    const QString& templatePath() const { return m_templatePath; }
    // The template's master bands meet several data sets of other names: any label would be blank
    // or wrong.
    bool bindingAmbiguous() const { return m_binding.state == DataBinding::State::Ambiguous; }

    // Copies the rows of a select into cdsData: "sucess" or the error's message.
    QString fSqliteDataToCds(const QString& sqlStr, LabelDataSet& cdsData);
    // KAVRIX/打印格式/<name>.fr3: true with the path, or false with "未找到文件：" + path.
    bool fGetFrPath(const QString& name, QString& text);

    LabelDataSet cdsFrData;

    // The label as last prepared: template (with jeCode filled in), variables, the composed values.
    const LabelTemplate* frReport() const { return m_report.get(); }
    LabelTemplate* frReport() { return m_report.get(); }
    const LabelContext& context() const { return m_context; }
    const LabelFigures& lastLabel() const { return m_label; }

    // The template is read afresh at the next label (after the designer saved it).
    void forgetTemplate() { m_cache = Cache(); }

    // What a label printed from this template would be refused for (the designer's warning);
    // empty when a sale of the product would print.
    QString faultOfTemplate(const LabelTemplate& t, const QString& proId, const QString& unit,
                            Fixed price) const;

    // The clock read at each tap (markdowns, the label's dates); tests set their own. An empty
    // function is the system's clock.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    static void fillVariables(LabelContext& ctx, const LabelFigures& label, bool reprint);
    // Loads the template into m_report and fills the context from m_label and cdsFrData; false
    // (after a toast) when the template cannot be had. path is the template file.
    bool prepare(QString& path);
    // The product's template and variables beyond the figures, for a label packed at packed.
    void takeProductFields(const PluFields* plu, const LabelFigures& label, const SaleDecision* decision,
                           const QDateTime& packed);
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
        bool sent = false; // handed to the print queue: the answer comes later
    };
    // Sends the prepared label; journalId is its row (0: none), done what the clerk reads once the
    // printer confirmed it.
    Outcome printPrepared(const QString& printer, qint64 journalId, const QString& done);
    bool printerSetup(PrinterSetup* setup, QString* error) const;
    // The printer as the journal names it: the CUPS queue, or the raw target.
    static QString printerName();
    // The printer's answer about a label sent: the journal row's status, the clerk's toast.
    void settle(qint64 ticket, const PrintOutcome& outcome);
    // Writes a refused tap to the journal (a toast when the journal cannot take it).
    void journalRefusal(const JournalRow& row, const QString& reason);
    // The parsed template of a file, reloaded only when the file changes.
    const LabelTemplate* cachedTemplate(const QString& path, QString* error);

    std::unique_ptr<LabelTemplate> m_report;
    DataBinding m_binding; // how the template's bands meet the station's data set
    LabelContext m_context;
    LabelFigures m_label;
    // The template of the label being made (预包装, or the product's own label number) and the
    // variables beyond the figures: tare, dates, original price, name lines 2 and 3.
    QString m_templateName = QStringLiteral("预包装");
    std::function<QDateTime()> m_clock;
    QHash<QString, QString> m_extraVariables;
    bool m_reprint = false; // the prepared label repeats one printed before
    QString m_tareText;     // 皮重 on the prepared label, as the journal keeps it
    QString m_prepareError; // why the template could not be had
    QString m_templatePath;
    std::unique_ptr<PrintQueue> m_queue;
    struct Printing {
        qint64 journalId = 0;
        QString done;
    };
    QHash<qint64, Printing> m_printing; // labels sent and not answered yet, by ticket
    qint64 m_lastTicket = 0;
    SettledListener m_settled;

    struct Cache {
        QString path;
        QDateTime modified;
        qint64 size = -1;
        std::unique_ptr<LabelTemplate> label;
    } m_cache;
};
