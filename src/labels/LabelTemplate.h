#pragma once

#include "labels/FrXml.h"
#include "labels/LabelLength.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>

enum class LabelKind { Memo, Barcode, Barcode2D, Line, Shape, Picture, Band, Unknown };

// One object placed on the page: its node and its rectangle in units from the paper's corner.
struct PlacedObject {
    FrNode* node = nullptr;
    LabelKind kind = LabelKind::Unknown;
    QRectF rect;          // units, paper coordinates
    QPointF parentOrigin; // units: where Left/Top count from
    int row = 0;          // data row for objects of a master band
};

// How the template's master bands meet the station's data set. Templates made elsewhere bind
// their bands to data sets of their own names; with one such name there is nothing to decide.
struct DataBinding {
    enum class State {
        Unbound,  // no master band names a data set: unbound bands take the station's rows
        Same,     // a master band names the station's data set (letter case ignored)
        Mapped,   // every master band names one other data set: that name means the station's
        Ambiguous // master bands name several other data sets: none can be chosen
    };
    State state = State::Unbound;
    QString templateName;  // Mapped: the name the template uses for the station's data set
    QStringList names;     // the data sets named by master bands, in band order, each once
    QStringList bandNames; // the master bands that name a data set
};

// A label template: the document tree of a ".fr3" file plus typed access to the part that labels
// use. Edits go through the nodes, so everything else in the file survives a save unchanged.
class LabelTemplate {
public:
    LabelTemplate(const LabelTemplate&) = delete;
    LabelTemplate& operator=(const LabelTemplate&) = delete;

    static std::unique_ptr<LabelTemplate> fromBytes(const QByteArray& bytes, QString* error);
    static std::unique_ptr<LabelTemplate> load(const QString& path, QString* error);
    // A new label of the given size (mm) with no objects.
    static std::unique_ptr<LabelTemplate> blank(double widthMm, double heightMm);
    std::unique_ptr<LabelTemplate> clone() const;

    QByteArray toBytes() const;
    // Atomic: the old file stays whole until the new one is complete.
    bool save(const QString& path, QString* error) const;

    FrNode* root() const { return m_root.get(); }
    FrNode* page() const { return m_page; }

    Length paperWidth() const; // as the paper lies (landscape swaps)
    Length paperHeight() const;
    Length margin(const char* which) const; // "LeftMargin", "TopMargin", ...
    void setPaperSize(Length w, Length h);
    void setMargin(const char* which, Length m);

    QList<FrNode*> bands() const;                         // bands of the page, by Top
    QList<FrNode*> objectsOf(const FrNode* parent) const; // object children of the page or a band
    FrNode* findObject(const QString& name) const;
    QList<FrNode*> allObjects() const;
    // Every object with its place on the paper. A master band repeats rows times (its RowCount
    // when set); one bound to a data set that is neither dataSet nor mapped to it has no rows
    // here, unless atLeastOnce (the designer shows every band).
    QList<PlacedObject> layout(int rows, const QString& dataSet = {}, bool atLeastOnce = false) const;
    DataBinding dataBinding(const QString& stationDataSet) const;
    // The parent new objects go to: the first master band, else the first band, else the page.
    FrNode* defaultParent() const;
    QString uniqueName(const QString& prefix) const;

    // Names declared in the template's own variable list (categories left out).
    QStringList declaredVariables() const;

    static LabelKind kindOf(const FrNode* node);
    static bool isBand(const FrNode* node);

    // Numbers are written with the decimal separator the file already uses.
    static double number(const FrNode* node, const QString& name, double fallback = 0);
    void setNumber(FrNode* node, const QString& name, double value) const;
    QString numberText(double value) const;
    static Length unitsAttr(const FrNode* node, const QString& name) {
        return Length::units(number(node, name));
    }
    static bool boolean(const FrNode* node, const QString& name, bool fallback);

private:
    LabelTemplate() = default;
    void attach();

    std::unique_ptr<FrNode> m_root;
    FrNode* m_page = nullptr;
    bool m_decimalComma = false;
};
