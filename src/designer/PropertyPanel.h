/*
 * Declares the property panel: a widget bound to one LabelDocument. Its private handlers each
 * write one group of attributes back through the document, while load fills the fields.
 */
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class LabelDocument;

// The selected object's and the paper's properties, as fields that edit the document.
class PropertyPanel : public QWidget {
    Q_OBJECT
public:
    explicit PropertyPanel(LabelDocument* document, QWidget* parent = nullptr);
    // Shows the document's selection and paper in the fields.
    void load();

private:
    void build();
    void textEdited();
    void geometryEdited();
    void fontEdited();
    void pageEdited();

    LabelDocument* m_document;
    // Set while load fills the fields; the handlers return at once while it is set.
    bool m_loading = false;
    // Merge keys from LabelDocument::newMergeKey; geometry uses this key and the three after it.
    int m_keyText = 0, m_keyGeometry = 0, m_keyFont = 0, m_keyPage = 0;

    QLabel* m_lblObject = nullptr;
    QLabel* m_lblObjectProblems = nullptr;
    QLabel* m_lblFontSubstitute = nullptr;
    QDoubleSpinBox *spnLeft = nullptr, *spnTop = nullptr, *spnWidth = nullptr, *spnHeight = nullptr;
    QLineEdit* m_edtText = nullptr;
    QToolButton* m_btnInsertField = nullptr;
    // Its edit text shows the template's family name, which may differ from the selected face.
    QFontComboBox* m_cboFont = nullptr;
    QDoubleSpinBox* m_spnFontSize = nullptr;
    QCheckBox *chkBold = nullptr, *chkItalic = nullptr, *chkUnderline = nullptr;
    QComboBox *cboHAlign = nullptr, *cboBarType = nullptr, *cboRotation = nullptr;
    QCheckBox* m_chkShowText = nullptr;
    QCheckBox *chkFrameLeft = nullptr, *chkFrameRight = nullptr, *chkFrameTop = nullptr,
              *chkFrameBottom = nullptr;
    QDoubleSpinBox *spnPaperWidth = nullptr, *spnPaperHeight = nullptr;
    QDoubleSpinBox *spnMarginLeft = nullptr, *spnMarginTop = nullptr, *spnMarginRight = nullptr,
                   *spnMarginBottom = nullptr;
};
